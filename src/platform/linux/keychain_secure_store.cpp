#include "keychain_secure_store.h"

#include "platform/timings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDebug>
#include <QFileInfo>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <string>

namespace {

const QString service = QStringLiteral("naveth");

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
// The collection QtKeychain keeps its items in.
const QString defaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");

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

// Tells the waiters that a job has ended.
class JobEnd : public QObject {
    Q_OBJECT
signals:
    void reached();
};

} // namespace

// One job's answer. A job deletes itself right after it reports, and that deletion can run before a
// queued wake-up reaches a waiter, so nobody waits on the job itself: its answer is taken as it is
// given, into this record, which whoever waits for it holds.
struct KeychainSecureStore::JobRun {
    JobEnd end;
    bool done = false;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
    // Its caller was told it failed (it overran): what it still does must not stay.
    bool abandoned = false;
    // For a write: the job that puts back what the key held before, run when an abandoned write
    // lands after all. The run counts as ended only after it.
    std::function<QKeychain::Job *()> undo;
};

namespace {

// True when the job has answered, at the latest by the end of `limit`.
QCoro::Task<bool> ended(std::shared_ptr<KeychainSecureStore::JobRun> run, std::chrono::milliseconds limit)
{
    if (!run->done) {
        auto waiting = qCoro(&run->end, &JobEnd::reached, limit);
        co_await std::move(waiting);
    }
    co_return run->done;
}

void finish(const std::shared_ptr<KeychainSecureStore::JobRun> &run)
{
    run->done = true;
    emit run->end.reached();
}

// Starts `job`, whose answer goes into `run`.
void start(QKeychain::Job *job, std::shared_ptr<KeychainSecureStore::JobRun> run, std::shared_ptr<bool> answered)
{
    QObject::connect(job, &QKeychain::Job::finished, job, [run, answered](QKeychain::Job *done) {
        run->error = done->error();
        if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done)) run->text = read->textData();
        *answered = true;
        if (run->abandoned && run->error == QKeychain::NoError && run->undo) {
            // Reported failed, landed all the same: the key goes back to what its owner was told.
            QKeychain::Job *undo = run->undo();
            run->undo = nullptr;
            QObject::connect(undo, &QKeychain::Job::finished, undo, [run](QKeychain::Job *) { finish(run); });
            undo->setAutoDelete(true);
            undo->start();
            return;
        }
        finish(run);
    });
    if (KeychainSecureStore::jobStarting) {
        const bool write = qobject_cast<QKeychain::WritePasswordJob *>(job) != nullptr;
        const bool read = qobject_cast<QKeychain::ReadPasswordJob *>(job) != nullptr;
        KeychainSecureStore::jobStarting(write ? "write" : read ? "read" : "delete");
    }
    job->setAutoDelete(true);
    job->start();
}

enum class Lock { open, locked, unknown };

// Whether the default collection is locked. A locked one reads "not found" and takes removals
// without doing them, so neither answer may be trusted until this says open.
QCoro::Task<Lock> collectionLock()
{
    QDBusMessage get = QDBusMessage::createMethodCall(secretsName, defaultCollection,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const int limit = int(Timings::current().secretServiceTimeout.count());
    // The bus ends the call at its limit, so the watcher always reports.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, limit));
    if (!watcher->isFinished()) {
        auto finished = qCoro(watcher, &QDBusPendingCallWatcher::finished,
                              Timings::current().secretServiceTimeout + std::chrono::seconds(1));
        co_await std::move(finished);
    }
    const QDBusMessage reply = watcher->reply();
    watcher->deleteLater(); // it may be reporting right now
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
        co_return value.toBool() ? Lock::locked : Lock::open;
    }
    // No default collection yet: nothing is stored, and the first write makes it.
    if (reply.errorName() == QLatin1String("org.freedesktop.Secret.Error.NoSuchObject") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
        co_return Lock::open;
    co_return Lock::unknown;
}

// Throws unless the collection is open: what a locked one answered says nothing of what it holds. Also
// asked before a job is sent, since a job on a locked collection can make the service prompt for its
// password and hold the job until someone answers: a locked store would read as a silent one.
// `unknownIsUnanswered` false: a lock state not known does not stop the job (a removal must land
// however late, so it is still sent).
QCoro::Task<> requireOpen(const char *operation, bool unknownIsUnanswered = true)
{
    auto asking = collectionLock();
    const Lock lock = co_await std::move(asking);
    if (lock == Lock::locked) throw SecureStoreLocked(std::string(operation) + " failed (collection locked)");
    if (lock == Lock::unknown && unknownIsUnanswered)
        throw SecureStoreUnanswered(std::string(operation) + " failed (lock state unknown)");
}

} // namespace

std::function<void(const char *)> KeychainSecureStore::jobStarting;

void KeychainSecureStore::askToUnlock()
{
    if (inMemory_ || !sessionBusReachable()) return;
    QDBusMessage unlock = QDBusMessage::createMethodCall(secretsName, QStringLiteral("/org/freedesktop/secrets"),
                                                         QStringLiteral("org.freedesktop.Secret.Service"),
                                                         QStringLiteral("Unlock"));
    unlock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(defaultCollection)});
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(unlock));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return;
        const QString prompt = reply.arguments().at(1).value<QDBusObjectPath>().path();
        if (prompt.isEmpty() || prompt == QLatin1String("/")) return;
        // The service asks the user for the keyring's password in a window of its own.
        QDBusMessage show = QDBusMessage::createMethodCall(secretsName, prompt, QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                           QStringLiteral("Prompt"));
        show << QString();
        QDBusConnection::sessionBus().asyncCall(show);
    });
}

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

