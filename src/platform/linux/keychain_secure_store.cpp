#include "keychain_secure_store.h"

#include "platform/timings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDebug>
#include <QFileInfo>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <dlfcn.h>

#include <algorithm>
#include <utility>
#include <limits>
#include <string>

namespace {

const QString service = QStringLiteral("naveth");

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
// The collection QtKeychain keeps its items in.
const QString defaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");

// The bus's own words when no one owns a name and nothing can start it; libsecret passes them on
// inside an OtherError.
bool namesNoService(const QString &text)
{
    return text.contains(QLatin1String("was not provided by any .service files")) ||
           text.contains(QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"));
}

bool noService(QKeychain::Error error, const QString &text)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           (error == QKeychain::OtherError && namesNoService(text));
}

bool onBus(const QString &name)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus) return false;
    if (bus->isServiceRegistered(name)) return true;
    const QDBusReply<QStringList> startable = bus->call(QStringLiteral("ListActivatableNames"));
    return startable.isValid() && startable.value().contains(name);
}

// Whether QtKeychain keeps our secrets in the Secret Service (libsecret) rather than in KWallet: it
// decides once a process from the desktop it runs in, and so does this, the same way. Only the
// Secret Service has the collection whose lock is asked.
bool secretsInSecretService()
{
    static const bool secretService = [] {
        const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
        const QByteArray session = qgetenv("DESKTOP_SESSION");
        bool kde = desktop == "KDE" || session == "kde" || session == "kde4";
        if (desktop == "GNOME" || desktop == "Unity" || desktop == "XFCE") kde = false;
        else if (!kde && desktop.isEmpty() && session.isEmpty()) kde = !qgetenv("KDE_FULL_SESSION").isEmpty();
        if (!kde) return true;
        const QByteArray version = qgetenv("KDE_SESSION_VERSION");
        if (session == "kde4" || version == "4") return false;
        if (version == "5") return !onBus(QStringLiteral("org.kde.kwalletd5"));
        return true;
    }();
    return secretService;
}

// A service that restarted no longer knows the session libsecret opened with it, and libsecret keeps
// that session for the process's life: dropped, the next call opens one with the service that answers.
bool reconnectedAfterLostSession(QKeychain::Error error, const QString &text)
{
    if (error != QKeychain::OtherError || !text.contains(QLatin1String("The session does not exist"))) return false;
    void *libsecret = dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!libsecret) return false;
    auto *disconnect = reinterpret_cast<void (*)()>(dlsym(libsecret, "secret_service_disconnect"));
    if (disconnect) disconnect();
    dlclose(libsecret);
    return disconnect != nullptr;
}

// Without a session bus the secret service cannot answer, and asking it would wait for ever.
bool sessionBusReachable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// Runs `answered` when the service's unlock prompt completes, whichever way the user answered.
class PromptWatch : public QObject {
    Q_OBJECT
public:
    explicit PromptWatch(std::function<void()> answered) : answered_(std::move(answered)) {}
public slots:
    void completed(bool, const QDBusVariant &)
    {
        if (answered_) std::exchange(answered_, {})();
        deleteLater();
    }

private:
    std::function<void()> answered_;
};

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
    // What the service said of a failure (never a secret).
    QString errorText;
    // For a lock check: what it answered (a Lock).
    int lock = 0;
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
        if (run->error != QKeychain::NoError) run->errorText = done->errorString();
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

std::chrono::milliseconds left(KeychainSecureStore::Deadline deadline)
{
    using namespace std::chrono;
    return std::max(duration_cast<milliseconds>(deadline - steady_clock::now()), milliseconds(0));
}

enum class Lock { open, locked, unknown, noService };

Lock lockOf(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
        return value.toBool() ? Lock::locked : Lock::open;
    }
    // No default collection yet: nothing is stored, and the first write makes it.
    if (reply.errorName() == QLatin1String("org.freedesktop.Secret.Error.NoSuchObject") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
        return Lock::open;
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        namesNoService(reply.errorMessage()))
        return Lock::noService;
    return Lock::unknown;
}

// Whether the default collection is locked. A locked one reads "not found" and takes removals
// without doing them, so neither answer may be trusted until this says open. A check that gets no
// answer by `deadline` is left in `overran`: the service is silent until it answers.
QCoro::Task<Lock> collectionLock(KeychainSecureStore::Deadline deadline,
                                 std::shared_ptr<KeychainSecureStore::JobRun> *overran)
{
    // KWallet has no such collection; its own answers say what it holds.
    if (!secretsInSecretService()) co_return Lock::open;
    QDBusMessage get = QDBusMessage::createMethodCall(secretsName, defaultCollection,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    // The call is not ended at our limit: its answer, however late, is what ends the silence.
    auto run = std::make_shared<KeychainSecureStore::JobRun>();
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(get, std::numeric_limits<int>::max()));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [run](QDBusPendingCallWatcher *call) {
        run->lock = int(lockOf(call->reply()));
        call->deleteLater();
        finish(run);
    });
    auto waiting = ended(run, left(deadline));
    const bool answered = co_await std::move(waiting);
    if (!answered) {
        *overran = run;
        co_return Lock::unknown;
    }
    co_return Lock(run->lock);
}

} // namespace

