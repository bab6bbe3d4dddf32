#include "fake_backend.h"
#include "task_wait.h"

#include "app/naveth_app.h"
#include "platform/app_lifecycle.h"
#include "platform/brightness.h"
#include "platform/host_resolver.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/user_verifier.h"
#include "platform/window_host.h"
#include "services/account/config_binder.h"
#include "services/http/user_agent.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The kinds of state object made on first read, by name, in the order they became the root's children.
QStringList firstReadObjects(const NavethApp &app)
{
    static const QStringList kinds{"ThemeProvider",        "LocaleProvider", "BrandProvider",
                                   "AccountProvider",      "PolicyProvider", "SupportProvider",
                                   "AnnouncementProvider", "UpdateProvider"};
    QStringList made;
    for (const QObject *child : app.children()) {
        const QString kind = QString::fromLatin1(child->metaObject()->className());
        if (kinds.contains(kind)) made << kind;
    }
    return made;
}

// One root against the in-process back end, with in-memory stores.
struct Root {
    QTemporaryDir data;
    Preferences prefs;
    MemorySecureStore secrets;
    FakeBrightness brightness;
    RecordingWindowHost windowHost;
    UnavailableUserVerifier verifier;
    AppLifecycle lifecycle;
    ScriptedHostResolver resolver;
    FakeBackend backend;
    int accountsMade = 0;
    std::unique_ptr<NavethApp> app;

    // `stored` fills the stores as an earlier run left them, before the root is made.
    explicit Root(NavethApp::Services services = {},
                  const std::function<void(Preferences &, MemorySecureStore &)> &stored = {})
    {
        if (stored) stored(prefs, secrets);
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        qputenv("LOCALAPPDATA", data.path().toLocal8Bit());
        Preferences::setInstance(&prefs);
        SecureStore::setInstance(&secrets);
        UserAgent::initFrom(QStringLiteral("0.1.30+test"));
        services.preferences = &prefs;
        services.secureStore = &secrets;
        services.lifecycle = &lifecycle;
        services.resolver = &resolver;
        services.verifier = &verifier;
        services.brightness = &brightness;
        services.windowHost = &windowHost;
        services.systemLanguages = {QStringLiteral("en-US")};
        const QString base = backend.baseUrl();
        services.makeAccount = [this, base](Preferences &preferences, QObject *owner) {
            ++accountsMade;
            return new AccountProvider(preferences, {}, owner, base);
        };
        app = std::make_unique<NavethApp>(std::move(services));
    }
    ~Root()
    {
        app.reset();
        // Requests still under way end against the live back end, so their tasks finish.
        QTest::qWait(50);
        Preferences::setInstance(nullptr);
        SecureStore::setInstance(nullptr);
    }

    bool signIn()
    {
        return QTest::qWaitFor([&] { return app->account()->loaded(); }, 5000) &&
               waitTask(app->account()->login("demo@naveth.test", "en", "demo-password"));
    }
};

} // namespace

class TestAppWiring : public QObject {
    Q_OBJECT
private slots:
    // The frame makes theme, locale, brand and account, in that order; the rest wait for their first
    // read, and no read makes a second object.
    void creationOrderAndLaziness()
    {
        Root root;
        NavethApp &app = *root.app;
        QCOMPARE(firstReadObjects(app), QStringList{});

        app.buildFrame();
        const QStringList frame{"ThemeProvider", "LocaleProvider", "BrandProvider", "AccountProvider"};
        QCOMPARE(firstReadObjects(app), frame);
        app.gate();
        app.buildFrame();
        QCOMPARE(firstReadObjects(app), frame);
        QCOMPARE(root.accountsMade, 1);

        SupportProvider *support = app.support();
        AnnouncementProvider *announcements = app.announcements();
        UpdateProvider *updates = app.updates();
        PolicyProvider *policy = app.policy();
        const QStringList all = frame + QStringList{"SupportProvider", "AnnouncementProvider",
                                                    "UpdateProvider", "PolicyProvider"};
        QCOMPARE(firstReadObjects(app), all);
        QCOMPARE(app.support(), support);
        QCOMPARE(app.announcements(), announcements);
        QCOMPARE(app.updates(), updates);
        QCOMPARE(app.policy(), policy);
        QCOMPARE(firstReadObjects(app).size(), 8);
        QCOMPARE(root.accountsMade, 1);
    }