QCoro::Task<std::shared_ptr<KeychainSecureStore::JobRun>>
KeychainSecureStore::run(QString key, std::unique_ptr<QKeychain::Job> job, std::function<QKeychain::Job *()> undo,
                         bool queueBehind)
{
    // Until the service first answers, a job may wait longer: a keyring that is starting is slow.
    const auto limit = *answered_ ? Timings::current().secretServiceTimeout
                                  : Timings::current().secretServiceFirstAnswer;
    // What ended is not kept (a read's answer is a secret).
    last_.removeIf([](const auto &entry) { return entry.value()->done; });
    auto run = std::make_shared<JobRun>();
    run->undo = std::move(undo);
    // A job that overran still runs in the service: the key's next job starts after it.
    for (;;) {
        const std::shared_ptr<JobRun> before = last_.value(key);
        if (!before || before->done) break;
        auto waiting = ended(before, limit);
        const bool over = co_await std::move(waiting);
        if (!over && inMemory_) co_return std::shared_ptr<JobRun>();
        if (!over && !*answered_) throw SecureStoreUnanswered("secret service does not answer");
        if (over) continue;
        if (!queueBehind) throw SecureStoreError("secure storage still busy with an earlier operation");
        // A removal must land however late: it is sent once the earlier job ends.
        QKeychain::Job *queued = job.release();
        last_.insert(key, run);
        QObject::connect(
            &before->end, &JobEnd::reached, queued,
            [queued, run, answered = answered_] { start(queued, run, answered); }, Qt::SingleShotConnection);
        run->abandoned = true;
        throw SecureStoreError("secure storage busy with an earlier operation; sent once that ends");
    }
    if (inMemory_) co_return std::shared_ptr<JobRun>();

    last_.insert(key, run);
    start(job.release(), run, answered_);
    auto waiting = ended(run, limit);
    co_await std::move(waiting);
    if (!run->done) run->abandoned = true;
    if (run->done && last_.value(key) == run) last_.remove(key);
    co_return run;
}

void KeychainSecureStore::afterFailedJob(const JobRun *end, const char *failure)
{
    if (!end) return;
    if (!end->done) {
        // Slow or stopped, this operation gets no answer: nothing it holds is known, and nothing is
        // kept in memory instead, where a later answer would be ignored.
        if (*answered_) throw SecureStoreUnanswered(std::string(failure) + " (no answer in time)");
        throw SecureStoreUnanswered("secret service does not answer");
    } else if (noService(end->error)) {
        fallBack(QStringLiteral("no backend"));
    } else {
        throw SecureStoreError(failure);
    }
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    if (useService()) {
        auto asking = requireOpen("secure storage read", *answered_); // a silent service gives a read no better answer
        co_await std::move(asking);
        auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
        job->setKey(key);
        auto running = run(key, std::move(job));
        const std::shared_ptr<JobRun> end = co_await std::move(running);
        if (end && end->done && end->error == QKeychain::NoError) co_return end->text;
        if (end && end->done && end->error == QKeychain::EntryNotFound) {
            auto open = requireOpen("secure storage read");
            co_await std::move(open);
            co_return std::nullopt;
        }
        afterFailedJob(end.get(), "secure storage read failed");
    }
    co_return memory_.value(key);
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    if (useService()) {
        // What the key holds now, so that a write reported failed can be undone when it lands later.
        auto reading = read(key);
        const std::optional<QString> previous = co_await std::move(reading);
        auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
        job->setKey(key);
        job->setTextData(value);
        std::function<QKeychain::Job *()> undo = [key, previous]() -> QKeychain::Job * {
            if (previous) {
                auto *restore = new QKeychain::WritePasswordJob(service);
                restore->setKey(key);
                restore->setTextData(*previous);
                return restore;
            }
            auto *removal = new QKeychain::DeletePasswordJob(service);
            removal->setKey(key);
            return removal;
        };
        if (useService()) {
            auto running = run(key, std::move(job), std::move(undo));
            const std::shared_ptr<JobRun> end = co_await std::move(running);
            if (end && end->done && end->error == QKeychain::NoError) co_return;
            afterFailedJob(end.get(), "secure storage write failed");
        }
    }
    memory_.setValue(key, value);
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    if (useService()) {
        auto asking = requireOpen("secure storage delete", false);
        co_await std::move(asking);
        auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
        job->setKey(key);
        auto running = run(key, std::move(job), {}, true);
        const std::shared_ptr<JobRun> end = co_await std::move(running);
        if (end && end->done && (end->error == QKeychain::NoError || end->error == QKeychain::EntryNotFound)) {
            auto open = requireOpen("secure storage delete");
            co_await std::move(open);
            co_return;
        }
        afterFailedJob(end.get(), "secure storage delete failed");
    }
    memory_.erase(key);
}

#include "keychain_secure_store.moc"