// Throws unless the collection is open: what a locked one answered says nothing of what it holds. Also
// asked before a job is sent, since a job on a locked collection can make the service prompt for its
// password and hold the job until someone answers: a locked store would read as a silent one.
// `unknownIsUnanswered` false: a lock state not known does not stop the job (a removal must land
// however late, so it is still sent).
QCoro::Task<> KeychainSecureStore::requireOpen(const char *operation, bool unknownIsUnanswered, Deadline deadline)
{
    if (silentPast(deadline)) {
        // Not asked again while an earlier question is still unanswered.
        if (unknownIsUnanswered) throw SecureStoreUnanswered(std::string(operation) + " failed (service silent)");
        co_return;
    }
    std::shared_ptr<JobRun> overran;
    auto asking = collectionLock(deadline, &overran);
    const Lock lock = co_await std::move(asking);
    if (overran) silentUntilAnswered(overran, deadline);
    if (lock == Lock::locked) throw SecureStoreLocked(std::string(operation) + " failed (collection locked)");
    // No one owns the name (a service restarting, or none at all): the job's own answer tells which.
    if ((lock == Lock::unknown || lock == Lock::noService) && unknownIsUnanswered)
        throw SecureStoreUnanswered(std::string(operation) + " failed (lock state unknown)");
}

std::chrono::milliseconds KeychainSecureStore::limit() const
{
    // Until the service first answers, a job may wait longer: a keyring that is starting is slow.
    return *answered_ ? Timings::current().secretServiceTimeout : Timings::current().secretServiceFirstAnswer;
}

void KeychainSecureStore::silentUntilAnswered(const std::shared_ptr<JobRun> &call, Deadline deadline)
{
    if (silence_ && !silence_->done) return;
    silence_ = call;
    silenceSince_ = deadline - limit();
}

KeychainSecureStore::Deadline KeychainSecureStore::deadline() const
{
    const Deadline own = std::chrono::steady_clock::now() + limit();
    // A service that has left a call unanswered is waited for once, not again by every operation.
    if (silence_ && !silence_->done) return std::min(own, silenceSince_ + limit());
    return own;
}

bool KeychainSecureStore::silentPast(Deadline deadline) const
{
    return silence_ && !silence_->done && left(deadline).count() == 0;
}

std::function<void(const char *)> KeychainSecureStore::jobStarting;

