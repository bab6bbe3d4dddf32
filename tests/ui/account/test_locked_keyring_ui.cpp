// A locked secret store against the PIN screen, the forgotten-PIN sign-out and a sign-in after an
// unfinished sign-out, through the real window. Runs again with a real GNOME keyring (KEYRING), locked
// with the Secret Service's Lock as a keyring set to lock with the session is.
#include "task_wait.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "platform/timings.h"
#include "services/account/account_keys.h"
#include "services/account/account_provider.h"
#include "services/account/sign_out.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"

#ifndef Q_OS_WIN
#include "secret_service_lock.h"
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

const QString kPin = QStringLiteral("2580");
const QString kExcludedDomains = QStringLiteral("split_excluded_domains");

bool keyring()
{
    return qEnvironmentVariableIsSet("NAVETH_EXPECT_SECRET_SERVICE");
}

// Locks or unlocks the store the client uses.
bool lockStore(UiHarness &ui, bool locked)
{
#ifndef Q_OS_WIN
    if (keyring()) return setKeyringLocked(locked);
#endif
    if (locked)
        ui.secrets().locked = true;
    else
        ui.secrets().answerAgain();
    return true;
}

bool typePin(UiHarness &ui, const QString &pin)
{
    for (const QChar digit : pin) {
        if (!ui.click(QStringLiteral("pinKey") + digit)) return false;
    }
    return true;
}

QStringList servers(const TunnelProvider &tunnel)
{
    QStringList found;
    for (const TunnelConfig &config : tunnel.configs())
        found << config.server;
    found.sort();
    return found;
}

QString pinMessage(UiHarness &ui)
{
    return ui.read(QStringLiteral("pinError"), "text").toString();
}

} // namespace