    // Objects made while signed out learn of the sign-in and the sign-out from the account's own
    // notifications; the brand's accent recolours the frame.
    void followersHearEveryAccountNotification()
    {
        Root root;
        NavethApp &app = *root.app;
        app.buildFrame();
        SupportProvider *support = app.support();
        AnnouncementProvider *announcements = app.announcements();
        QCOMPARE(app.accent(), QColor(0x00, 0xE6, 0x76));

        root.backend.state().branding["brand"]["primary_color"] = "#3366FF";
        DevTicket ticket;
        ticket.id = "tkt_1";
        ticket.messages.append({"msg_1", "operator", "Hello", DevState::now(), false});
        ticket.messages.append({"msg_2", "operator", "Still there?", DevState::now(), false});
        root.backend.account("demo@naveth.test").tickets = {ticket};
        DevAnnouncement notice;
        notice.id = "ann_1";
        notice.style = "info";
        notice.texts.insert("en", {"Maintenance", "Tonight"});
        root.backend.state().announcements = {notice};

        QVERIFY(root.signIn());
        QTRY_COMPARE(support->unreadCount(), 2);
        QTRY_COMPARE(app.accent(), QColor(0x33, 0x66, 0xFF));
        QTRY_COMPARE(app.brand()->accent(), QColor(0x33, 0x66, 0xFF));
        QTRY_COMPARE(announcements->items().size(), 1);

        waitTask(app.account()->logout());
        QCOMPARE(support->unreadCount(), 0);
        QVERIFY(announcements->items().isEmpty());
        QTRY_COMPARE(app.accent(), QColor(0x00, 0xE6, 0x76));
        // They live on across the sign-out.
        QCOMPARE(app.support(), support);
        QCOMPARE(app.announcements(), announcements);
    }

    // The traffic-policy view was never opened: the split-tunnel rules held in memory still end with
    // the account, and the next connect does not carry them.
    void aSignOutEndsTheSplitTunnelRulesWithoutThePolicyObject()
    {
        NavethApp::Services services;
        services.binders = [] { return std::unique_ptr<QObject>(); };
        Root root(std::move(services));
        NavethApp &app = *root.app;
        app.buildFrame();
        app.gate();
        QVERIFY(root.signIn());
        SplitTunnelProvider *split = app.splitTunnel();
        waitTask(split->syncExcludedDomains({QStringLiteral("bank.example")}));
        QCOMPARE(split->excludedDomains(), QStringList{QStringLiteral("bank.example")});

        waitTask(app.account()->logout());
        QTRY_VERIFY(split->excludedDomains().isEmpty());
        QVERIFY(split->mirroredDomains().isEmpty());
        QVERIFY(!root.prefs.getStringList(QStringLiteral("split_excluded_domains")).value_or(QStringList{})
                     .contains(QStringLiteral("bank.example")));
    }

    // Every build with a session points the hook at a reporter with that session; after sign-out the
    // hook stays and sends nothing.
    void connectFailuresReachTheBackend()
    {
        NavethApp::Services services;
        // No binder: its automatic connect would fail against the absent core and report too.
        services.binders = [] { return std::unique_ptr<QObject>(); };
        Root root(std::move(services));
        NavethApp &app = *root.app;
        app.buildFrame();
        app.gate();
        QVERIFY(root.signIn());
        QVERIFY(bool(app.tunnel()->onConnectError));
        QList<nlohmann::ordered_json> &reports = root.backend.state().clientErrors;

        app.tunnel()->onConnectError("handshake failed", QString("198.51.100.7:443"), QString("edge.test"));
        QTRY_COMPARE(reports.size(), 1);
        QVERIFY(reports[0]["message"] == "handshake failed");
        QVERIFY(reports[0]["server_addr"] == "198.51.100.7:443");
        QVERIFY(reports[0]["sni"] == "edge.test");

        emit app.account()->changed(); // a new reporter, with the same session
        app.tunnel()->onConnectError("second", std::nullopt, std::nullopt);
        QTRY_COMPARE(reports.size(), 2);
        QVERIFY(reports[1]["message"] == "second");

        waitTask(app.account()->logout());
        QVERIFY(bool(app.tunnel()->onConnectError));
        app.tunnel()->onConnectError("after sign-out", std::nullopt, std::nullopt);
        QTest::qWait(50);
        QCOMPARE(reports.size(), 2);
    }

    // The binder exists while a session is shown: through a lock and its unlock the same one goes on
    // (the account must stay checked behind the lock screen), a new one after every sign-in, none
    // while signed out.
    void binderFollowsTheSession()
    {
        int made = 0;
        int alive = 0;
        NavethApp::Services services;
        services.binders = [&] {
            ++made;
            ++alive;
            auto binder = std::make_unique<QObject>();
            connect(binder.get(), &QObject::destroyed, [&] { --alive; });
            return binder;
        };
        Root root(std::move(services));
        NavethApp &app = *root.app;
        app.buildFrame();
        AuthGate *gate = app.gate();
        waitTask(app.lock()->load());
        QTRY_COMPARE(gate->view(), AuthGate::View::Login);
        QCOMPARE(made, 0);

        QVERIFY(root.signIn());
        QCOMPARE(gate->view(), AuthGate::View::Main);
        QCOMPARE(made, 1);
        QCOMPARE(alive, 1);
        emit app.account()->changed(); // still the main screen: the same binder
        QCOMPARE(made, 1);

        QVERIFY(waitTask(app.lock()->setPin("2580")));
        app.lock()->lockNow();
        QCOMPARE(gate->view(), AuthGate::View::PinLock);
        QCOMPARE(made, 1);
        QCOMPARE(alive, 1);
        QVERIFY(gate->binder());

        QVERIFY(waitTask(app.lock()->tryUnlockWithPin("2580")));
        QCOMPARE(gate->view(), AuthGate::View::Main);
        QCOMPARE(made, 1);
        QCOMPARE(alive, 1);

        app.lock()->lockNow();
        waitTask(app.account()->logout()); // signed out behind the lock
        QCOMPARE(gate->view(), AuthGate::View::Login);
        QCOMPARE(alive, 0);
        QVERIFY(!gate->binder());
        QVERIFY(app.lock()->locked()); // the lock stays for the next account

        QVERIFY(root.signIn());
        QCOMPARE(gate->view(), AuthGate::View::PinLock);
        QCOMPARE(made, 2);
        QCOMPARE(alive, 1);
    }

