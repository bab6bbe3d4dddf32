// A back end that misbehaves, through the real window: a sign-in that never answers, and failing or
// malformed replies to the screens' requests. The window answers, shows an error state, and keeps
// what is stored.
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "platform/timings.h"
#include "services/account/account_provider.h"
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
    return QTest::qWaitFor([&] { return !ui.read("pageStack", "busy").toBool(); });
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

        QTRY_VERIFY_WITH_TIMEOUT(!text(ui, "login-error-text").isEmpty(), 8000);
        QVERIFY2(clock.elapsed() < 1500 + 4000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!ui.read("login-submit", "busy").toBool());
        QVERIFY(!ui.app().account()->signedIn());
        QVERIFY(!ui.screenshot("sign-in-never-answers").isEmpty());

        // Once the back end answers again the same button signs in.
        ui.backend()->clearFaults();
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
        for (const char *kind : {"500", "malformed"}) {
            QTest::addRow("devices, %s", kind)
                << "GET /v1/me/devices" << kind << "DevicesScreen.qml" << "deviceError" << "";
            QTest::addRow("referral, %s", kind)
                << "GET /v1/me/referrals" << kind << "ReferralScreen.qml" << "referralError" << "";
            QTest::addRow("support tickets, %s", kind) << "GET /v1/support/tickets" << kind
                                                       << "SupportTicketsScreen.qml" << "ticketsState"
                                                       << "ticketsLoading";
        }
    }
    void failingRepliesShowAnErrorState()
    {
        QFETCH(QString, route);
        QFETCH(QString, kind);
        QFETCH(QString, page);
        QFETCH(QString, errorItem);
        QFETCH(QString, loadingItem);
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        const std::optional<Session> session = ui.app().account()->session();

        DevFault fault;
        if (kind == QLatin1String("500"))
            fault.status = 500;
        else
            fault.malformed = true;
        fault.times = -1;
        ui.backend()->setFault(route, fault);
        OverlayRegistry::current()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/") + page), {});
        QVERIFY(settled(ui));
        QVERIFY2(ui.find(errorItem, 8000), qPrintable(errorItem));
        if (errorItem == QLatin1String("ticketsState"))
            QTRY_COMPARE(ui.read(errorItem, "iconName").toString(), QString("error_outline"));
        if (!loadingItem.isEmpty()) QVERIFY(!ui.isShown(loadingItem));
        const QString shot = QString::fromUtf8(QTest::currentDataTag()).replace(", ", "-").replace(u' ', u'-');
        QVERIFY(!ui.screenshot(shot).isEmpty());

        // Nothing stored is lost: the same session, and the window stays signed in.
        QVERIFY(ui.app().account()->signedIn());
        QCOMPARE(ui.app().account()->session(), session);
        QVERIFY(!ui.isShown("loginScreen"));
    }
};

QTEST_MAIN(TestFaultsUi)
#include "test_faults_ui.moc"