class TestLockedKeyringUi : public QObject {
    Q_OBJECT
private slots:
    void aLockedStoreIsSaidSo_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("PIN check") << "PIN check";
        QTest::newRow("Forgot PIN?") << "Forgot PIN?";
        QTest::newRow("sign-in after an unfinished sign-out") << "sign-in after sign-out";
        QTest::newRow("stored servers after Retry") << "stored servers after Retry";
    }
    void aLockedStoreIsSaidSo()
    {
        QFETCH(QString, road);
        Timings t;
        t.secretServiceTimeout = 60s; // a keyring on a busy machine is slow, and this is not about that
        Timings::set(t);
        const auto restore = qScopeGuard([] { Timings::reset(); });
        UiHarness ui;
        const UiHarness::Options options{.windowSize = QSize(420, 760), .platformStores = keyring(), .storedSession = true};
        QVERIFY(ui.start(options));
        const auto unlock = qScopeGuard([&] { lockStore(ui, false); });
        QVERIFY(ui.find("connectScreen"));
        LockProvider *lock = ui.app().lock();

        if (road == "PIN check") {
            QVERIFY(waitTask(lock->setPin(kPin)));
            lock->lockNow();
            QVERIFY(ui.find("pinLockScreen"));
            QVERIFY(lockStore(ui, true));
            QVERIFY(typePin(ui, kPin));
            QTRY_COMPARE(pinMessage(ui), QStringLiteral("The secret store is locked"));
            QVERIFY(ui.find("pinStoreRetry"));
            QVERIFY(lock->locked());
            QVERIFY(!ui.screenshot("pin-store-locked").isEmpty());
            QVERIFY(lockStore(ui, false)); // the user unlocks it (the prompt Retry asks for)
            QVERIFY(ui.click("pinStoreRetry"));
            QVERIFY(typePin(ui, kPin));
            QVERIFY(ui.find("connectScreen"));
            QVERIFY(!lock->locked());
            waitTask(lock->reset());
            return;
        }

        if (road == "Forgot PIN?") {
            QVERIFY(waitTask(lock->setPin(kPin)));
            lock->lockNow();
            QVERIFY(ui.find("pinLockScreen"));
            QVERIFY(lockStore(ui, true));
            QVERIFY(ui.click("pinForgot"));
            QVERIFY(ui.findOpenPopup("pinForgotDialog"));
            QVERIFY(ui.click("dialogConfirm"));
            QVERIFY(ui.find("loginScreen"));
            QVERIFY(ui.find("signOutUnfinished"));
            QVERIFY(lockStore(ui, false));
            QVERIFY(ui.restart(options)); // the next start finishes the sign-out, the PIN included
            QVERIFY(ui.find("loginScreen"));
            QTRY_VERIFY(!ui.app().lock()->hasPin());
            QVERIFY(!waitTask(SecureStore::instance().read(QStringLiteral("lock_pin_hash"))));
            QVERIFY(!waitTask(SecureStore::instance().read(QStringLiteral("lock_pin_salt"))));
            QVERIFY(ui.signIn());
            QVERIFY2(ui.find("connectScreen"), "the next sign-in opens on the forgotten PIN");
            QVERIFY(!ui.isShown("pinLockScreen"));
            return;
        }

        if (road == "stored servers after Retry") {
            // A start with the collection locked: the servers stored in it could not be read either.
            QTRY_VERIFY_WITH_TIMEOUT(!ui.app().tunnel()->configs().isEmpty(), uiPatienceMs);
            const QStringList stored = servers(*ui.app().tunnel());
            QVERIFY(lockStore(ui, true));
            QVERIFY(ui.restart(options));
            QVERIFY(ui.find("startupRetry"));
            QVERIFY(lockStore(ui, false)); // the user unlocks it in the prompt Retry opens
            QVERIFY(ui.click("startupRetry"));
            QVERIFY(ui.find("connectScreen"));
            QTRY_COMPARE_WITH_TIMEOUT(servers(*ui.app().tunnel()), stored, uiPatienceMs);
            QTRY_VERIFY2_WITH_TIMEOUT(!ui.isShown("storeLine") && !ui.isShown("errorLine"),
                                      "the stored servers' read error stays under the state after the unlock",
                                      uiPatienceMs);
            QVERIFY(ui.app().tunnel()->lastErrorText().isEmpty());
            return;
        }

        // A sign-out the locked store cannot finish, then a sign-in while it is still locked.
        QVERIFY(lockStore(ui, true));
        try {
            waitTask(performSignOut(*ui.app().account(), *ui.app().tunnel(), nullptr));
        } catch (const std::exception &) {
        }
        QVERIFY(ui.find("loginScreen"));
        QVERIFY(ui.find("signOutUnfinished"));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        QVERIFY2(ui.find("sessionUnkeptBanner"), "a sign-in the store did not keep looks complete");
        QVERIFY(!ui.screenshot("session-unkept").isEmpty());
        QVERIFY(lockStore(ui, false));
        QVERIFY(ui.click("sessionUnkeptRetry"));
        QTRY_VERIFY(!ui.app().account()->sessionUnkept());
        QTRY_VERIFY(!ui.isShown("sessionUnkeptBanner"));
        ui.preferences().setStringList(kExcludedDomains, {QStringLiteral("new.example")});
        QVERIFY(ui.restart(options));
        QVERIFY2(ui.find("connectScreen"), "the sign-in after the unfinished sign-out is undone");
        QVERIFY(ui.app().account()->signedIn());
        QCOMPARE(ui.preferences().getStringList(kExcludedDomains).value_or(QStringList()),
                 QStringList{QStringLiteral("new.example")});
    }

    // A paused keyring daemon (SIGSTOP) with the client's own limits: how long a sign-out takes to
    // reach the sign-in screen, and a start to show its start-up screen with Retry. Printed; each
    // operation's waits end by one deadline and a silence is waited out once.
    void aPausedStoreIsWaitedOutOnce()
    {
        const qint64 daemon = qEnvironmentVariableIntValue("NAVETH_KEYRING_PID");
        if (!keyring() || daemon <= 0) QSKIP("needs a keyring whose daemon can be paused (KEYRING)");
        UiHarness ui;
        const auto resume = qScopeGuard([daemon] { ::kill(pid_t(daemon), SIGCONT); });
        const UiHarness::Options options{.windowSize = QSize(420, 760), .platformStores = true,
                                         .secretServiceLimit = Timings().secretServiceTimeout, .storedSession = true};
        QVERIFY(ui.start(options));
        QVERIFY(ui.find("connectScreen"));
        QVERIFY(::kill(pid_t(daemon), SIGSTOP) == 0);
        QElapsedTimer signingOut;
        signingOut.start();
        [](UiHarness *ui) -> QCoro::Task<> {
            try {
                co_await performSignOut(*ui->app().account(), *ui->app().tunnel(), ui->app().lock());
            } catch (...) {
            }
        }(&ui);
        QVERIFY(ui.find("loginScreen", 120000));
        QVERIFY(ui.find("signOutUnfinished"));
        const qint64 signOutMs = signingOut.elapsed();
        QElapsedTimer starting;
        starting.start();
        QVERIFY(ui.restart(options));
        QVERIFY(ui.find("startupRetry", 120000));
        const qint64 startMs = starting.elapsed();
        qInfo("paused store: sign-out reached the sign-in screen in %lld ms; the start showed Retry in %lld ms",
              signOutMs, startMs);
        ::kill(pid_t(daemon), SIGCONT);
        QVERIFY(ui.click("startupRetry"));
        QTRY_VERIFY(ui.app().account()->loaded() || ui.isShown("startupRetry"));
    }

    // A start of a new process while the keyring daemon is paused: how long until the start-up screen
    // offers Retry. The child is this test binary again, so nothing of this process's store is known
    // to it. Printed, not judged by the clock.
    void aColdStartAgainstAPausedStoreShowsRetry()
    {
        if (qEnvironmentVariableIsSet("NAVETH_COLD_START_CHILD")) {
            UiHarness ui;
            QVERIFY(ui.start({.windowSize = QSize(420, 760), .platformStores = true,
                              .secretServiceLimit = Timings().secretServiceTimeout}));
            QVERIFY(ui.find("startupRetry", 180000));
            std::printf("startup retry shown\n");
            std::fflush(stdout);
            return;
        }
        const qint64 daemon = qEnvironmentVariableIntValue("NAVETH_KEYRING_PID");
        if (!keyring() || daemon <= 0) QSKIP("needs a keyring whose daemon can be paused (KEYRING)");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NAVETH_COLD_START_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto resume = qScopeGuard([&] {
            ::kill(pid_t(daemon), SIGCONT);
            if (child.state() != QProcess::NotRunning && !child.waitForFinished(60000)) child.kill();
        });
        QVERIFY(::kill(pid_t(daemon), SIGSTOP) == 0);
        QElapsedTimer starting;
        starting.start();
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("aColdStartAgainstAPausedStoreShowsRetry")});
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains("startup retry shown") ||
                                     child.state() == QProcess::NotRunning,
                                 240000);
        const qint64 startMs = starting.elapsed();
        QVERIFY2(output.contains("startup retry shown"), output.constData());
        qInfo("paused store, a new process: the start-up screen showed Retry in %lld ms", startMs);
    }
};

QTEST_MAIN(TestLockedKeyringUi)
#include "test_locked_keyring_ui.moc"
