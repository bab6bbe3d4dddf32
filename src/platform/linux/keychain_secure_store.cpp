#include "keychain_secure_store.h"

#include "platform/timings.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

const QString service = QStringLiteral("naveth");

bool noService(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented;
}

// Without a session bus the secret service cannot answer, and asking it would wait for ever.
bool sessionBusReachable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// Runs a job to its end or the time limit. A job that overruns is left to delete itself whenever it
// finishes, so no callback can reach a destroyed job.
template <typename Job> QCoro::Task<std::optional<QKeychain::Error>> finish(Job *job)
{
    QPointer<Job> guard(job);
    job->setAutoDelete(true);
    job->start();
    const auto done = co_await qCoro(job, &QKeychain::Job::finished, Timings::current().secretServiceTimeout);
    if (!done || !guard)
        co_return std::nullopt;
    co_return job->error();
}

} // namespace

void KeychainSecureStore::fallBack(const QString &why)
{
    if (!inMemory_)
        qWarning().noquote() << "[secure_store] no secret service (" + why +
                                    "); secrets are kept in memory for this run only";
    inMemory_ = true;
}

bool KeychainSecureStore::useService()
{
    if (!inMemory_ && !sessionBusReachable())
        fallBack(QStringLiteral("no session bus"));
    return !inMemory_;
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    if (useService()) {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        QPointer<QKeychain::ReadPasswordJob> guard(job);
        const auto error = co_await finish(job);
        if (!error) {
            fallBack(QStringLiteral("no answer"));
        } else if (*error == QKeychain::NoError && guard) {
            co_return guard->textData();
        } else if (*error == QKeychain::EntryNotFound) {
            co_return std::nullopt;
        } else if (!noService(*error)) {
            throw SecureStoreError("secure storage read failed");
        } else {
            fallBack(QStringLiteral("no backend"));
        }
    }
    co_return memory_.value(key);
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    if (useService()) {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setTextData(value);
        const auto error = co_await finish(job);
        if (error && *error == QKeychain::NoError)
            co_return;
        if (error && !noService(*error))
            throw SecureStoreError("secure storage write failed");
        fallBack(error ? QStringLiteral("no backend") : QStringLiteral("no answer"));
    }
    memory_.setValue(key, value);
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    if (useService()) {
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        const auto error = co_await finish(job);
        if (error && (*error == QKeychain::NoError || *error == QKeychain::EntryNotFound))
            co_return;
        if (error && !noService(*error))
            throw SecureStoreError("secure storage delete failed");
        fallBack(error ? QStringLiteral("no backend") : QStringLiteral("no answer"));
    }
    memory_.erase(key);
}
