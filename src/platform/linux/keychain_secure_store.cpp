#include "keychain_secure_store.h"

#include "platform/timings.h"

#include <QDebug>
#include <QFileInfo>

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

// Stands for the end of one job, for as long as somebody waits for it.
class JobEnd : public QObject {
    Q_OBJECT
signals:
    void reached();
};

// Runs a job to its end or the time limit: the job's error, empty when the limit passed first; a read
// job's text goes to `text`. A job deletes itself right after it reports, and that deletion can run
// before a queued wake-up reaches the job (whatever handles deferred deletions first does that), so
// nothing here waits on the job itself: its answer is taken as it is given, and the wait (time limit
// included) is on an object of this frame. A job that overruns deletes itself whenever it finishes.
QCoro::Task<std::optional<QKeychain::Error>> finish(QKeychain::Job *job, QString *text = nullptr)
{
    std::optional<QKeychain::Error> outcome;
    JobEnd end;
    QObject::connect(job, &QKeychain::Job::finished, &end, [&outcome, &end, text](QKeychain::Job *done) {
        outcome = done->error();
        if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done); read && text)
            *text = read->textData();
        emit end.reached();
    });
    job->setAutoDelete(true);
    job->start();
    auto waiting = qCoro(&end, &JobEnd::reached, Timings::current().secretServiceTimeout);
    co_await std::move(waiting);
    co_return outcome;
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
        QString text;
        const auto error = co_await finish(job, &text);
        if (!error) {
            fallBack(QStringLiteral("no answer"));
        } else if (*error == QKeychain::NoError) {
            co_return text;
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

#include "keychain_secure_store.moc"
