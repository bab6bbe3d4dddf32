// A back end that misbehaves, through the real window: a sign-in that never answers, and failing or
// malformed replies to the screens' requests. The window answers, shows an error state, and keeps
// what is stored.
#include "ui_harness.h"

#include "task_wait.h"

#include "app/naveth_app.h"
#include "platform/app_lifecycle.h"
#include "platform/timings.h"
#include "services/account/account_keys.h"
#include "services/account/account_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "widgets/overlay_registry.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

using namespace std::chrono_literals;

namespace {

QString text(UiHarness &ui, const QString &objectName)
{
    return ui.read(objectName, "text").toString();
}

bool settled(UiHarness &ui)
{
    return ui.settle();
}

DevFault faultOfKind(const QString &kind)
{
    DevFault fault;
    if (kind == QLatin1String("500"))
        fault.status = 500;
    else
        fault.malformed = true;
    fault.times = -1;
    return fault;
}

// Every stored preference and the account's secrets, each as text, to compare before and after.
QMap<QString, QString> storedState(UiHarness &ui)
{
    QMap<QString, QString> state;
    Preferences &prefs = ui.preferences();
    const std::function<QString(const QString &)> readers[] = {
        [&](const QString &key) { return prefs.getString(key).value_or(QString()); },
        [&](const QString &key) { return prefs.getStringList(key).value_or(QStringList()).join(u'\n'); },
        [&](const QString &key) { return QString::number(prefs.getInt(key).value_or(0)); },
        [&](const QString &key) { return QString::number(prefs.getDouble(key).value_or(0), 'g', 17); },
        [&](const QString &key) { return QString(prefs.getBool(key).value_or(false) ? "true" : "false"); },
    };
    for (const QString &key : prefs.keys()) {
        QString value = QStringLiteral("<unreadable>");
        for (const auto &read : readers) {
            try {
                value = read(key);
                break;
            } catch (const PreferencesTypeError &) {
            }
        }
        state.insert(key, value);
    }
    for (const QString &key : {account_keys::accessToken, account_keys::refreshToken,
                               account_keys::accessExpiresAt, account_keys::configCache})
        state.insert(QStringLiteral("secure:") + key,
                     waitTask(SecureStore::instance().read(key)).value_or(QStringLiteral("<none>")));
    return state;
}

// The stored entries that were changed or removed, with both values; "" when none was. Entries
// added meanwhile do not count (a view opened for the first time stores its own), nor the stamp of
// the last update check, which a failed check moves as well.
QString storedLosses(const QMap<QString, QString> &before, const QMap<QString, QString> &after)
{
    QStringList losses;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key() == QLatin1String("update_last_check_ms")) continue;
        if (after.value(it.key(), "<none>") != it.value())
            losses.append(it.key() + ": " + it.value() + " -> " + after.value(it.key(), "<none>"));
    }
    return losses.join(u'\n');
}

// Lets the requests that a sign-in or a resume starts finish.
void letRequestsSettle(UiHarness &ui)
{
    qsizetype seen = -1;
    while (seen != ui.backend()->requests().size()) {
        seen = ui.backend()->requests().size();
        QTest::qWait(400);
    }
}

} // namespace

class TestFaultsUi : public QObject {
    Q_OBJECT
private slots:
    void signInThatNeverAnswers()
    {
        Timings t;
        t.httpHeadTimeout = 1500ms;
        Timings::set(t);
        const auto restore = qScopeGuard([] { Timings::reset(); });
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        DevFault never;
        never.headDelayMs = 600000;
        never.times = -1;
        ui.backend()->setFault("POST /v1/auth/login", never);

        ui.type(ui.find("login-email"), "demo@naveth.test");
        ui.type(ui.find("login-password"), "demo-password");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(ui.click("login-submit"));
        QTRY_COMPARE(ui.backend()->requestsTo("POST /v1/auth/login").size(), 1);
        // While the request waits the window takes input.
        ui.type(ui.find("login-email"), " ");
        QCOMPARE(text(ui, "login-email"), QString("demo@naveth.test "));

        QTRY_VERIFY(!text(ui, "login-error-text").isEmpty());
        QVERIFY2(clock.elapsed() < 1500 + 4000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!ui.read("login-submit", "busy").toBool());
        QVERIFY(!ui.app().account()->signedIn());
        QVERIFY(!ui.screenshot("sign-in-never-answers").isEmpty());

        // Once the back end answers again the same button signs in.
        ui.backend()->clearFaults();
        QVERIFY(ui.click("login-submit"));
        QVERIFY(ui.find("mainScreen"));
    }

