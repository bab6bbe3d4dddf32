// A trial account on the connect screen: its banners, the way to the web cabinet, and the
// subscription page with a promo code redeemed, through the real window.
#include "ui_harness.h"

#include "core_control.h"

#include "app/naveth_app.h"
#include "widgets/overlay_registry.h"

#include <QTest>

namespace {

QString text(UiHarness &ui, const char *name)
{
    return ui.read(QString::fromLatin1(name), "text").toString();
}

} // namespace

class TestSubscriptionUi : public QObject {
    Q_OBJECT
private slots:
    void trialBannersAndTheSubscriptionPage()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 820), .themeMode = "light"}));
        QVERIFY(ui.signIn(QStringLiteral("trial@naveth.test"), QStringLiteral("trial-password")));
        QVERIFY(ui.find("connectScreen"));

        // The banners stack under the header as the account and the back end give them.
        QVERIFY(ui.find("trialStrip"));
        QTRY_VERIFY(text(ui, "trialStripTitle").startsWith("Trial: "));
        QVERIFY(ui.find("subscriptionStrip"));
        QVERIFY(text(ui, "subscriptionStripTitle").startsWith("Subscription ends in "));
        QVERIFY(ui.find("announcementStrip"));
        QCOMPARE(text(ui, "announcementTitle"), QString("Planned maintenance"));
        QVERIFY(ui.find("updateStrip"));
        QCOMPARE(text(ui, "updateTitle"), QString("Version v0.1.31 available"));
        // Announcement, trial, subscription and update banners, in this order.
        const QQuickItem *announcement = ui.find("announcementBanner");
        const QQuickItem *trial = ui.find("trialBanner");
        const QQuickItem *subscription = ui.find("subscriptionBanner");
        const QQuickItem *update = ui.find("updateBanner");
        QTRY_VERIFY(announcement->y() < trial->y() && trial->y() < subscription->y() &&
                    subscription->y() < update->y());
        QVERIFY(!ui.screenshot("01-connect-banners").isEmpty());

        // "Pay" goes to the web cabinet with a one-time address.
        QVERIFY(ui.click("trialPay"));
        QTRY_COMPARE(ui.browser().opened.size(), 1);
        QCOMPARE(ui.browser().opened.first().path(), QString("/app/subscription"));

        // The account tab pushes the page by its file name.
        ui.app().overlays()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/SubscriptionScreen.qml")));
        QVERIFY(ui.find("subscriptionScreen"));
        QVERIFY(ui.find("subscriptionStatusCard"));
        QCOMPARE(text(ui, "subscriptionStatusText"), QString("TRIAL"));
        QVERIFY(ui.isShown("subscriptionInviteCard"));
        QVERIFY(!ui.screenshot("02-subscription-trial").isEmpty());

        // A promo code turns the trial into a paid plan; the page reloads and shows it.
        ui.type(ui.find("redeem-promo-code"), "WELCOME30");
        QVERIFY(ui.click("promoCardApply"));
        QTRY_COMPARE(text(ui, "subscriptionPlanCode"), QString("PROMO"));
        QCOMPARE(text(ui, "subscriptionStatusText"), QString("ACTIVE"));
        QVERIFY(!ui.screenshot("03-subscription-after-promo").isEmpty());

        // Back on the connect screen the trial banner is gone.
        QVERIFY(ui.click("subscriptionBack"));
        QVERIFY(ui.find("connectScreen"));
        QTRY_VERIFY(!ui.isShown("trialStrip"));
    }

    // A paying account whose payments cannot be fetched: the card says so and offers Retry, and the
    // invite-code card, meant for before the first payment, stays away until the payments are known.
    void paymentsThatCouldNotBeFetched()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 820)}));
        QVERIFY(ui.signIn());
        DevFault down;
        down.status = 503;
        down.times = -1;
        ui.backend()->setFault("GET /v1/me/billing/payments", down);
        ui.app().overlays()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/SubscriptionScreen.qml")));
        QVERIFY(ui.find("subscriptionScreen"));
        QVERIFY(ui.find("paymentsError"));
        QCOMPARE(text(ui, "paymentsError"), QString("Server error. Please try again in a moment."));
        QVERIFY(!ui.isShown("paymentsEmpty"));
        QVERIFY(!ui.isShown("subscriptionInviteCard"));
        QCOMPARE(text(ui, "paymentsRetry"), QString("Retry"));
        QVERIFY(!ui.screenshot("06-payments-failed").isEmpty());

        ui.backend()->clearFaults();
        const auto fetches = ui.backend()->requestsTo("GET /v1/me/billing/payments").size();
        QVERIFY(ui.click("paymentsRetry"));
        QVERIFY(ui.find("payment_0"));
        QCOMPARE(ui.backend()->requestsTo("GET /v1/me/billing/payments").size(), fetches + 1);
        QVERIFY(!ui.isShown("paymentsError"));
        QVERIFY(!ui.isShown("subscriptionInviteCard"));
    }

    void promoDialogOfALapsedAccount()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 820)}));
        ui.backend().state().accountByEmail(QStringLiteral("lapsed@naveth.test"))->subscriptions.clear();
        QVERIFY(ui.signIn(QStringLiteral("lapsed@naveth.test"), QStringLiteral("lapsed-password")));
        QVERIFY(ui.find("trialStrip"));
        QTRY_COMPARE(text(ui, "trialStripTitle"), QString("Access inactive"));
        QVERIFY(!ui.isShown("subscriptionStrip"));

        // A frame first, so that the strip's buttons stand where they are drawn.
        QVERIFY(!ui.screenshot("04-lapsed-banner").isEmpty());
        QVERIFY(ui.click("trialPromo"));
        QQuickItem *field = ui.find("promoDialogField");
        QVERIFY(field);
        ui.type(field, "NOPE");
        QVERIFY(ui.click("promoDialogApply"));
        QTRY_COMPARE(text(ui, "promoDialogError"), QString("Code not found."));
        QVERIFY(ui.isShown("promoDialogField")); // a refusal keeps the dialog open
        QVERIFY(!ui.screenshot("05-promo-dialog-refused").isEmpty());

        field->setProperty("text", QString());
        ui.type(field, "WELCOME30");
        QVERIFY(ui.click("promoDialogApply"));
        QTRY_VERIFY(!ui.isShown("promoDialogField"));
        QTRY_COMPARE(ui.read("messages", "currentText").toString(),
                     QString("Promo applied — 30 day(s) added."));
        // The refreshed account record is no longer lapsed.
        QTRY_VERIFY(!ui.isShown("trialStrip"));
    }
};

QTEST_MAIN(TestSubscriptionUi)
#include "test_subscription_ui.moc"
