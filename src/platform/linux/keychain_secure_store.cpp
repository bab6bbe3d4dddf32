#include "keychain_secure_store.h"

#include <QDebug>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

const QString service = QStringLiteral("naveth");

bool noService(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented;
}

} // namespace

void KeychainSecureStore::fallBack(const QString &why)
{
    if (!inMemory_)
        qWarning().noquote() << "[secure_store] no secret service (" + why +
                                    "); secrets are kept in memory for this run only";
    inMemory_ = true;
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    if (!inMemory_) {
        QKeychain::ReadPasswordJob job(service);
        job.setAutoDelete(false);
        job.setKey(key);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() == QKeychain::NoError)
            co_return job.textData();
        if (job.error() == QKeychain::EntryNotFound)
            co_return std::nullopt;
        if (!noService(job.error()))
            throw SecureStoreError("secure storage read failed: " + job.errorString().toStdString());
        fallBack(job.errorString());
    }
    co_return memory_.value(key);
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    if (!inMemory_) {
        QKeychain::WritePasswordJob job(service);
        job.setAutoDelete(false);
        job.setKey(key);
        job.setTextData(value);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() == QKeychain::NoError)
            co_return;
        if (!noService(job.error()))
            throw SecureStoreError("secure storage write failed: " + job.errorString().toStdString());
        fallBack(job.errorString());
    }
    memory_.setValue(key, value);
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    if (!inMemory_) {
        QKeychain::DeletePasswordJob job(service);
        job.setAutoDelete(false);
        job.setKey(key);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
            co_return;
        if (!noService(job.error()))
            throw SecureStoreError("secure storage delete failed: " + job.errorString().toStdString());
        fallBack(job.errorString());
    }
    memory_.erase(key);
}