    // The head at once, then a byte a tenth of a second for ever: the whole-request limit ends it
    // with the network error text.
    void signInThatTricklesForEver()
    {
        Timings t;
        t.wholeRequestTimeout = 1500ms;
        Timings::set(t);
        const auto restore = qScopeGuard([] { Timings::reset(); });
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        DevFault trickle;
        trickle.trickleMs = 100;
        ui.backend()->setFault("POST /v1/auth/login", trickle);

        ui.type(ui.find("login-email"), "demo@naveth.test");
        ui.type(ui.find("login-password"), "demo-password");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(ui.click("login-submit"));
        QTRY_VERIFY(!text(ui, "login-error-text").isEmpty());
        QVERIFY2(clock.elapsed() < 1500 + 4000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(text(ui, "login-error-text"), QString("Can't reach the server. Check your connection."));
        QVERIFY(!ui.read("login-submit", "busy").toBool());

        QVERIFY(ui.click("login-submit"));
        QVERIFY(ui.find("mainScreen"));
    }

    void failingRepliesShowAnErrorState_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("kind"); // "500" or "malformed"
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("errorItem");
        QTest::addColumn<QString>("loadingItem");
        QTest::addColumn<QString>("retryItem"); // "" where the page is only pulled to fetch again
        for (const char *kind : {"500", "malformed"}) {
            QTest::addRow("devices, %s", kind)
                << "GET /v1/me/devices" << kind << "DevicesScreen.qml" << "deviceError" << "" << "";
            QTest::addRow("referral, %s", kind) << "GET /v1/me/referrals" << kind << "ReferralScreen.qml"
                                                << "referralError" << "" << "referralRetry";
            QTest::addRow("support tickets, %s", kind) << "GET /v1/support/tickets" << kind
                                                       << "SupportTicketsScreen.qml" << "ticketsState"
                                                       << "ticketsLoading" << "";
            QTest::addRow("usage, %s", kind) << "GET /v1/me/usage" << kind << "StatsScreen.qml"
                                             << "statsError" << "statsLoading" << "statsRetry";
            QTest::addRow("usage by server, %s", kind) << "GET /v1/me/usage/by-node" << kind
                                                       << "StatsScreen.qml" << "statsError"
                                                       << "statsLoading" << "statsRetry";
            QTest::addRow("sessions, %s", kind) << "GET /v1/me/sessions" << kind << "SessionsScreen.qml"
                                                << "sessionError" << "sessionLoading" << "";
            QTest::addRow("payments, %s", kind) << "GET /v1/me/billing/payments" << kind
                                                << "SubscriptionScreen.qml" << "paymentsError"
                                                << "subscriptionLoading" << "paymentsRetry";
        }
    }
    void failingRepliesShowAnErrorState()
    {
        QFETCH(QString, route);
        QFETCH(QString, kind);
        QFETCH(QString, page);
        QFETCH(QString, errorItem);
        QFETCH(QString, loadingItem);
        QFETCH(QString, retryItem);
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        letRequestsSettle(ui);
        const std::optional<Session> session = ui.app().account()->session();
        const QMap<QString, QString> stored = storedState(ui);

        ui.backend()->setFault(route, faultOfKind(kind));
        OverlayRegistry::current()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/") + page), {});
        QVERIFY(settled(ui));
        QVERIFY2(ui.find(errorItem), qPrintable(errorItem));
        if (errorItem == QLatin1String("ticketsState"))
            QTRY_COMPARE(ui.read(errorItem, "iconName").toString(), QString("error_outline"));
        if (!loadingItem.isEmpty()) QVERIFY(!ui.isShown(loadingItem));
        const QString shot = QString::fromUtf8(QTest::currentDataTag()).replace(", ", "-").replace(u' ', u'-');
        QVERIFY(!ui.screenshot(shot).isEmpty());

        // Nothing stored is lost: the same session, and the window stays signed in.
        QVERIFY(ui.app().account()->signedIn());
        QCOMPARE(ui.app().account()->session(), session);
        QVERIFY(!ui.isShown("loginScreen"));
        QCOMPARE(storedLosses(stored, storedState(ui)), QString());

        // Once the back end answers again the page's own retry loads it.
        if (!retryItem.isEmpty()) {
            ui.backend()->clearFaults();
            QVERIFY(ui.click(retryItem));
            QTRY_VERIFY(!ui.isShown(errorItem));
        }
    }