void KeychainSecureStore::askToUnlock(std::function<void()> answered)
{
    if (inMemory_ || !sessionBusReachable() || !secretsInSecretService()) {
        if (answered) answered();
        return;
    }
    QDBusMessage unlock = QDBusMessage::createMethodCall(secretsName, QStringLiteral("/org/freedesktop/secrets"),
                                                         QStringLiteral("org.freedesktop.Secret.Service"),
                                                         QStringLiteral("Unlock"));
    unlock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(defaultCollection)});
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(unlock));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [answered = std::move(answered)](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        const QString prompt = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() >= 2
                                   ? reply.arguments().at(1).value<QDBusObjectPath>().path()
                                   : QString();
        if (prompt.isEmpty() || prompt == QLatin1String("/")) {
            // Unlocked already, or refused: nothing to wait for.
            if (answered) answered();
            return;
        }
        // The service asks the user for the keyring's password in a window of its own; its answer
        // comes as the prompt's Completed signal.
        auto *watch = new PromptWatch(answered);
        if (!QDBusConnection::sessionBus().connect(secretsName, prompt, QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                   QStringLiteral("Completed"), watch,
                                                   SLOT(completed(bool, QDBusVariant)))) {
            delete watch;
            if (answered) answered();
            return;
        }
        QDBusMessage show = QDBusMessage::createMethodCall(secretsName, prompt, QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                           QStringLiteral("Prompt"));
        show << QString();
        auto *shown = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(show), watch);
        QObject::connect(shown, &QDBusPendingCallWatcher::finished, watch, [watch](QDBusPendingCallWatcher *c) {
            c->deleteLater();
            // No prompt could be shown (no display): it will not complete.
            if (c->isError()) watch->completed(true, QDBusVariant());
        });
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
KeychainSecureStore::run(QString key, std::unique_ptr<QKeychain::Job> job, Deadline deadline,
                         std::function<QKeychain::Job *()> undo, bool queueBehind)
{
    // What ended is not kept (a read's answer is a secret).
    last_.removeIf([](const auto &entry) { return entry.value()->done; });
    auto run = std::make_shared<JobRun>();
    run->undo = std::move(undo);
    // A removal must land however late: it is sent once `before` ends.
    const auto sendAfter = [&](const std::shared_ptr<JobRun> &before) {
        QKeychain::Job *queued = job.release();
        last_.insert(key, run);
        QObject::connect(
            &before->end, &JobEnd::reached, queued,
            [queued, run, answered = answered_] { start(queued, run, answered); }, Qt::SingleShotConnection);
        run->abandoned = true;
    };
    // A job that overran still runs in the service: the key's next job starts after it.
    for (;;) {
        const std::shared_ptr<JobRun> before = last_.value(key);
        if (!before || before->done) break;
        auto waiting = ended(before, left(deadline));
        const bool over = co_await std::move(waiting);
        if (!over && inMemory_) co_return std::shared_ptr<JobRun>();
        if (!over && !*answered_) throw SecureStoreUnanswered("secret service does not answer");
        if (over) continue;
        if (!queueBehind) throw SecureStoreError("secure storage still busy with an earlier operation");
        sendAfter(before);
        throw SecureStoreError("secure storage busy with an earlier operation; sent once that ends");
    }
    if (inMemory_) co_return std::shared_ptr<JobRun>();
    if (silentPast(deadline)) {
        // The service has let this silence's wait pass already: nothing more is sent into it.
        if (!queueBehind) throw SecureStoreUnanswered("secret service silent (no answer in time)");
        sendAfter(silence_);
        throw SecureStoreUnanswered("secret service silent; sent once it answers");
    }

    last_.insert(key, run);
    start(job.release(), run, answered_);
    auto waiting = ended(run, left(deadline));
    co_await std::move(waiting);
    if (!run->done) {
        run->abandoned = true;
        silentUntilAnswered(run, deadline);
    }
    if (run->done && !noService(run->error, run->errorText)) served_ = true;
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
    } else if (reconnectedAfterLostSession(end->error, end->errorText)) {
        // The service restarted under this operation: the next one finds it.
        throw SecureStoreUnanswered(std::string(failure) + " (secret service restarted)");
    } else if (noService(end->error, end->errorText)) {
        // A service that served this run and is gone now is restarting: it is asked again next time.
        if (served_) throw SecureStoreUnanswered(std::string(failure) + " (secret service gone)");
        fallBack(QStringLiteral("no backend"));
    } else {
        throw SecureStoreError(failure);
    }
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto reading = readWithin(key, deadline());
    const std::optional<QString> value = co_await std::move(reading);
    answered();
    co_return value;
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::readWithin(QString key, Deadline deadline)
{
    if (useService()) {
        auto asking = requireOpen("secure storage read", *answered_, deadline); // a silent service gives a read no better answer
        co_await std::move(asking);
        std::shared_ptr<JobRun> end;
        for (int tries = 0; tries < 2; ++tries) {
            auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
            job->setKey(key);
            auto running = run(key, std::move(job), deadline);
            end = co_await std::move(running);
            // Asked once more of the service that restarted.
            if (!end || !end->done || !reconnectedAfterLostSession(end->error, end->errorText)) break;
        }
        if (end && end->done && end->error == QKeychain::NoError) co_return end->text;
        if (end && end->done && end->error == QKeychain::EntryNotFound) {
            auto open = requireOpen("secure storage read", true, deadline);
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
        // One wait for the whole write, the read of what it replaces included.
        const Deadline until = deadline();
        // What the key holds now, so that a write reported failed can be undone when it lands later.
        auto reading = readWithin(key, until);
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
            auto running = run(key, std::move(job), until, std::move(undo));
            const std::shared_ptr<JobRun> end = co_await std::move(running);
            if (end && end->done && end->error == QKeychain::NoError) {
                answered();
                co_return;
            }
            afterFailedJob(end.get(), "secure storage write failed");
        }
    }
    memory_.setValue(key, value);
    answered();
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    if (useService()) {
        const Deadline until = deadline();
        auto asking = requireOpen("secure storage delete", false, until);
        co_await std::move(asking);
        auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
        job->setKey(key);
        auto running = run(key, std::move(job), until, {}, true);
        const std::shared_ptr<JobRun> end = co_await std::move(running);
        if (end && end->done && (end->error == QKeychain::NoError || end->error == QKeychain::EntryNotFound)) {
            auto open = requireOpen("secure storage delete", true, until);
            co_await std::move(open);
            answered();
            co_return;
        }
        afterFailedJob(end.get(), "secure storage delete failed");
    }
    memory_.erase(key);
    answered();
}

#include "keychain_secure_store.moc"
