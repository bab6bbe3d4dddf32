// The settings tab, the app-lock page and the PIN pad through the real window: lock, a wrong and a
// right PIN, the lock switched on from the settings, a picker, and the forgotten-PIN sign-out.
#include "ui_harness.h"

#include "core_control.h"
#include "task_wait.h"

#include "app/naveth_app.h"
#include "platform/url_opener.h"
#include "screens/navigation/main_screen_model.h"
#include "services/http/user_agent.h"
#include "widgets/overlay_registry.h"

#include <QScopeGuard>
#include <QTest>

namespace {

MainScreenModel *navigation(UiHarness &ui)
{
    QQuickItem *screen = ui.find(QStringLiteral("mainScreen"));
    return screen ? screen->findChild<MainScreenModel *>(QStringLiteral("mainScreenModel")) : nullptr;
}

bool typeOnPad(UiHarness &ui, const QString &digits)
{
    for (QChar c : digits) {
        if (!ui.click(QStringLiteral("pinKey") + c)) return false;
        // Each key after the previous one's check, as a person types.
        if (!QTest::qWaitFor(
                [&] {
                    QQuickItem *pad = ui.findNow(QStringLiteral("pinLockScreen"));
                    QObject *model =
                        pad ? pad->findChild<QObject *>(QStringLiteral("pinLockModel")) : nullptr;
                    return !model || !model->property("busy").toBool();
                },
                uiPatienceMs))
            return false;
    }
    return true;
}

// Clicks an item once it has come to rest inside the window (pages slide in on a narrow window).
bool clickInView(UiHarness &ui, const QString &name)
{
    QQuickItem *item = ui.find(name);
    if (!item) return false;
    const QRectF window(QPointF(0, 0), QSizeF(ui.window()->size()));
    if (!QTest::qWaitFor([&] { return window.contains(item->mapRectToScene(item->boundingRect())); }, uiPatienceMs))
        return false;
    ui.click(item); // once the slide has ended
    return true;
}

// Clicks once, then waits for what the click leads to.
template <typename Done> bool clickAndWait(UiHarness &ui, const QString &name, Done done)
{
    return clickInView(ui, name) && QTest::qWaitFor(done, uiPatienceMs);
}

QString text(UiHarness &ui, const char *name)
{
    return ui.read(QString::fromLatin1(name), "text").toString();
}

} // namespace

class TestSettingsUi : public QObject {
    Q_OBJECT
private slots:
    void lockWrongPinThenRightPin()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(waitTask(ui.app().lock()->setPin("2580")));

        // A page pushed from the settings tab is open when the application locks.
        QVERIFY(ui.click("barItem3"));
        QVERIFY(ui.find("appSettingsScreen"));
        QTRY_COMPARE(text(ui, "appLockSubtitle"), QString("On"));
        QVERIFY(clickAndWait(ui, "appLockRow", [&] { return ui.isShown("appLockSettingsScreen"); }));
        QVERIFY(ui.find("appLockSettingsScreen"));
        ui.app().lock()->lockNow();
        QVERIFY(ui.find("pinLockScreen"));
        QTRY_COMPARE(ui.read("pageStack", "depth").toInt(), 1);
        QVERIFY(!ui.isShown("appLockSettingsScreen"));
        QVERIFY(!ui.isShown("mainScreen"));
        QVERIFY(!ui.screenshot("01-pin-pad").isEmpty());

        // Four and five wrong digits say nothing; the sixth says "Wrong PIN" and empties the dots.
        QVERIFY(typeOnPad(ui, "11111"));
        QCOMPARE(text(ui, "pinError"), QString());
        QVERIFY(typeOnPad(ui, "1"));
        QTRY_COMPARE(text(ui, "pinError"), QString("Wrong PIN"));
        QVERIFY(ui.isShown("pinLockScreen"));
        QVERIFY(!ui.screenshot("02-wrong-pin").isEmpty());
        QVERIFY(ui.app().lock()->locked());

