#include "await_task.h"
#include "secret_service_lock.h"

#include "platform/linux/keychain_secure_store.h"
#include "platform/timings.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

#include <qcoro/qcorotask.h>

namespace {

// Runs the task to its end, handling deletions left for later after every turn of the event loop,
// as QTest::qWait and nested event loops do. False when it has not ended within `limitMs`.
template <typename T> bool finishFlushingDeletes(QCoro::Task<T> &task, int limitMs = 12000)
{
    QElapsedTimer timer;
    timer.start();
    while (!task.isReady()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Reads `key` once the store has heard the service answer again.
std::optional<QString> readsOnceAnswering(KeychainSecureStore &store, const QString &key)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        try {
            return awaitTask(store.read(key));
        } catch (const SecureStoreUnanswered &) {
            if (timer.elapsed() > 60000) throw;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

} // namespace

// Runs against whatever secret service the session offers: the real one under the wrapper script, or
// none at all (then secrets stay in memory).
class TestKeychainStore : public QObject {
    Q_OBJECT
private slots:
    void roundTrip()
    {
        const bool expectService = qEnvironmentVariableIsSet("NAVETH_EXPECT_SECRET_SERVICE");
        if (!expectService)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no secret service"));
        KeychainSecureStore store;
        const QString key = QStringLiteral("naveth.test.%1").arg(QCoreApplication::applicationPid());
        QCoro::waitFor(store.write(key, QStringLiteral("sëcret")));
        QCOMPARE(QCoro::waitFor(store.read(key)), std::optional<QString>(QStringLiteral("sëcret")));
        QCoro::waitFor(store.remove(key));
        QCOMPARE(QCoro::waitFor(store.read(key)), std::optional<QString>());
        QCoro::waitFor(store.remove(key)); // removing what is gone is not an error
    }

    // A job deletes itself once it has reported its end; the answer must not depend on the report
    // being delivered before that deletion runs.
    void answersWhenDeletionsRunFirst()
    {
        const bool expectService = qEnvironmentVariableIsSet("NAVETH_EXPECT_SECRET_SERVICE");
        if (!expectService)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no secret service"));
        KeychainSecureStore store;
        const QString key = QStringLiteral("naveth.test.flush.%1").arg(QCoreApplication::applicationPid());
        for (int round = 0; round < 3; ++round) {
            const QString value = QStringLiteral("value-%1").arg(round);
            auto write = store.write(key, value);
            QVERIFY2(finishFlushingDeletes(write), "write never answered");
            auto read = store.read(key);
            QVERIFY2(finishFlushingDeletes(read), "read never answered");
            QCOMPARE(awaitTask(std::move(read)), std::optional<QString>(value));
            auto remove = store.remove(key);
            QVERIFY2(finishFlushingDeletes(remove), "remove never answered");
        }
        auto gone = store.read(key);
        QVERIFY2(finishFlushingDeletes(gone), "read never answered");
        QCOMPARE(awaitTask(std::move(gone)), std::optional<QString>());
    }

    // A service that is silent is slow, not empty, whether or not it has answered before in the run:
    // a read that gets no answer says so (unanswered, as at start) instead of reading as absent,
    // nothing falls back to memory, and once the service answers the same store reads what it holds.
    void aSilentServiceIsNotAnEmptyOne_data()
    {
        QTest::addColumn<bool>("answeredBefore");
        QTest::newRow("before its first answer") << false;
        QTest::newRow("after a first answer") << true;
    }
    void aSilentServiceIsNotAnEmptyOne()
    {
        QFETCH(bool, answeredBefore);
        const qint64 daemon = qEnvironmentVariableIntValue("NAVETH_KEYRING_PID");
        if (!qEnvironmentVariableIsSet("NAVETH_EXPECT_SECRET_SERVICE") || daemon <= 0)
            QSKIP("needs a secret service whose daemon can be paused");
        const QString key = QStringLiteral("naveth.test.silent.%1").arg(QCoreApplication::applicationPid());
        {
            KeychainSecureStore earlier; // a run before this one left the secret
            awaitTask(earlier.write(key, QStringLiteral("kept")));
        }

        Timings shrunk;
        shrunk.secretServiceFirstAnswer = std::chrono::milliseconds(1500);
        shrunk.secretServiceTimeout = std::chrono::milliseconds(1500);
        Timings::set(shrunk);
        QVERIFY(::kill(pid_t(daemon), SIGSTOP) == 0);
        auto resume = qScopeGuard([daemon] {
            ::kill(pid_t(daemon), SIGCONT);
            Timings::reset();
        });
        KeychainSecureStore store; // this run
        if (answeredBefore) {
            ::kill(pid_t(daemon), SIGCONT);
            awaitTask(store.read(key));
            ::kill(pid_t(daemon), SIGSTOP);
        }
        bool unanswered = false;
        try {
            const auto value = awaitTask(store.read(key));
            qWarning() << "read while paused gave" << value.value_or(QStringLiteral("(absent)"));
        } catch (const SecureStoreUnanswered &) {
            unanswered = true;
        }
        QVERIFY(unanswered);
        resume.dismiss();
        ::kill(pid_t(daemon), SIGCONT);
        Timings::reset();

        // The store waits out a silence once: until the resumed service has answered the call it
        // left unanswered, an operation is told so at once instead of waiting again.
        QVERIFY2(readsOnceAnswering(store, key) == std::optional<QString>(QStringLiteral("kept")),
                 "the resumed service's answer is not read");
        awaitTask(store.remove(key));
        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>());
    }

    // A new run against a paused service, with the client's own limits: the start's reads (the
    // session's three keys and the PIN) cost one first-answer limit between them, not one each, and
    // a sign-out's removals after it fail at once (sent once the service answers). Printed.
    void aSilenceIsWaitedOutOnce()
    {
        const qint64 daemon = qEnvironmentVariableIntValue("NAVETH_KEYRING_PID");
        if (!qEnvironmentVariableIsSet("NAVETH_EXPECT_SECRET_SERVICE") || daemon <= 0)
            QSKIP("needs a secret service whose daemon can be paused");
        Timings::reset();
        QVERIFY(::kill(pid_t(daemon), SIGSTOP) == 0);
        auto resume = qScopeGuard([daemon] { ::kill(pid_t(daemon), SIGCONT); });
        KeychainSecureStore store;
        QElapsedTimer clock;
        clock.start();
        int unanswered = 0;
        for (const char *key : {"access", "refresh", "expires", "pin"}) {
            try {
                awaitTask(store.read(QStringLiteral("naveth.test.start.%1").arg(QLatin1String(key))));
            } catch (const SecureStoreUnanswered &) {
                ++unanswered;
            }
        }
        const qint64 startMs = clock.restart();
        for (int i = 0; i < 10; ++i) {
            try {
                awaitTask(store.remove(QStringLiteral("naveth.test.out.%1").arg(i)));
            } catch (const SecureStoreUnanswered &) {
                ++unanswered;
            }
        }
        const qint64 signOutMs = clock.elapsed();
        qInfo("paused service, new run: 4 reads took %lld ms, then 10 removals %lld ms (limits %lld ms first, %lld ms)",
              startMs, signOutMs, qint64(Timings::current().secretServiceFirstAnswer.count()),
              qint64(Timings::current().secretServiceTimeout.count()));
        QCOMPARE(unanswered, 14);
        resume.dismiss();
        ::kill(pid_t(daemon), SIGCONT);
        QCOMPARE(readsOnceAnswering(store, QStringLiteral("naveth.test.start.access")), std::optional<QString>());
    }

    // A locked collection answers a read "not found" and a removal "done" while its items stay: the
    // store reports both as locked, a write as well, and after the unlock reads what was kept.
    void aLockedCollectionIsNotAnEmptyOne()
    {
        if (!qEnvironmentVariableIsSet("NAVETH_EXPECT_SECRET_SERVICE"))
            QSKIP("needs a secret service");
        KeychainSecureStore store;
        const QString key = QStringLiteral("naveth.test.locked.%1").arg(QCoreApplication::applicationPid());
        awaitTask(store.write(key, QStringLiteral("kept")));
        QVERIFY(setKeyringLocked(true));
        auto unlock = qScopeGuard([] { setKeyringLocked(false); });

        const auto lockedAnswer = [](auto task) {
            try {
                awaitTask(std::move(task));
            } catch (const SecureStoreLocked &) {
                return true;
            } catch (const std::exception &e) {
                qWarning() << "failed otherwise:" << e.what();
            }
            return false;
        };
        QVERIFY2(lockedAnswer(store.read(key)), "a locked read passed for absent");
        QVERIFY2(lockedAnswer(store.remove(key)), "a removal that did nothing passed for done");
        QVERIFY2(lockedAnswer(store.write(key, QStringLiteral("other"))), "a write to a locked collection passed");
        QVERIFY2(lockedAnswer(store.read(QStringLiteral("naveth.test.never-stored"))), "absent while locked");

        unlock.dismiss();
        QVERIFY(setKeyringLocked(false));
        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>(QStringLiteral("kept")));
        awaitTask(store.remove(key));
        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>());
    }

