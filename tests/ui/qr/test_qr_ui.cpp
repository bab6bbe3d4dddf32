// The QR pages through the real window against the in-process back end: signing this device in
// from the sign-in screen's QR cell, and approving another device's sign-in from the connect screen
// on a host without a camera.
#include "ui_harness.h"

#include "task_wait.h"

#include "app/naveth_app.h"
#include "platform/timings.h"
#include "screens/qr/qr_scan.h"
#include "screens/qr/qr_scanner_screen_model.h"
#include "widgets/overlay_registry.h"

#include <QTest>

namespace {

QString text(UiHarness &ui, const char *name)
{
    return ui.read(QString::fromLatin1(name), "text").toString();
}

} // namespace

class TestQrUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Timings fast;
        fast.qrLoginPoll = std::chrono::milliseconds(100);
        Timings::set(fast);
    }

    void signInByQrFromTheSignInScreen()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.click("login-method-qr"));
        QVERIFY(ui.find("qrLoginDisplayScreen"));
        QVERIFY(ui.find("qrLoginCode"));
        QVERIFY(text(ui, "qrLoginCountdown").startsWith("Expires in 1"));
        const QString uri = ui.read("qrLoginCode", "text").toString();
        const auto nonce = parseQrLoginNonce(uri);
        QVERIFY(nonce && ui.backend().state().qrLogins.contains(*nonce));
        QVERIFY(!ui.screenshot("qr-sign-in-waiting").isEmpty());

        // Another device approves: the page closes and the main screen shows.
        ui.backend().state().qrLogins[*nonce].approvedAccountId = ui.backend().account("demo@naveth.test").id;
        QVERIFY(ui.find("mainScreen"));
        QTRY_COMPARE(ui.read("pageStack", "depth").toInt(), 1);
        QVERIFY(ui.app().account()->signedIn());
    }

    void approveFromTheConnectScreenWithoutACamera()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        ui.settle();
        QVERIFY(ui.click("scanQrButton"));
        QVERIFY(ui.find("qrScannerScreen"));
        QVERIFY(ui.find("qrScannerNoCamera"));
        QCOMPARE(text(ui, "qrScannerHint"), QString("Point camera at a Naveth QR code"));
        QVERIFY(!ui.screenshot("qr-scanner-no-camera").isEmpty());

        // A detection report as the camera would give it.
        auto &logins = ui.backend().state().qrLogins;
        logins.insert("n-ui", {"n-ui", QDateTime::currentDateTimeUtc().addSecs(60)});
        auto *scanner = ui.find("qrScannerScreen")->findChild<QrScannerScreenModel *>("qrScannerModel");
        QVERIFY(scanner);
        QVERIFY(scanner->offer({"https://example.com/", qrLoginUri("n-ui")}));
        QVERIFY(ui.find("qrApproveConfirmScreen"));
        ui.settle();
        QVERIFY(!ui.screenshot("qr-approve").isEmpty());

        // No app lock: the warning, then the approval.
        QVERIFY(ui.click("qrApproveConfirm"));
        QVERIFY(ui.find("dialogConfirm"));
        ui.settle();
        QCOMPARE(ui.read("dialogConfirm", "text").toString(), QString("Continue anyway"));
        QVERIFY(ui.click("dialogConfirm"));
        QTRY_COMPARE(text(ui, "snackBarText"), QString("Sign-in approved"));
        QVERIFY(!logins["n-ui"].approvedAccountId.isEmpty());
        QTRY_COMPARE(ui.read("pageStack", "depth").toInt(), 1);
        QVERIFY(ui.find("connectScreen"));
    }

    // With an app lock the PIN dialog takes digits only, six at most; a wrong PIN empties it.
    void approvalAsksForThePin()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(waitTask(ui.app().lock()->setPin("2468")));
        QVERIFY(ui.find("connectScreen"));
        ui.backend().state().qrLogins.insert("n-pin", {"n-pin", QDateTime::currentDateTimeUtc().addSecs(60)});
        ui.app().overlays()->push(QUrl("qrc:/Naveth/Screens/QrApproveConfirmScreen.qml"),
                                  {{"nonce", "n-pin"}});
        QVERIFY(ui.find("qrApproveConfirmScreen"));
        ui.settle();
        QVERIFY(ui.click("qrApproveConfirm"));
        QQuickItem *pin = ui.find("localAuthPin");
        QVERIFY(pin);
        ui.settle();
        ui.type(pin, "12a3456789");
        QCOMPARE(text(ui, "localAuthPin"), QString("123456"));
        QVERIFY(ui.click("localAuthPinNext"));
        QTRY_COMPARE(text(ui, "localAuthPinError"), QString("Wrong PIN"));
        QCOMPARE(text(ui, "localAuthPin"), QString());
        ui.type(pin, "2468");
        QVERIFY(ui.click("localAuthPinNext"));
        QTRY_VERIFY(!ui.backend().state().qrLogins["n-pin"].approvedAccountId.isEmpty());
        QTRY_COMPARE(ui.read("pageStack", "depth").toInt(), 1);
    }
};

QTEST_MAIN(TestQrUi)
#include "test_qr_ui.moc"