        QVERIFY(typeOnPad(ui, "2580"));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(ui.find("connectScreen"));
        QCOMPARE(navigation(ui)->tab(), 0); // the main screen starts again on Connect
        QVERIFY(!ui.isShown("pinLockScreen"));
    }

    void settingsTabSwitchesTheLockOn()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(1100, 900), .themeMode = "dark"}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.click("railItem3"));
        QVERIFY(ui.find("appSettingsScreen"));
        QCOMPARE(text(ui, "appLockSubtitle"), QString("Require a PIN to open the app"));
        QCOMPARE(text(ui, "fingerprintSubtitle"), QString("Auto (use server pool)"));
        QCOMPARE(text(ui, "themeValue"), QString("Dark"));
        QCOMPARE(text(ui, "languageValue"), QString("System"));
        QVERIFY(!text(ui, "versionValue").isEmpty());
        QVERIFY(!ui.screenshot("03-settings").isEmpty());

        // The theme picker marks the current mode; a choice applies at once and closes it.
        QVERIFY(clickAndWait(ui, "themeRow", [&] { return ui.app().overlays()->openCount() == 1; }));
        QVERIFY(ui.find("themeChoice2_radio"));
        QVERIFY(ui.read("themeChoice2_radio", "checked").toBool());
        QVERIFY(clickAndWait(ui, "themeChoice1", [&] { return ui.app().overlays()->openCount() == 0; }));
        QTRY_COMPARE(ui.app().theme()->mode(), ThemeProvider::Mode::Light);
        QTRY_COMPARE(ui.app().overlays()->openCount(), 0);
        QCOMPARE(text(ui, "themeValue"), QString("Light"));
        ui.settle();

        // The app-lock page: the switch pushes the setup page; a PIN typed twice turns the lock on.
        QVERIFY(clickAndWait(ui, "appLockRow", [&] { return ui.isShown("appLockSettingsScreen"); }));
        QVERIFY(ui.find("appLockSettingsScreen"));
        ui.settle();
        QVERIFY(!ui.isShown("changePinTile"));
        QCOMPARE(text(ui, "connectBiometricSubtitle"), QString("Not available on this device"));
        QVERIFY(clickAndWait(ui, "appLockSwitch", [&] { return ui.isShown("pinSetupScreen"); }));
        ui.settle();
        QVERIFY(!ui.read("appLockSwitch", "checked").toBool()); // moves only when the lock says so
        ui.type(ui.find("pinSetupField"), "123");
        QVERIFY(clickAndWait(ui, "pinSetupSubmit", [&] { return !text(ui, "pinSetupError").isEmpty(); }));
        QCOMPARE(text(ui, "pinSetupError"), QString("PIN must be 4–6 digits."));
        ui.find("pinSetupField")->setProperty("text", QString());
        ui.type(ui.find("pinSetupField"), "13579");
        QTest::keyClick(ui.window(), Qt::Key_Return);
        QTRY_COMPARE(text(ui, "pinSetupHint"), QString("Type your PIN again to confirm."));
        ui.type(ui.find("pinSetupField"), "13579");
        QVERIFY(clickAndWait(ui, "pinSetupSubmit", [&] { return !ui.isShown("pinSetupScreen"); }));
        QTRY_VERIFY(ui.app().lock()->hasPin());
        QVERIFY(!ui.app().lock()->locked());
        QTRY_COMPARE(ui.read("messages", "currentText").toString(), QString("App lock enabled"));
        QVERIFY(ui.find("changePinTile"));
        QVERIFY(ui.find("policyTile"));
        QCOMPARE(text(ui, "biometricSubtitle"), QString("Not available on this device"));
        QVERIFY(!ui.read("biometricSwitch", "enabled").toBool());
        QVERIFY(ui.read("appLockSwitch", "checked").toBool());
        QVERIFY(!ui.screenshot("04-app-lock-on").isEmpty());

        // Off again only after "Disable".
        QVERIFY(clickAndWait(ui, "appLockSwitch", [&] { return ui.app().overlays()->openCount() == 1; }));
        QVERIFY(clickAndWait(ui, "dialogCancel", [&] { return ui.app().overlays()->openCount() == 0; }));
        QTRY_COMPARE(ui.app().overlays()->openCount(), 0);
        ui.settle();
        QVERIFY(ui.app().lock()->hasPin());
        QVERIFY(ui.read("appLockSwitch", "checked").toBool());
        QVERIFY(clickAndWait(ui, "appLockSwitch", [&] { return ui.app().overlays()->openCount() == 1; }));
        QVERIFY(clickAndWait(ui, "dialogConfirm", [&] { return ui.app().overlays()->openCount() == 0; }));
        QTRY_VERIFY(!ui.app().lock()->hasPin());
        QTRY_VERIFY(!ui.isShown("changePinTile"));
        ui.settle();

        QVERIFY(clickAndWait(ui, "appLockBack", [&] { return ui.read("pageStack", "depth").toInt() == 1; }));
        QCOMPARE(text(ui, "appLockSubtitle"), QString("Require a PIN to open the app"));
        ui.settle();

        // The fingerprint picker closes once the choice is stored.
        QQuickItem *list = ui.find("settingsList");
        list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
        QVERIFY(clickAndWait(ui, "fingerprintRow", [&] { return ui.app().overlays()->openCount() == 1; }));
        QVERIFY(ui.find("fingerprintChoice_auto_radio"));
        QVERIFY(ui.read("fingerprintChoice_auto_radio", "checked").toBool());
        QVERIFY(clickAndWait(ui, "fingerprintChoice_safari_16",
                             [&] { return ui.app().overlays()->openCount() == 0; }));
        QTRY_COMPARE(ui.app().overlays()->openCount(), 0);
        QCOMPARE(ui.app().tunnel()->tlsFingerprintOverride(), QString("safari_16"));
        QCOMPARE(text(ui, "fingerprintSubtitle"), QString("safari_16"));
        ui.settle();

        // The language picker: "System" is chosen; a language applies at once.
        list->setProperty("contentY", 0);
        QQuickItem *languageRow = ui.find("languageRow");
        const qreal rowBottom = languageRow->mapToItem(list, QPointF(0, languageRow->height())).y();
        if (rowBottom > list->height()) list->setProperty("contentY", rowBottom - list->height() + 16);
        QVERIFY(clickAndWait(ui, "languageRow", [&] { return ui.app().overlays()->openCount() == 1; }));
        QVERIFY(ui.find("languageChoice_system_radio"));
        QVERIFY(ui.read("languageChoice_system_radio", "checked").toBool());
        QVERIFY(clickAndWait(ui, "languageChoice_ru", [&] { return ui.app().overlays()->openCount() == 0; }));
        QTRY_COMPARE(text(ui, "languageValue"), QString("Русский"));
        // The model's own texts follow the interface language too.
        QTRY_VERIFY(text(ui, "appLockSubtitle") != QString("Require a PIN to open the app"));
        QVERIFY(!ui.screenshot("05-settings-russian").isEmpty());
    }

    // "Biometric on connect" switched on while the verifier worked, gone since (the harness's host has
    // none): a connect says why it cannot pass, and the switch, greyed for switching on, still turns off.
    void aConnectVerificationThatCannotPassCanBeTurnedOff()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QTRY_VERIFY(!ui.app().tunnel()->configs().isEmpty());
        waitTask(ui.app().lock()->setRequireBiometricOnConnect(true));
        QVERIFY(ui.find("connectScreen"));
        QVERIFY(ui.click("powerButton"));
        QTRY_COMPARE(text(ui, "stateLine"), QString("Error"));
        QCOMPARE(text(ui, "errorLineText"),
                 QString("Biometric on connect is on, but this device can't verify you now. Turn it off in "
                         "Settings › Security to connect."));
        QCOMPARE(core.starts(), 0);
        QVERIFY(!ui.screenshot("10-verification-unavailable").isEmpty());

        QVERIFY(ui.click("barItem3"));
        QVERIFY(ui.find("appSettingsScreen"));
        QVERIFY(clickAndWait(ui, "appLockRow", [&] { return ui.isShown("appLockSettingsScreen"); }));
        ui.settle();
        QTRY_COMPARE(text(ui, "connectBiometricSubtitle"), QString("Not available on this device"));
        QVERIFY(ui.read("connectBiometricSwitch", "checked").toBool());
        QVERIFY(ui.read("connectBiometricSwitch", "enabled").toBool());
        // By keys: Space turns it off, and the focus stays on it, not on the page's Back.
        QVERIFY(ui.tabTo("connectBiometricSwitch"));
        ui.key(Qt::Key_Space);
        QTRY_VERIFY(!ui.app().lock()->requireBiometricOnConnect());
        QTRY_VERIFY(!ui.read("connectBiometricSwitch", "checked").toBool());
        ui.settle();
        QVERIFY(ui.read("connectBiometricSwitch", "activeFocus").toBool());
        // Off, it cannot be switched on again without a verifier: not by a second Space, not by a click.
        ui.key(Qt::Key_Space);
        ui.settle();
        QVERIFY(!ui.app().lock()->requireBiometricOnConnect());
        QVERIFY(ui.read("pageStack", "depth").toInt() > 1);
        QVERIFY(ui.tabTo("appLockBack", 40, true));
        QTRY_VERIFY(!ui.read("connectBiometricSwitch", "enabled").toBool());
        ui.click("connectBiometricSwitch");
        ui.settle();
        QVERIFY(!ui.app().lock()->requireBiometricOnConnect());
        QVERIFY(!ui.read("connectBiometricSwitch", "checked").toBool());

        QVERIFY(clickAndWait(ui, "appLockBack", [&] { return ui.read("pageStack", "depth").toInt() == 1; }));
        QVERIFY(ui.click("barItem0"));
        QVERIFY(ui.find("connectScreen"));
        QVERIFY(ui.click("powerButton"));
        QTRY_COMPARE(text(ui, "stateLine"), QString("Connected"));
        QCOMPARE(core.starts(), 1);
    }

    // Settings › DNS › Custom takes what the core takes: a bare IPv6 address is bracketed and given
    // port 53, anything else is refused in the picker, and a live change the core refuses leaves the
    // value it runs on screen, with its error.
    void customDnsIsWhatTheCoreRuns()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QTRY_VERIFY(!ui.app().tunnel()->configs().isEmpty());
        TunnelProvider *tunnel = ui.app().tunnel();
        QVERIFY(ui.find("connectScreen"));
        QVERIFY(ui.click("powerButton"));
        QTRY_COMPARE(text(ui, "stateLine"), QString("Connected"));
        QVERIFY(ui.click("barItem3"));
        QVERIFY(ui.find("appSettingsScreen"));
        const auto openPicker = [&] {
            return clickAndWait(ui, "dnsRowSurface", [&] { return ui.app().overlays()->openCount() == 1; }) &&
                   ui.find("dnsCustomField") && ui.settle();
        };

        QVERIFY(openPicker());
        ui.type(ui.find("dnsCustomField"), "fd00::1");
        QVERIFY(clickAndWait(ui, "dnsCustomApply", [&] { return ui.app().overlays()->openCount() == 0; }));
        QTRY_COMPARE(tunnel->dnsUpstream(), QString("[fd00::1]:53"));
        QTRY_COMPARE(core.inspect().at("dns_upstream").get<std::string>(), std::string("[fd00::1]:53"));
        QTRY_COMPARE(text(ui, "dnsValue"), QString("[fd00::1]"));
        QVERIFY(!ui.isShown("dnsError"));
        ui.settle();

        // Garbage: the picker stays open and says what it takes; nothing changes.
        QVERIFY(openPicker());
        ui.type(ui.find("dnsCustomField"), "dns.example");
        QTest::keyClick(ui.window(), Qt::Key_Return);
        QTRY_VERIFY(ui.isShown("dnsCustomError"));
        QCOMPARE(text(ui, "dnsCustomError"),
                 QString("Not an IP address. Enter an IPv4 or IPv6 address, with a port if needed: 9.9.9.9, "
                         "9.9.9.9:5353 or [2620:fe::fe]:53."));
        QVERIFY(!ui.screenshot("11-dns-refused").isEmpty());
        QCOMPARE(ui.app().overlays()->openCount(), 1);
        QCOMPARE(tunnel->dnsUpstream(), QString("[fd00::1]:53"));

        // A core that refuses the change keeps [fd00::1]:53; so does the screen, with the core's error.
        core.script("NavethSetDNSUpstream", {{"reply", "dns upstream unreachable"}, {"times", 1}});
        ui.find("dnsCustomField")->setProperty("text", QString());
        ui.type(ui.find("dnsCustomField"), "9.9.9.9");
        QVERIFY(!ui.isShown("dnsCustomError")); // typing again takes the message away
        QVERIFY(clickAndWait(ui, "dnsCustomApply", [&] { return ui.app().overlays()->openCount() == 0; }));
        QTRY_COMPARE(text(ui, "dnsError"), QString("Not applied: dns upstream unreachable"));
        QCOMPARE(text(ui, "dnsValue"), QString("[fd00::1]"));
        QCOMPARE(tunnel->dnsUpstream(), QString("[fd00::1]:53"));
        QCOMPARE(core.inspect().at("dns_upstream").get<std::string>(), std::string("[fd00::1]:53"));
        QVERIFY(!ui.screenshot("12-dns-not-applied").isEmpty());
    }

    // No newer build known: a tap checks. A newer one without its own address: a tap opens the
    // download page of the service's web site in the interface language.
    void updateTile()
    {
        UserAgent::initFrom(QStringLiteral("0.1.30+test"));
        const auto restore = qScopeGuard([] { UserAgent::reset(); });
        UiHarness ui;
        RecordingUrlOpener &opener = ui.browser();
        ui.backend().state().updates["windows"] = {{"version", "0.1.30"}, {"url", ""}};
        QVERIFY(ui.start({.windowSize = QSize(1100, 900)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.click("railItem3"));
        QVERIFY(ui.find("appSettingsScreen"));
        QQuickItem *list = ui.find("settingsList");
        list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
        QCOMPARE(text(ui, "versionValue"), QString("0.1.30"));
        QTRY_COMPARE(ui.app().updates()->state(), UpdateProvider::UpdateCheckState::idle);
        QCOMPARE(text(ui, "updateSubtitle"), QString());

        QVERIFY(clickAndWait(ui, "updateRow", [&] { return !text(ui, "updateSubtitle").isEmpty(); }));
        QTRY_COMPARE(text(ui, "updateSubtitle"), QString("You're on the latest version"));
        QVERIFY(opener.opened.isEmpty());

        ui.backend().state().updates["windows"] = {{"version", "0.2.0"}, {"url", ""}};
        ui.settle();
        QVERIFY(
            clickAndWait(ui, "updateRow", [&] { return text(ui, "updateSubtitle").startsWith("Version"); }));
        QCOMPARE(text(ui, "updateSubtitle"), QString("Version v0.2.0 available"));
        QVERIFY(ui.isShown("updateDownloadIcon"));
        QVERIFY(!ui.screenshot("06-update-available").isEmpty());
        ui.settle();
        QVERIFY(clickAndWait(ui, "updateRow", [&] { return !opener.opened.isEmpty(); }));
        QCOMPARE(opener.opened.size(), 1);
        QCOMPARE(opener.opened.first().toString(), ui.backend().origin() + "/en/download");
    }

    // A newer build whose address the opener refuses still leads somewhere: the banner and the row
    // both open the download page of the web site.
    void refusedUpdateAddressOpensTheDownloadPage()
    {
        UserAgent::initFrom(QStringLiteral("0.1.30+test"));
        const auto restore = qScopeGuard([] { UserAgent::reset(); });
        UiHarness ui;
        RecordingUrlOpener &opener = ui.browser();
        ui.backend().state().updates["windows"] = {{"version", "0.2.0"}, {"url", "ftp://dl.example/naveth.exe"}};
        QVERIFY(ui.start({.windowSize = QSize(1100, 900)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("updateStrip"));
        QCOMPARE(text(ui, "updateTitle"), QString("Version v0.2.0 available"));
        QVERIFY(ui.isShown("updateSubtitle"));
        ui.settle();
        QVERIFY(clickAndWait(ui, "updateStripTap", [&] { return !opener.opened.isEmpty(); }));
        QCOMPARE(opener.opened.size(), 1);
        QCOMPARE(opener.opened.first().toString(), ui.backend().origin() + "/en/download");

        QVERIFY(ui.click("railItem3"));
        QVERIFY(ui.find("appSettingsScreen"));
        QQuickItem *list = ui.find("settingsList");
        list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
        QTRY_COMPARE(text(ui, "updateSubtitle"), QString("Version v0.2.0 available"));
        ui.settle();
        QVERIFY(clickAndWait(ui, "updateRow", [&] { return opener.opened.size() == 2; }));
        QCOMPARE(opener.opened.last().toString(), ui.backend().origin() + "/en/download");
    }

    void forgottenPinSignsOutAndRemovesThePin()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(waitTask(ui.app().lock()->setPin("2580")));
        ui.app().lock()->lockNow();
        QVERIFY(ui.find("pinLockScreen"));

        QVERIFY(clickAndWait(ui, "pinForgot", [&] { return ui.app().overlays()->openCount() == 1; }));
        QVERIFY(clickAndWait(ui, "dialogCancel", [&] { return ui.app().overlays()->openCount() == 0; }));
        QTRY_COMPARE(ui.app().overlays()->openCount(), 0);
        ui.settle();
        QVERIFY(ui.app().lock()->locked());
        QVERIFY(ui.app().lock()->hasPin());

        QVERIFY(clickAndWait(ui, "pinForgot", [&] { return ui.app().overlays()->openCount() == 1; }));
        QVERIFY(clickAndWait(ui, "dialogConfirm", [&] { return ui.app().overlays()->openCount() == 0; }));
        QVERIFY(ui.find("loginScreen"));
        QTRY_VERIFY(!ui.app().lock()->hasPin());
        QVERIFY(!ui.app().lock()->locked());
    }
};

QTEST_MAIN(TestSettingsUi)
#include "test_settings_ui.moc"