    // A write reported failed (it overran) that the service carries out afterwards: once the job has
    // ended the keyring holds what the store reported, the value from before. A removal that finds
    // its key still busy past the limit is sent once the earlier job ends, however late.
    void whatLandsLateIsWhatWasReported_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("write") << "write";
        QTest::newRow("removal behind a write") << "remove";
    }
    void whatLandsLateIsWhatWasReported()
    {
        QFETCH(QString, operation);
        const qint64 daemon = qEnvironmentVariableIntValue("NAVETH_KEYRING_PID");
        if (!qEnvironmentVariableIsSet("NAVETH_EXPECT_SECRET_SERVICE") || daemon <= 0)
            QSKIP("needs a secret service whose daemon can be paused");
        KeychainSecureStore store;
        const QString key = QStringLiteral("naveth.test.late.%1").arg(QCoreApplication::applicationPid());
        awaitTask(store.write(key, QStringLiteral("first"))); // the service has answered

        Timings shrunk;
        shrunk.secretServiceTimeout = std::chrono::milliseconds(1500);
        Timings::set(shrunk);
        // The write's own job gets no answer in time: the daemon stops as it is sent.
        bool paused = false;
        KeychainSecureStore::jobStarting = [&](const char *kind) {
            if (!paused && QByteArray(kind) == "write") paused = ::kill(pid_t(daemon), SIGSTOP) == 0;
        };
        auto resume = qScopeGuard([daemon] {
            KeychainSecureStore::jobStarting = nullptr;
            ::kill(pid_t(daemon), SIGCONT);
            Timings::reset();
        });
        bool failed = false;
        try {
            awaitTask(store.write(key, QStringLiteral("second")));
        } catch (const SecureStoreError &) {
            failed = true;
        }
        QVERIFY(paused);
        QVERIFY(failed);
        if (operation == "remove") {
            bool removed = true;
            try {
                awaitTask(store.remove(key)); // the write still holds the key
            } catch (const SecureStoreError &) {
                removed = false;
            }
            QVERIFY(!removed);
        }
        KeychainSecureStore::jobStarting = nullptr;
        ::kill(pid_t(daemon), SIGCONT);
        Timings generous;
        generous.secretServiceTimeout = std::chrono::seconds(60); // however busy the machine is
        Timings::set(generous);

        // This store's next read waits for the key's jobs; a store of its own reads the keyring.
        const std::optional<QString> expected =
            operation == "write" ? std::optional<QString>(QStringLiteral("first")) : std::nullopt;
        QCOMPARE(readsOnceAnswering(store, key), expected);
        KeychainSecureStore keyring;
        QCOMPARE(awaitTask(keyring.read(key)), expected);
        awaitTask(store.remove(key));
    }

    // A job that overruns the limit fails its own operation only: the store stays on the keyring, and
    // the next operation on the key waits for that job, so the keyring ends as the last one asked.
    void anOverrunJobFailsOnlyItsOwnOperation()
    {
        if (!qEnvironmentVariableIsSet("NAVETH_EXPECT_SECRET_SERVICE"))
            QSKIP("needs a secret service");
        KeychainSecureStore store;
        const QString key = QStringLiteral("naveth.test.overrun.%1").arg(QCoreApplication::applicationPid());
        awaitTask(store.write(key, QStringLiteral("first"))); // the service has answered

        Timings shrunk;
        shrunk.secretServiceTimeout = std::chrono::milliseconds(1);
        Timings::set(shrunk);
        bool failed = false;
        try {
            awaitTask(store.write(key, QString(1 << 20, QLatin1Char('x'))));
        } catch (const SecureStoreError &) {
            failed = true;
        }
        Timings::reset();
        QVERIFY(failed);

        awaitTask(store.remove(key));
        KeychainSecureStore keyring; // a store of its own reads what the keyring holds
        QCOMPARE(awaitTask(keyring.read(key)), std::optional<QString>());

        awaitTask(store.write(key, QStringLiteral("later")));
        QCOMPARE(awaitTask(keyring.read(key)), std::optional<QString>(QStringLiteral("later")));
        awaitTask(store.remove(key));
        QCOMPARE(awaitTask(keyring.read(key)), std::optional<QString>());
    }

    // Last: it replaces the session's keyring daemon. A service restarted mid-run is found again by
    // the same store, its secrets read as they were.
    void aRestartedServiceIsFoundAgain()
    {
        const qint64 daemon = qEnvironmentVariableIntValue("NAVETH_KEYRING_PID");
        if (!qEnvironmentVariableIsSet("NAVETH_EXPECT_SECRET_SERVICE") || daemon <= 0)
            QSKIP("needs a secret service whose daemon can be restarted");
        const QString key = QStringLiteral("naveth.test.restarted.%1").arg(QCoreApplication::applicationPid());
        KeychainSecureStore store;
        awaitTask(store.write(key, QStringLiteral("kept")));
        QCOMPARE(awaitTask(store.read(key)), std::optional(QStringLiteral("kept")));

        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        const QString name = QStringLiteral("org.freedesktop.secrets");
        QVERIFY(::kill(pid_t(daemon), SIGTERM) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!bus->isServiceRegistered(name), 30000);
        auto *keyring = new QProcess(this);
        keyring->start(QStringLiteral("sh"), {QStringLiteral("-c"),
            QStringLiteral("echo -n test | exec gnome-keyring-daemon --foreground --unlock --components=secrets")});
        QVERIFY(keyring->waitForStarted());
        qputenv("NAVETH_KEYRING_PID", QByteArray::number(keyring->processId()));
        QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(name), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(setKeyringLocked(false), 30000);

        QCOMPARE(awaitTask(store.read(key)), std::optional(QStringLiteral("kept")));
        awaitTask(store.remove(key));
        QCOMPARE(awaitTask(store.read(key)), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "test_keychain_store.moc"