    // A run that signed out without finishing (a store that refused a removal, a keyring that took a
    // late write) left its servers behind. The next start without a session drops them from memory
    // and both stores, but only when secure storage answered: one that could not be read may still
    // hold that run's session.
    void aStartWithoutSessionDropsASignedOutRunsServers_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("store answered") << true;
        QTest::newRow("store unreadable") << false;
    }
    void aStartWithoutSessionDropsASignedOutRunsServers()
    {
        QFETCH(bool, answered);
        const QString server = QStringLiteral("left.example:443");
        const QStringList preferenceKeys{"managed_config_keys", "active_config_index", "favorite_configs",
                                         "naveth.account.me_cache", "naveth.account.location_selection"};
        Root root({}, [&](Preferences &prefs, MemorySecureStore &secrets) {
            secrets.setValue(QStringLiteral("saved_configs"),
                             QStringLiteral(R"([{"server":"%1","user_id":"u-left","psk":"p-left"}])").arg(server));
            prefs.setStringList(QStringLiteral("managed_config_keys"), {server});
            prefs.setInt(QStringLiteral("active_config_index"), 0);
            prefs.setStringList(QStringLiteral("favorite_configs"), {server});
            prefs.setString(QStringLiteral("naveth.account.me_cache"), QStringLiteral(R"({"account_id":"a-1"})"));
            prefs.setString(QStringLiteral("naveth.account.location_selection"), QStringLiteral(R"({"country":"de"})"));
            secrets.failReads = !answered;
        });
        NavethApp &app = *root.app;
        app.buildFrame();
        QTRY_VERIFY_WITH_TIMEOUT(app.account()->loaded(), 30000);
        QVERIFY(!app.account()->signedIn());
        QStringList left;
        for (const QString &key : preferenceKeys)
            if (root.prefs.contains(key)) left << key;
        if (root.secrets.contains(QStringLiteral("saved_configs"))) left << QStringLiteral("saved_configs");
        if (answered) {
            QCOMPARE(left, QStringList());
            QVERIFY(app.tunnel()->configs().isEmpty());
        } else {
            QCOMPARE(left, preferenceKeys + QStringList{"saved_configs"});
        }
    }

    // A sign-out an earlier run did not finish: the start drops the stored session unused, and the
    // account's servers never reach the tunnel, not even for the moment before the account loads.
    void aStartAfterAnUnfinishedSignOutLoadsNothingOfTheAccount()
    {
        const QString server = QStringLiteral("left.example:443");
        Root root({}, [&](Preferences &prefs, MemorySecureStore &secrets) {
            secrets.setValue(QStringLiteral("saved_configs"),
                             QStringLiteral(R"([{"server":"%1","user_id":"u-left","psk":"p-left"}])").arg(server));
            secrets.setValue(QStringLiteral("naveth.account.access_token"), QStringLiteral("access-left"));
            secrets.setValue(QStringLiteral("naveth.account.refresh_token"), QStringLiteral("refresh-left"));
            prefs.setBool(QStringLiteral("naveth.account.sign_out_pending"), true);
        });
        NavethApp &app = *root.app;
        QVERIFY(app.tunnel()->configs().isEmpty()); // the tunnel's load has run by now
        bool everLoaded = false;
        QObject::connect(app.tunnel(), &TunnelProvider::changed, app.tunnel(),
                         [&] { everLoaded = everLoaded || !app.tunnel()->configs().isEmpty(); });
        app.buildFrame();
        QTRY_VERIFY_WITH_TIMEOUT(app.account()->loaded(), 30000);
        QVERIFY(!app.account()->signedIn());
        QVERIFY(!everLoaded);
        QVERIFY(app.tunnel()->configs().isEmpty());
        QVERIFY(!root.secrets.contains(QStringLiteral("saved_configs")));
        QVERIFY(!root.secrets.contains(QStringLiteral("naveth.account.refresh_token")));
        QVERIFY(!root.prefs.contains(QStringLiteral("naveth.account.sign_out_pending")));
        QVERIFY(!app.account()->signOutUnfinished());
    }

    // Without a factory of its own the gate puts up the real binder.
    void defaultBinderIsTheConfigBinder()
    {
        Root root;
        NavethApp &app = *root.app;
        app.buildFrame();
        waitTask(app.lock()->load());
        AuthGate *gate = app.gate();
        QVERIFY(root.signIn());
        QCOMPARE(gate->view(), AuthGate::View::Main);
        QVERIFY(qobject_cast<AccountConfigBinder *>(gate->binder()));
    }
};

QTEST_MAIN(TestAppWiring)
#include "test_app_wiring.moc"
