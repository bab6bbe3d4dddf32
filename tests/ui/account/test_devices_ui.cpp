// The devices, sessions and referral pages in the real window against the in-process back end: each
// page is pushed, shows what the account has, and its dialog and buttons reach the view-model.
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "widgets/overlay_registry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

namespace {

QString text(UiHarness &ui, const char *name)
{
    return ui.read(QString::fromLatin1(name), "text").toString();
}

void push(const char *file)
{
    OverlayRegistry::current()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/") + QLatin1String(file)), {});
}

// The page stack takes no clicks while a page slides in or out.
bool settled(UiHarness &ui)
{
    return ui.settle();
}

} // namespace

class TestDevicesUi : public QObject {
    Q_OBJECT
private slots:
    void devicesSessionsAndReferral()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));

        // Devices: the demo laptop; a removal asked and cancelled removes nothing.
        push("DevicesScreen.qml");
        QVERIFY(ui.find("devicesScreen"));
        QVERIFY(settled(ui));
        QVERIFY(ui.find("deviceRow0"));
        QCOMPARE(text(ui, "deviceTitle0"), QString("Windows"));
        QCOMPARE(text(ui, "deviceLastSeen0"), QString("1d ago"));
        QVERIFY(ui.click("deviceRemove0"));
        QVERIFY(ui.find("dialogCancel"));
        QVERIFY(ui.waitForTransitions()); // the dialog's opening transition
        QVERIFY(!ui.screenshot("01-devices-remove-dialog").isEmpty());
        QVERIFY(ui.click("dialogCancel"));
        QTRY_VERIFY(!ui.isShown("dialogCancel"));
        QCOMPARE(ui.backend()->requestsTo("DELETE /v1/me/devices/{id}").size(), 0);
        QVERIFY(ui.click("devicesBack"));
        QTRY_VERIFY(!ui.isShown("devicesScreen"));
        QVERIFY(settled(ui));

        // Sessions: this device's own session is listed.
        push("SessionsScreen.qml");
        QVERIFY(ui.find("sessionRow0"));
        QVERIFY(settled(ui));
        QVERIFY(ui.find("sessionAddByQr"));
        QVERIFY(!ui.screenshot("02-sessions").isEmpty());
        QVERIFY(ui.click("sessionsBack"));
        QTRY_VERIFY(!ui.isShown("sessionsScreen"));
        QVERIFY(settled(ui));

        // Two friends joined: one pays, one has not yet and left no e-mail.
        DevState &state = ui.backend().state();
        const QString demoId = ui.backend().account("demo@naveth.test").id;
        DevAccount &paying = state.createAccount();
        paying.email = "friend@naveth.test";
        paying.plan = "pro";
        paying.referredBy = demoId;
        DevAccount &anonymous = state.createAccount();
        anonymous.accountNumber.clear();
        anonymous.referredBy = demoId;

        // The invite chip opens the referral page; a failed load offers Retry, which brings the
        // link, its QR code and the copy buttons.
        DevFault down;
        down.status = 503;
        ui.backend()->setFault("GET /v1/me/referrals", down);
        QVERIFY(ui.click("inviteChip"));
        QVERIFY(ui.find("referralScreen"));
        QVERIFY(settled(ui));
        QVERIFY(ui.find("referralRetry"));
        QVERIFY(!ui.screenshot("03-referral-error").isEmpty());
        QVERIFY(ui.click("referralRetry"));
        QVERIFY(ui.find("referralLink"));
        const QString link = ui.app().account()->webOrigin() + "/app/en/sign-up?ref=DEMOFRIEND";
        QTRY_COMPARE(text(ui, "referralLink"), link);
        QCOMPARE(ui.read("referralQr", "text").toString(), link);
        QVERIFY(ui.isShown("referralQr"));
        QVERIFY(!ui.isShown("referralQrTooLong"));
        QVERIFY(ui.click("referralCopyCode"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("DEMOFRIEND"));
        QVERIFY(!ui.screenshot("04-referral").isEmpty());

        // A code that makes the link too long for a QR code: the link alone, and why.
        DevAccount &demo = ui.backend().account("demo@naveth.test");
        demo.referralCode = QString(900000, u'R');
        QMetaObject::invokeMethod(ui.find("referralScreen")->findChild<QObject *>("referralScreenModel"), "reload");
        QVERIFY(ui.find("referralQrTooLong"));
        QVERIFY(!ui.isShown("referralQr"));
        QCOMPARE(text(ui, "referralQrTooLong"), QString("This link is too long for a QR code. Copy it and send it instead."));
        QVERIFY(!ui.screenshot("04-referral-too-long").isEmpty());
        // The code's button leaves "Copy link" its half of the row.
        QVERIFY(ui.find("referralCopyLink")->width() >= ui.find("referralCopyCode")->width() - 1);
        QVERIFY(ui.click("referralCopyLink"));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 ui.app().account()->webOrigin() + "/app/en/sign-up?ref=" + demo.referralCode);
        demo.referralCode = "DEMOFRIEND";
        QMetaObject::invokeMethod(ui.find("referralScreen")->findChild<QObject *>("referralScreenModel"), "reload");
        QVERIFY(ui.find("referralQr"));
        QVERIFY(!ui.isShown("referralQrTooLong"));

        QVERIFY(ui.click("referralStatsButton"));
        QVERIFY(ui.find("referralStatsScreen"));
        QVERIFY(ui.find("statInvited"));
        QTRY_COMPARE(text(ui, "statInvited"), QString("2"));
        QCOMPARE(text(ui, "statPending"), QString("1"));
        QCOMPARE(text(ui, "statGranted"), QString("1"));
        QCOMPARE(text(ui, "invitedTitle0"), QString("friend@naveth.test"));
        QCOMPARE(text(ui, "invitedTitle1"), QString("Anonymous user"));
        QVERIFY(ui.find("invitedReward0"));
        QVERIFY(!ui.isShown("referralEmpty"));
        QVERIFY(!ui.screenshot("05-referral-stats").isEmpty());
    }
};

QTEST_MAIN(TestDevicesUi)
#include "test_devices_ui.moc"
