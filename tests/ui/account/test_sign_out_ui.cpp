// Signing out from the Account tab, with the platform's own stores: afterwards nothing in the data
// folder and no item of the secret service holds what the back end issued to the account. A session
// the back end ends signs out just as wholly.
#include "core_control.h"
#include "debug_capture.h"
#include "secret_service_lock.h"
#include "task_wait.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "l10n/app_localizations.h"
#include "platform/timings.h"
#include "services/account/account_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");

QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                  const QVariantList &args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(args);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
}

QList<QDBusObjectPath> paths(const QVariant &value)
{
    QList<QDBusObjectPath> out;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusObjectPath p;
        arg >> p;
        out << p;
    }
    arg.endArray();
    return out;
}

// Every item of the session's secret service as text: its label, attributes and secret.
QStringList secretServiceItems()
{
    const QString root = QStringLiteral("/org/freedesktop/secrets");
    const QString service = QStringLiteral("org.freedesktop.Secret.Service");
    const QDBusMessage opened = call(root, service, QStringLiteral("OpenSession"),
                                     {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (opened.type() != QDBusMessage::ReplyMessage) return {QStringLiteral("! ") + opened.errorMessage()};
    const auto session = opened.arguments().at(1).value<QDBusObjectPath>();

    const QDBusMessage found = call(root, service, QStringLiteral("SearchItems"),
                                    {QVariant::fromValue(QMap<QString, QString>())});
    if (found.type() != QDBusMessage::ReplyMessage) return {QStringLiteral("! ") + found.errorMessage()};
    QList<QDBusObjectPath> items = paths(found.arguments().at(0)) + paths(found.arguments().at(1));

    QStringList out;
    const QString item = QStringLiteral("org.freedesktop.Secret.Item");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    for (const QDBusObjectPath &path : std::as_const(items)) {
        QString text;
        const QDBusMessage label =
            call(path.path(), properties, QStringLiteral("Get"), {item, QStringLiteral("Label")});
        if (label.type() == QDBusMessage::ReplyMessage)
            text += label.arguments().at(0).value<QDBusVariant>().variant().toString() + QLatin1Char(' ');
        const QDBusMessage attributes =
            call(path.path(), properties, QStringLiteral("Get"), {item, QStringLiteral("Attributes")});
        if (attributes.type() == QDBusMessage::ReplyMessage) {
            const QDBusArgument arg =
                attributes.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
            QMap<QString, QString> map;
            arg >> map;
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                text += it.key() + QLatin1Char('=') + it.value() + QLatin1Char(' ');
        }
        const QDBusMessage secret =
            call(path.path(), item, QStringLiteral("GetSecret"), {QVariant::fromValue(session)});
        if (secret.type() == QDBusMessage::ReplyMessage) {
            const QDBusArgument arg = secret.arguments().at(0).value<QDBusArgument>();
            QDBusObjectPath owner;
            QByteArray parameters, value;
            QString contentType;
            arg.beginStructure();
            arg >> owner >> parameters >> value >> contentType;
            arg.endStructure();
            text += QString::fromUtf8(value);
        }
        out << text;
    }
    return out;
}

// The Account tab's sign-out, confirmed, as the user does it.
bool signOutFromTheAccountPage(UiHarness &ui)
{
    return ui.click("barItem2") && ui.find("accountScreen") &&
           QTest::qWaitFor([&] { return !ui.read("pageStack", "busy").toBool(); }, uiPatienceMs) &&
           ui.click("accountSignOut") && ui.click("dialogConfirm");
}

// Every file under `folder` that holds one of `secrets`, with the secret's name.
QStringList filesHolding(const QString &folder, const QMap<QString, QString> &secrets)
{
    QStringList hits;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        for (auto s = secrets.cbegin(); s != secrets.cend(); ++s)
            if (bytes.contains(s.value().toUtf8())) hits << s.key() + QStringLiteral(" in ") + path;
    }
    return hits;
}

QStringList itemsHolding(const QStringList &items, const QMap<QString, QString> &secrets)
{
    QStringList hits;
    for (const QString &item : items)
        for (auto s = secrets.cbegin(); s != secrets.cend(); ++s)
            if (item.contains(s.value())) hits << s.key();
    return hits;
}

} // namespace

class TestSignOutUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qDBusRegisterMetaType<QMap<QString, QString>>(); }

    // Another device ends this one's session while it is connected. After the rejection rule's second
    // rejection the window is back on the sign-in screen saying why, the stand-in's tunnel is stopped
    // and nothing of the account's servers is left.
    void aSessionTheBackEndEndedSignsOutWhole()
    {
        Timings t;
        t.rejectionWindow = 2s;
        Timings::set(t);
        const auto restore = qScopeGuard([] { Timings::reset(); });
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .storedSession = true}));
        AccountProvider &account = *ui.app().account();
        TunnelProvider &tunnel = *ui.app().tunnel();
        QVERIFY(ui.find("connectScreen"));
        QTRY_VERIFY(!tunnel.configs().isEmpty());
        QVERIFY(ui.click("powerButton"));
        QTRY_COMPARE(tunnel.state(), TunnelState::connected);
        QVERIFY(!core.inspect().at("mode").get<std::string>().empty()); // the stand-in runs a tunnel

        DebugCapture log;
        ui.backend().state().revokeByRefreshToken(account.session()->refreshToken);
        // Each return to the window fetches the configuration and the account record again.
        ui.lifecycle().notify(AppLifecycleState::resumed);
        const QString absorbed = QStringLiteral("[account] auth rejection absorbed");
        QTRY_VERIFY(!log.matching(absorbed).isEmpty());
        QElapsedTimer sinceFirstRejection;
        sinceFirstRejection.start();
        QVERIFY(account.signedIn()); // one rejection is absorbed
        QCOMPARE(tunnel.state(), TunnelState::connected);
        // Only a rejection the whole window after the first one counts: the next return comes after it,
        // however long the first one's requests took.
        QVERIFY(QTest::qWaitFor([&] { return sinceFirstRejection.elapsed() > 2100; }, uiPatienceMs));
        QVERIFY(account.signedIn());
        ui.lifecycle().notify(AppLifecycleState::resumed);

        QVERIFY2(ui.find("loginScreen"), qPrintable(log.messages().join('\n')));
        QTRY_COMPARE(ui.read("login-error", "message").toString(),
                     AppLocalizations(l10n::Language::En).errSessionExpired());
        QVERIFY(!account.signedIn());
        QTRY_COMPARE(tunnel.state(), TunnelState::disconnected);
        QCOMPARE(core.inspect().at("mode").get<std::string>(), "");
        QVERIFY(tunnel.configs().isEmpty());
        QVERIFY(!ui.secrets().contains(QStringLiteral("saved_configs")));
        QVERIFY(!ui.secrets().contains(QStringLiteral("naveth.account.refresh_token")));
        QVERIFY(!ui.preferences().contains(QStringLiteral("managed_config_keys")));
        QVERIFY(!ui.screenshot("session-ended-sign-in").isEmpty());

        // A tab change clears it, as it clears every sign-in error.
        QVERIFY(ui.click("loginTabs_1"));
        QTRY_VERIFY(account.loginErrorText().isEmpty());
        QVERIFY(ui.click("loginTabs_0"));
        QVERIFY(!ui.isShown("login-error"));
    }

    void nothingOfTheAccountStaysOnTheDevice()
    {
        if (qEnvironmentVariableIsEmpty("NAVETH_EXPECT_SECRET_SERVICE"))
            QSKIP("needs a session bus with a secret service (with_secret_service.sh)");
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .platformStores = true}));

        // Long enough not to turn up anywhere by chance.
        ui.backend().account("demo@naveth.test").tunnelUserId = QStringLiteral("tunnel-user-7f3a9c2e51");
        QVERIFY(ui.signInAndConnect());
        AccountProvider &account = *ui.app().account();
        TunnelProvider &tunnel = *ui.app().tunnel();

        const DevAccount &issued = ui.backend().account("demo@naveth.test");
        QMap<QString, QString> secrets{
            {QStringLiteral("password"), QStringLiteral("demo-password")},
            {QStringLiteral("access token"), account.session()->accessToken},
            {QStringLiteral("refresh token"), account.session()->refreshToken},
            {QStringLiteral("tunnel user id"), issued.tunnelUserId},
            {QStringLiteral("pre-shared key"), issued.tunnelPsk},
        };
        for (const QString &value : std::as_const(secrets))
            QVERIFY(value.size() >= 8);
        // The stores were really used: the session and the servers went to the secret service.
        QTRY_VERIFY(itemsHolding(secretServiceItems(), secrets).contains("refresh token"));
        QTRY_VERIFY(itemsHolding(secretServiceItems(), secrets).contains("pre-shared key"));
        QVERIFY(QFile::exists(ui.preferences().path()));

        QVERIFY(signOutFromTheAccountPage(ui));
        QTRY_VERIFY(!account.signedIn());
        QVERIFY(ui.find("loginScreen")); // the secret service removes the items first
        QTRY_VERIFY(tunnel.state() == TunnelState::disconnected && tunnel.configs().isEmpty());
        // The sequence has read every removal back once its record is gone.
        QTRY_VERIFY(!account.signingOut() && !ui.preferences().contains(QStringLiteral("naveth.account.sign_out_pending")));
        QVERIFY(!account.signOutUnfinished());

        QCOMPARE(filesHolding(ui.dataDir(), secrets), QStringList());
        QCOMPARE(itemsHolding(secretServiceItems(), secrets), QStringList());
        QVERIFY(tunnel.configs().isEmpty());
    }

    // The keyring locked (its tool, or its own time-out) while the user signs out: the window says
    // the sign-out is not complete; after the unlock, the next start is signed out and the keyring
    // holds nothing of the account.
    void aSignOutWhileTheKeyringIsLockedFinishesAtTheNextStart()
    {
        if (qEnvironmentVariableIsEmpty("NAVETH_EXPECT_SECRET_SERVICE"))
            QSKIP("needs a session bus with a secret service (with_secret_service.sh)");
        CoreControl core;
        core.reset();
        UiHarness ui;
        const UiHarness::Options options{.windowSize = QSize(420, 760), .platformStores = true};
        QVERIFY(ui.start(options));
        ui.backend().account("demo@naveth.test").tunnelUserId = QStringLiteral("tunnel-user-4b81d0c3a7");
        QVERIFY(ui.signInAndConnect());
        AccountProvider *account = ui.app().account();
        const DevAccount &issued = ui.backend().account("demo@naveth.test");
        const QMap<QString, QString> secrets{
            {QStringLiteral("access token"), account->session()->accessToken},
            {QStringLiteral("refresh token"), account->session()->refreshToken},
            {QStringLiteral("tunnel user id"), issued.tunnelUserId},
            {QStringLiteral("pre-shared key"), issued.tunnelPsk},
        };
        QTRY_VERIFY(itemsHolding(secretServiceItems(), secrets).contains("refresh token"));
        QTRY_VERIFY(itemsHolding(secretServiceItems(), secrets).contains("pre-shared key"));

        QVERIFY(setKeyringLocked(true));
        auto unlock = qScopeGuard([] { setKeyringLocked(false); });
        QVERIFY(signOutFromTheAccountPage(ui));
        QVERIFY(ui.find("loginScreen"));
        QVERIFY(!account->signedIn());
        QVERIFY(ui.find("signOutUnfinished"));
        QCOMPARE(ui.read("signOutUnfinished-text", "text").toString(),
                 AppLocalizations(l10n::Language::En).signOutNotFinished());
        QVERIFY(!ui.screenshot("sign-out-not-finished").isEmpty());

        unlock.dismiss();
        QVERIFY(setKeyringLocked(false));
        QVERIFY(!itemsHolding(secretServiceItems(), secrets).isEmpty()); // the locked keyring kept them

        QVERIFY(ui.restart(options));
        QVERIFY(ui.find("loginScreen"));
        account = ui.app().account();
        QVERIFY(account->loaded());
        QVERIFY(!account->signedIn());
        QVERIFY(!ui.isShown("signOutUnfinished"));
        QCOMPARE(itemsHolding(secretServiceItems(), secrets), QStringList());
        QCOMPARE(filesHolding(ui.dataDir(), secrets), QStringList());
        QVERIFY(ui.app().tunnel()->configs().isEmpty());
    }

    // A keyring that is locked, or stops answering after its first answer, at start: the start-up
    // screen with Retry, never the sign-in screen; once it answers, Retry opens the signed-in account.
    void aKeyringThatDoesNotAnswerAtStartKeepsTheAccount_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("locked") << true;
        QTest::newRow("silent after a first answer") << false;
    }
    void aKeyringThatDoesNotAnswerAtStartKeepsTheAccount()
    {
        QFETCH(bool, locked);
        const qint64 daemon = qEnvironmentVariableIntValue("NAVETH_KEYRING_PID");
        if (qEnvironmentVariableIsEmpty("NAVETH_EXPECT_SECRET_SERVICE") || daemon <= 0)
            QSKIP("needs a secret service whose daemon can be paused (with_secret_service.sh)");
        CoreControl core;
        core.reset();
        UiHarness ui;
        auto answerAgain = qScopeGuard([daemon] {
            ::kill(pid_t(daemon), SIGCONT);
            setKeyringLocked(false);
        });
        const UiHarness::Options options{.windowSize = QSize(420, 760), .platformStores = true};
        if (locked) {
            // What an earlier run left, then the keyring's own time-out locks it.
            QVERIFY(ui.start(options));
            QVERIFY(ui.signIn());
            QVERIFY(setKeyringLocked(true));
            QVERIFY(ui.restart(options));
        } else {
            QVERIFY(ui.start(options)); // the store's first answers in this run
            QVERIFY(ui.signIn());
            QVERIFY(::kill(pid_t(daemon), SIGSTOP) == 0);
            // A silence that outlasts the limit.
            QVERIFY(ui.restart({.windowSize = options.windowSize, .platformStores = true, .secretServiceLimit = 1500ms}));
        }
        QVERIFY(ui.find("startupRetry"));
        QVERIFY(!ui.isShown("loginScreen"));
        QVERIFY(!ui.app().account()->loaded());
        QCOMPARE(ui.read("startupNoAnswer", "visible").toBool(), true);

        answerAgain.dismiss();
        if (locked) QVERIFY(setKeyringLocked(false));
        else ::kill(pid_t(daemon), SIGCONT);
        Timings patient = Timings::current();
        patient.secretServiceTimeout = std::chrono::milliseconds(uiPatienceMs); // it answers now, however busy
        Timings::set(patient);
        QVERIFY(ui.click("startupRetry"));
        QVERIFY(ui.find("connectScreen"));
        QVERIFY(ui.app().account()->signedIn());
        QVERIFY(!ui.gateViews().contains(AuthGate::View::Login));
    }
};

QTEST_MAIN(TestSignOutUi)
#include "test_sign_out_ui.moc"
