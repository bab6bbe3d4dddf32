// Controls through the real window: the connect screen's error line, header and power button by
// keyboard, the support form's one ticket, the setup assistant closed while Done applies, field hints,
// the confirming button of each dialog, the segmented control's choice and the shared tap surface.
#include "ui_harness.h"
#include "task_wait.h"

#include "core_control.h"

#include "app/naveth_app.h"
#include "screens/connect/connect_screen_model.h"
#include "widgets/overlay_registry.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

namespace {

QString text(UiHarness &ui, const char *name)
{
    return ui.read(QString::fromLatin1(name), "text").toString();
}

// Clicks and lets the pager's slide end before the next click.
bool tap(UiHarness &ui, const char *name)
{
    const bool found = ui.click(QString::fromLatin1(name));
    ui.settle();
    return found;
}

bool importServer(UiHarness &ui)
{
    QQuickItem *screen = ui.find("connectScreen");
    auto *model = screen ? screen->findChild<ConnectScreenModel *>("connectScreenModel") : nullptr;
    if (!model) return false;
    model->importScanned("naveth://demo:secret@de-fra-1.nodes.naveth.test:443");
    return QTest::qWaitFor([&] { return ui.isShown("trustCard"); }, uiPatienceMs);
}

} // namespace

class TestControlsUi : public QObject {
    Q_OBJECT
private slots:
    void connectScreenHeaderErrorLineAndKeyboard()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        ui.backend().state().branding["brand"]["app_name"] = "Orbit Secure";
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .themeMode = "light"}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        // The narrow header names the brand, as the sign-in screen does.
        QTRY_COMPARE(text(ui, "connectBrandName"), QString("Orbit Secure"));
        QTRY_VERIFY(!ui.app().tunnel()->configs().isEmpty());
        QVERIFY(importServer(ui));

        // A refused connect: the error line under the state copies its text when tapped.
        core.script("NavethStartTunnel", {{"reply", "core refused: handshake timeout"}, {"times", 1}});
        core.script("NavethStartDesktopVPN", {{"reply", "core refused: handshake timeout"}, {"times", 1}});
        QVERIFY(ui.click("powerButton"));
        QTRY_COMPARE(text(ui, "stateLine"), QString("Error"));
        const QString error = text(ui, "errorLineText");
        QVERIFY(!error.isEmpty());
        QGuiApplication::clipboard()->clear();
        QVERIFY(ui.click("errorLine"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), error);
        QTRY_COMPARE(ui.read("messages", "currentText").toString(), QString("Copied"));
        QVERIFY(!ui.screenshot("01-connect-error-light").isEmpty());
        // Away from the connect destination the status bar's dot stands out from the error bar.
        QVERIFY(ui.click("barItem3"));
        QTRY_VERIFY(ui.find("connectionStatusBar"));
        QVERIFY(!ui.screenshot("01-status-bar-error-light").isEmpty());
        QVERIFY(ui.click("barItem0"));
        QVERIFY(ui.find("powerButton"));

        // The power button takes the focus from the keyboard, names itself and connects on Space.
        QQuickItem *power = ui.find("powerButton");
        QCOMPARE(power->property("activeFocusOnTab").toBool(), true);
        QVERIFY(ui.tabTo("powerButton"));
        QTest::keyClick(ui.window(), Qt::Key_Space);
        QTRY_COMPARE(ui.app().tunnel()->state(), TunnelState::connected);
        QVERIFY(!ui.screenshot("02-connect-keyboard-connected").isEmpty());
        QTest::keyClick(ui.window(), Qt::Key_Return);
        QTRY_COMPARE(ui.app().tunnel()->state(), TunnelState::disconnected);
    }

    void supportFormFilesOneTicketAndClosesItself()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(900, 760)}));
        QVERIFY(ui.signIn());
        const int before = int(ui.backend().account("demo@naveth.test").tickets.size());
        OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/SupportScreen.qml"));
        QVERIFY(ui.find("supportScreen"));
        QVERIFY(ui.waitForTransitions());

        // The check tiles are reached with Tab and toggled with Space.
        QVERIFY(ui.tabTo("supportAnonymous"));
        QTest::keyClick(ui.window(), Qt::Key_Space);
        QTRY_VERIFY(ui.find("supportScreen")->findChild<QObject *>("supportScreenModel")->property("anonymous").toBool());

        ui.type(ui.find("supportDescription"), "The tunnel drops after a minute");
        DevFault slow;
        slow.headDelayMs = 1500;
        ui.backend().dev().setFault(QStringLiteral("POST /v1/support/tickets"), slow);
        QVERIFY(ui.click("supportSubmit"));
        QTRY_VERIFY(ui.isShown("supportSubmitting"));
        // "My tickets" waits while the ticket is on its way.
        QCOMPARE(ui.read("supportMyTickets", "enabled").toBool(), false);
        ui.click(ui.find("supportMyTickets"));
        QTest::qWait(200);
        QVERIFY(!ui.isShown("supportTicketsScreen"));

        QVERIFY(ui.findOpenPopup("supportSuccessDialog"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(ui.click("dialogConfirm"));
        QTRY_VERIFY(!ui.isShown("supportScreen"));
        QCOMPARE(int(ui.backend().account("demo@naveth.test").tickets.size()), before + 1);
        // The page under the form is still there: the root's destinations.
        QVERIFY(ui.find("connectScreen"));
    }

    void setupAssistantClosedWhileDoneAppliesStoresEverything()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .themeMode = "dark"}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        QTRY_VERIFY(!ui.app().tunnel()->configs().isEmpty());
        OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/SetupWizardScreen.qml"));
        QVERIFY(ui.find("setupWizardScreen"));
        QVERIFY(ui.waitForTransitions());

        QVERIFY(tap(ui, "wizardChoice0_0")); // restrictive region
        QVERIFY(tap(ui, "wizardNext"));
        QVERIFY(tap(ui, "wizardChoice1_0")); // public WiFi: kill switch on
        QVERIFY(tap(ui, "wizardNext"));
        QVERIFY(tap(ui, "wizardChoice2_0")); // autostart on, which the core takes its time over
        QVERIFY(tap(ui, "wizardNext"));
        QVERIFY(tap(ui, "wizardChoice3_1")); // Quad9
        QVERIFY(tap(ui, "wizardNext"));
        QVERIFY(tap(ui, "wizardChoice4_0")); // connect on start
        QVERIFY(tap(ui, "wizardNext"));
        QVERIFY(ui.find("wizardDoneTitle"));

        core.script("NavethInstallAutostart", {{"delay_ms", 1500}});
        QVERIFY(ui.click("wizardDone"));
        QTest::qWait(200);
        QVERIFY(ui.click("wizardClose"));
        QTRY_VERIFY(!ui.isShown("setupWizardScreen"));

        TunnelProvider *tunnel = ui.app().tunnel();
        QTRY_COMPARE(ui.preferences().getBool("setup_wizard_seen"), std::optional<bool>(true));
        QVERIFY(tunnel->systemKillSwitch());
        QVERIFY(tunnel->disableIPv6());
        QVERIFY(tunnel->killSwitch());
        QVERIFY(tunnel->autostart());
        QCOMPARE(tunnel->dnsUpstream(), QString("9.9.9.9:53"));
        QVERIFY(tunnel->autoConnect());
        QVERIFY(ui.find("connectScreen"));
    }

    void fieldHintsAreDrawn()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .themeMode = "dark"}));
        QObject *field = ui.createQml("import Naveth.Widgets\nAppTextField { objectName: 'hinted'; "
                                      "label: 'Account number'; placeholderText: 'K7M3-X9YA'; y: 40; width: 300 }");
        QVERIFY(field);
        QQuickItem *hint = ui.find("hintedPlaceholder");
        QVERIFY(hint);
        QCOMPARE(hint->property("text").toString(), QString("K7M3-X9YA"));
        QVERIFY(hint->isVisible() && hint->width() > 0 && hint->height() > 0);
        QVERIFY(!ui.screenshot("03-field-hint-dark").isEmpty());
        ui.type(qobject_cast<QQuickItem *>(field), "AB");
        QTRY_VERIFY(!hint->isVisible());
        field->setProperty("text", QString());
        QTRY_VERIFY(hint->isVisible());
    }

    void dialogsConfirmWithTheirKind_data()
    {
        QTest::addColumn<QString>("page");   // the page's file
        QTest::addColumn<QString>("root");   // its objectName
        QTest::addColumn<QString>("dialog"); // the dialog's objectName
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("errorColour");
        QTest::newRow("disable kill switch") << "" << "connectScreen" << "killSwitchConfirmation" << "filled" << true;
        QTest::newRow("remove device") << "DevicesScreen.qml" << "devicesScreen" << "deviceRemoveDialog" << "tonal" << true;
        QTest::newRow("end session") << "SessionsScreen.qml" << "sessionsScreen" << "sessionRevokeDialog" << "tonal" << true;
        QTest::newRow("disable app lock") << "AppLockSettingsScreen.qml" << "appLockSettingsScreen" << "disableLockDialog"
                                          << "text" << false;
        QTest::newRow("sign out and reset") << "PinLockScreen.qml" << "pinLockScreen" << "pinForgotDialog" << "tonal" << false;
    }
    void dialogsConfirmWithTheirKind()
    {
        QFETCH(QString, page);
        QFETCH(QString, root);
        QFETCH(QString, dialog);
        QFETCH(QString, kind);
        QFETCH(bool, errorColour);
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(900, 760), .themeMode = "light"}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        if (!page.isEmpty()) OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/" + page));
        QQuickItem *rootItem = ui.find(root);
        QVERIFY(rootItem);
        // The kill switch's dialogs come with the warning that opens them.
        const bool blocking = dialog.startsWith("killSwitch");
        if (blocking) {
            waitTask(ui.app().tunnel()->setKillSwitch(true));
            QVERIFY(ui.find("killSwitchBlockingBanner"));
        }
        QVERIFY(ui.waitForTransitions());
        QObject *popup = rootItem->findChild<QObject *>(dialog);
        QVERIFY(popup);
        QVERIFY(QMetaObject::invokeMethod(popup, "open"));
        QQuickItem *confirm = ui.find("dialogConfirm");
        QVERIFY(confirm);
        QVERIFY(ui.waitForTransitions());
        QCOMPARE(confirm->property("kind").toString(), kind);
        const QColor label = confirm->property("contentColor").value<QColor>();
        const QColor accent = confirm->property("accentColor").value<QColor>();
        // A filled button shows the error colour as its fill, the others as their label (in its shade
        // for text).
        const QColor errorTone = kind == "filled" ? accent : label;
        QObject *theme = ui.createQml("import Naveth.Widgets\nQtObject { property color error: Theme.error; "
                                      "property color errorText: Theme.asText(Theme.error) }");
        const char *errorRole = kind == "filled" ? "error" : "errorText";
        QCOMPARE(errorTone == theme->property(errorRole).value<QColor>(), errorColour);
        QVERIFY(!ui.screenshot("04-dialog-" + dialog).isEmpty());
        QVERIFY(QMetaObject::invokeMethod(popup, "close"));
        if (blocking) waitTask(ui.app().tunnel()->setKillSwitch(false));
    }

    // Every page these controls changed, in both looks and both directions of writing.
    void changedPagesInEachLookAndLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("theme");
        QTest::newRow("en light") << "en" << "light";
        QTest::newRow("en dark") << "en" << "dark";
        QTest::newRow("fa light") << "fa" << "light";
        QTest::newRow("fa dark") << "fa" << "dark";
    }
    void changedPagesInEachLookAndLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, theme);
        const QString tag = locale + "-" + theme + "-";
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(1100, 760), .locale = locale, .themeMode = theme}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        QTRY_VERIFY(!ui.app().tunnel()->configs().isEmpty());
        QVERIFY(importServer(ui));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(!ui.screenshot(tag + "connect").isEmpty());
        QVERIFY(ui.click("railItem1"));
        QVERIFY(ui.find("locationsView"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(!ui.screenshot(tag + "routes-locations").isEmpty());
        QVERIFY(ui.click("routesSegments_1"));
        QVERIFY(ui.find("policiesView"));
        QVERIFY(!ui.screenshot(tag + "routes-policies").isEmpty());
        QVERIFY(ui.click("railItem2"));
        QVERIFY(ui.find("accountScreen"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(!ui.screenshot(tag + "account").isEmpty());

        const QList<std::pair<QString, QString>> pages{
            {"qrc:/Naveth/Screens/SupportScreen.qml", "supportScreen"},
            {"qrc:/Naveth/Screens/SetupWizardScreen.qml", "setupWizardScreen"},
            {"qrc:/Naveth/Screens/StatsScreen.qml", "statsScreen"},
            {"qrc:/Naveth/Screens/AppLockSettingsScreen.qml", "appLockSettingsScreen"},
            {"qrc:/Naveth/Screens/PinSetupScreen.qml", "pinSetupScreen"},
            {"qrc:/Naveth/Screens/PassphraseSignupScreen.qml", "passphraseSignupScreen"},
            {"qrc:/Naveth/Screens/ReferralScreen.qml", "referralScreen"},
            {"qrc:/Naveth/Screens/AuthMethodsScreen.qml", "authMethodsScreen"},
            {"qrc:/Naveth/Screens/LogScreen.qml", "logScreen"},
            {"qrc:/Naveth/Shell/LicensesPage.qml", "licensesPage"},
        };
        for (const auto &[url, root] : pages) {
            OverlayRegistry::current()->push(QUrl(url));
            QVERIFY2(ui.find(root), qPrintable(root));
            QVERIFY(ui.waitForTransitions());
            QVERIFY(ui.waitForLoaded()); // the page's first request has landed
            QVERIFY(!ui.screenshot(tag + root).isEmpty());
            OverlayRegistry::current()->pop();
            QTRY_VERIFY(!ui.isShown(root));
        }
    }

    // A title too long for the bar is cut short before the page's actions, in either direction of
    // writing, and the arrow points back.
    void pageHeaderKeepsALongTitleClearOfItsActions_data()
    {
        QTest::addColumn<bool>("mirrored");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }
    void pageHeaderKeepsALongTitleClearOfItsActions()
    {
        QFETCH(bool, mirrored);
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QObject *header = ui.createQml(
            QByteArray("import QtQuick\nimport Naveth.Widgets\n"
                       "PageHeader { objectName: 'chrome'; width: 420; backName: 'chromeBack'\n"
                       "  property int backs: 0; onBack: backs++; LayoutMirroring.childrenInherit: true\n"
                       "  LayoutMirroring.enabled: ") +
            (mirrored ? "true" : "false") +
            "\n  title: 'A title far too long to fit beside the actions of a narrow window'\n"
            "  Rectangle { objectName: 'chromeFirst'; width: 40; height: 40 }\n"
            "  Rectangle { objectName: 'chromeSecond'; width: 40; height: 40 } }");
        QVERIFY(header);
        QQuickItem *title = ui.find("chromeTitle");
        QQuickItem *back = ui.find("chromeBack");
        QVERIFY(title && back);
        QVERIFY(title->property("truncated").toBool());
        const auto box = [&](const char *name) {
            QQuickItem *item = ui.find(name);
            return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
        };
        const QRectF titleBox = box("chromeTitle");
        for (const char *other : {"chromeBack", "chromeFirst", "chromeSecond"}) {
            QVERIFY2(!box(other).isEmpty() && !titleBox.intersects(box(other)), other);
            QVERIFY2(qAbs(box(other).center().y() - titleBox.center().y()) <= 1, other); // one line
        }
        QCOMPARE(box("chromeBack").center().x() > box("chromeFirst").center().x(), mirrored);
        QCOMPARE(back->property("iconName").toString(), mirrored ? QString("arrow_forward") : QString("arrow_back"));
        QVERIFY(ui.click("chromeBack"));
        QTRY_COMPARE(header->property("backs").toInt(), 1);
    }

    void segmentedControlReportsAndKeepsTheOwnersBinding()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QObject *owner = ui.createQml("import QtQuick\nimport Naveth.Widgets\n"
                                      "Item { property int chosen: 0; property int reports: 0; width: 300; height: 60\n"
                                      "  SegmentedControl { objectName: 'segments'; width: 300; model: ['A', 'B', 'C']\n"
                                      "    currentIndex: parent.chosen; onActivated: index => parent.reports++ } }");
        QVERIFY(owner);
        QVERIFY(ui.click("segments_2"));
        QTRY_COMPARE(owner->property("reports").toInt(), 1);
        // The owner did not take the choice, so the control still shows the owner's.
        QCOMPARE(ui.read("segments", "currentIndex").toInt(), 0);
        owner->setProperty("chosen", 1);
        QCOMPARE(ui.read("segments", "currentIndex").toInt(), 1);
    }

    // The shared tap surface: Tab reaches it, Space (on release), Enter, Return, a click and the press
    // action each tap it once, and only the keyboard's focus draws the ring.
    void tapSurfaceTapsFromKeyboardMouseAndAssistiveTechnology()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QObject *owner = ui.createQml("import QtQuick\nimport Naveth.Widgets\n"
                                      "Item { property int taps: 0; width: 200; height: 60\n"
                                      "  TapSurface { objectName: 'surface'; width: 200; height: 60\n"
                                      "    Accessible.name: 'Surface'; onTapped: parent.taps++ } }");
        QVERIFY(owner);
        const auto taps = [&] { return owner->property("taps").toInt(); };
        QQuickItem *surface = ui.find("surface");
        QVERIFY(surface);
        QQuickItem *ring = nullptr;
        for (QQuickItem *child : surface->childItems())
            if (child->metaObject()->indexOfProperty("shown") >= 0) ring = child; // the focus ring
        QVERIFY(ring);

        QVERIFY(ui.click("surface"));
        QTRY_COMPARE(taps(), 1);
        // A click leaves the focus where it was: no ring.
        QVERIFY(!surface->hasActiveFocus());
        QVERIFY(!ring->isVisible());

        QVERIFY(ui.tabTo("surface"));
        QVERIFY(ring->isVisible());
        QTest::keyPress(ui.window(), Qt::Key_Space);
        QCOMPARE(taps(), 1);
        QVERIFY(surface->property("pressed").toBool());
        QTest::keyRelease(ui.window(), Qt::Key_Space);
        QCOMPARE(taps(), 2);
        QTest::keyClick(ui.window(), Qt::Key_Return);
        QTest::keyClick(ui.window(), Qt::Key_Enter);
        QCOMPARE(taps(), 4);
        // Other keys pass on.
        QTest::keyClick(ui.window(), Qt::Key_5);
        QCOMPARE(taps(), 4);

        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(surface);
        QVERIFY(access);
        QCOMPARE(access->role(), QAccessible::Button);
        QCOMPARE(access->text(QAccessible::Name), QString("Surface"));
        QVERIFY(access->state().focusable);
        QAccessibleActionInterface *actions = access->actionInterface();
        QVERIFY(actions);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(taps(), 5);
    }
};

QTEST_MAIN(TestControlsUi)
#include "test_controls_ui.moc"