    // The main tabs' requests failing: the configuration and the connect tab's banners' data (account
    // record, subscription, branding, announcements, unread count, update notice) at a resume, the
    // configuration already at sign-in, the location tree (fetched when the account loads, so failing
    // from the start) and the traffic-policy preference. No spinner stays, what the tab showed stays,
    // and nothing stored changes.
    void failingTabRequests_data()
    {
        QTest::addColumn<QStringList>("routes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("when"); // "start", "sign-in" or "resume": from when the routes fail
        QTest::addColumn<QString>("tab");  // "connect", "locations" or "policies"
        const QStringList connectRoutes{"GET /v1/me/config",
                                        "GET /v1/me",
                                        "GET /v1/me/billing/subscription",
                                        "GET /v1/me/branding",
                                        "GET /v1/me/announcements",
                                        "GET /v1/support/unread-count",
                                        "GET /v1/public/updates/{platform}"};
        for (const char *kind : {"500", "malformed"}) {
            QTest::addRow("connect, resume, %s", kind) << connectRoutes << kind << "resume" << "connect";
            QTest::addRow("connect, configuration at sign-in, %s", kind)
                << QStringList{"GET /v1/me/config"} << kind << "sign-in" << "connect";
            QTest::addRow("routes, locations, %s", kind)
                << QStringList{"GET /v1/locations"} << kind << "start" << "locations";
            QTest::addRow("routes, policies, %s", kind)
                << QStringList{"GET /v1/me/policy"} << kind << "sign-in" << "policies";
        }
    }
    void failingTabRequests()
    {
        QFETCH(QStringList, routes);
        QFETCH(QString, kind);
        QFETCH(QString, when);
        QFETCH(QString, tab);
        Timings t;
        t.updateCheckMinInterval = 0ms; // every resume asks for the update notice
        Timings::set(t);
        const auto restore = qScopeGuard([] { Timings::reset(); });
        UiHarness ui;
        const auto failRoutes = [&] {
            for (const QString &route : routes)
                ui.backend()->setFault(route, faultOfKind(kind));
        };
        // A personal rule kept by the account, which the policy view must not lose.
        DevAccount &demo = ui.backend().account(QStringLiteral("demo@naveth.test"));
        demo.policy["overlay"] = nlohmann::ordered_json::array(
            {{{"type", "domain_suffix"}, {"value", "example.org"}, {"action", "bypass"}}});
        if (when == QLatin1String("start")) failRoutes();
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        if (when == QLatin1String("sign-in")) failRoutes();
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        letRequestsSettle(ui);
        const std::optional<Session> session = ui.app().account()->session();
        const QList<TunnelConfig> configs = ui.app().tunnel()->configs();
        const QString location = text(ui, "locationChipLabel");
        const QMap<QString, QString> stored = storedState(ui);

        if (when == QLatin1String("resume")) {
            QVERIFY(!configs.isEmpty());
            ui.backend()->clearRequests();
            failRoutes();
            ui.lifecycle().notify(AppLifecycleState::paused);
            ui.lifecycle().notify(AppLifecycleState::resumed);
            for (const QString &route : routes)
                QTRY_VERIFY2(!ui.backend()->requestsTo(route).isEmpty(), qPrintable(route));
            letRequestsSettle(ui);
        }
        if (tab == QLatin1String("connect")) {
            QVERIFY(ui.find("powerButton"));
            QCOMPARE(ui.read("stateLine", "text").toString(), QString("Not connected"));
            QCOMPARE(ui.app().tunnel()->configs().size(), configs.size());
            QCOMPARE(text(ui, "locationChipLabel"), location);
            if (!configs.isEmpty()) QVERIFY(ui.isShown("trustCard"));
        } else {
            QVERIFY(ui.click("barItem1"));
            QVERIFY(ui.find("locationsView"));
            if (tab == QLatin1String("locations")) {
                QVERIFY(ui.find("locationsFailed"));
                QVERIFY(!ui.isShown("locationsLoading"));
            } else {
                QVERIFY(ui.click("routesSegments_1"));
                QVERIFY(ui.find("policiesView"));
                QTRY_VERIFY(!ui.backend()->requestsTo("GET /v1/me/policy").isEmpty());
                // The rule comes from the configuration document the account holds.
                QVERIFY(ui.find("domain_example.org"));
            }
        }
        const QString shot = QString::fromUtf8(QTest::currentDataTag()).replace(", ", "-").replace(u' ', u'-');
        QVERIFY(!ui.screenshot(shot).isEmpty());

        QVERIFY(ui.app().account()->signedIn());
        QCOMPARE(ui.app().account()->session(), session);
        QVERIFY(!ui.isShown("loginScreen"));
        QCOMPARE(storedLosses(stored, storedState(ui)), QString());
        QCOMPARE(demo.policy["overlay"].size(), std::size_t(1));

        // Once the back end answers again the tab recovers: a retry, or the next resume.
        ui.backend()->clearFaults();
        if (tab == QLatin1String("locations")) {
            QVERIFY(ui.click("locationsRetry"));
            QVERIFY(ui.find("country_de"));
        } else if (tab == QLatin1String("connect") && configs.isEmpty()) {
            ui.lifecycle().notify(AppLifecycleState::paused);
            ui.lifecycle().notify(AppLifecycleState::resumed);
            QTRY_VERIFY(!ui.app().tunnel()->configs().isEmpty());
        }
    }
};

QTEST_MAIN(TestFaultsUi)
#include "test_faults_ui.moc"
