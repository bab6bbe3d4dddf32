#include "a11y_walk.h"
#include "core_control.h"
#include "task_wait.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "l10n/app_localizations.h"
#include "screens/connect/connect_screen_model.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "widgets/announcer.h"
#include "widgets/overlay_registry.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <iterator>

namespace {

// The texts of the notifications that came into view, as the bridge was told of them: what Orca
// speaks of a change the focus does not move to.
QStringList heard;
// Every notification shown, as the node told of: a reader reads the name when it comes to the event,
// which may be after later ones.
QList<QPointer<QObject>> shownNotifications;
// How often the reader was told a check state changed: each is spoken as the switch's state.
int checkedChanges = 0;
// The names of the nodes the reader was told took the focus while their window was active: what it
// speaks as the focus (one told in an inactive window is not).
QStringList focusTold;

void recordEvent(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::StateChanged
        && static_cast<QAccessibleStateChangeEvent *>(event)->changedStates().checked)
        ++checkedChanges;
    if (event->type() == QAccessible::Focus) {
        auto *item = qobject_cast<QQuickItem *>(event->object());
        QAccessibleInterface *node = event->accessibleInterface();
        if (item && item->window() && item->window()->isActive() && node)
            focusTold << node->text(QAccessible::Name);
    }
    if (event->type() == QAccessible::ObjectShow) {
        QAccessibleInterface *node = event->accessibleInterface();
        if (node && node->role() == QAccessible::Notification) {
            heard << node->text(QAccessible::Name).split(u'\n');
            shownNotifications << event->object();
        }
    }
}

// What a reader that comes to every notification shown only now reads of them.
QStringList readLate()
{
    QStringList read;
    for (const QPointer<QObject> &object : std::as_const(shownNotifications)) {
        QAccessibleInterface *node = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
        read << (node ? node->text(QAccessible::Name) : QStringLiteral("(gone)"));
    }
    return read;
}

QString shown(UiHarness &ui, const char *objectName)
{
    return ui.read(QString::fromLatin1(objectName), "text").toString();
}

bool padSettled(UiHarness &ui)
{
    return QTest::qWaitFor(
        [&] {
            QQuickItem *pad = ui.findNow(QStringLiteral("pinLockScreen"));
            QObject *model = pad ? pad->findChild<QObject *>(QStringLiteral("pinLockModel")) : nullptr;
            return !model || !model->property("busy").toBool();
        },
        uiPatienceMs);
}

} // namespace

// Every change a sighted user sees without the focus moving reaches a screen reader as a notification
// that comes into view holding the text shown.
class TestAnnouncementsUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(a11y::recordEvents(recordEvent, uiPatienceMs), "accessibility is off: run under with_accessibility.sh");
    }

    // The tunnel's state and its error are heard wherever the user is, and once: a connect started with
    // the power button ends (or fails) while the user is on Settings, in either layout, or on the
    // connect page itself, where the error line shows too.
    void theTunnelIsHeardWhereverTheUserIs_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("destination"); // "" stays on the connect page
        QTest::addColumn<bool>("fails");
        QTest::addRow("wide, on Settings, connected") << QSize(1100, 760) << "railItem3" << false;
        QTest::addRow("wide, on Settings, failed") << QSize(1100, 760) << "railItem3" << true;
        QTest::addRow("narrow, on Settings, connected") << QSize(480, 800) << "barItem3" << false;
        QTest::addRow("narrow, on Settings, failed") << QSize(480, 800) << "barItem3" << true;
        QTest::addRow("wide, on the connect page, failed") << QSize(1100, 760) << "" << true;
    }

    void theTunnelIsHeardWhereverTheUserIs()
    {
        QFETCH(QSize, window);
        QFETCH(QString, destination);
        QFETCH(bool, fails);
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = window, .storedSession = true}));
        QVERIFY(ui.find("connectScreen"));
        TunnelProvider &tunnel = *ui.app().tunnel();
        QTRY_VERIFY(tunnel.selectedConfig().has_value());
        QVERIFY(ui.settle());
        // The start waits for the test, as a slow one waits for the network.
        nlohmann::json start = {{"hang", true}, {"times", 1}};
        if (fails) start["reply"] = "no_network_permission";
        core.script("NavethStartTunnel", start);
        core.script("NavethStartDesktopVPN", start);
        QVERIFY(ui.click("powerButton"));
        QTRY_COMPARE(tunnel.state(), TunnelState::connecting);
        QTRY_COMPARE(core.starts(), 1); // in the core: a release now ends its wait
        if (!destination.isEmpty()) {
            QVERIFY(ui.click(destination));
            QVERIFY(ui.find("appSettingsScreen"));
            QVERIFY(ui.settle());
        }
        heard.clear();
        core.release();
        QTRY_COMPARE(tunnel.state(), fails ? TunnelState::error : TunnelState::connected);
        QStringList expected{fails ? "Error" : "Connected"};
        if (fails) {
            expected << AppLocalizations(l10n::Language::En).noNetworkPermission();
            QCOMPARE(shown(ui, destination.isEmpty() ? "errorLineText" : "connectionStatusText"), expected[1]);
        }
        for (const QString &text : expected)
            QTRY_VERIFY2(heard.contains(text), qPrintable(text + "\nheard:\n" + heard.join('\n')));
        // Said after them: once it is heard, anything of the tunnel said twice would have been too.
        const QString fence = AppLocalizations(l10n::Language::En).copied();
        OverlayRegistry::current()->showMessage(fence);
        QTRY_VERIFY(heard.contains(fence));
        for (const QString &text : expected)
            QVERIFY2(heard.count(text) == 1, qPrintable(text + "\nheard:\n" + heard.join('\n')));
        OverlayRegistry::current()->closeAll();
    }

    // A tunnel that ends on its own (its network gone) or falters and comes back, while the user is on
    // another destination, is heard there once, in either layout: no call of ours is behind the change,
    // only the core's next snapshot. The status bar over the destination shows the same.
    void aTunnelThatDropsIsHeardWhereverTheUserIs_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("drops"); // else a reconnecting spell that ends connected
        QTest::addRow("wide, on Settings, the tunnel drops")
            << QSize(1100, 760) << "railItem3" << "appSettingsScreen" << true;
        QTest::addRow("narrow, on Account, the tunnel drops")
            << QSize(480, 800) << "barItem2" << "accountScreen" << true;
        QTest::addRow("wide, on Routes, a reconnecting spell")
            << QSize(1100, 760) << "railItem1" << "routesScreen" << false;
        QTest::addRow("narrow, on Settings, a reconnecting spell")
            << QSize(480, 800) << "barItem3" << "appSettingsScreen" << false;
        QTest::addRow("narrow, on the connect page, the tunnel drops")
            << QSize(480, 800) << "barItem0" << "connectScreen" << true;
    }

    void aTunnelThatDropsIsHeardWhereverTheUserIs()
    {
        QFETCH(QSize, window);
        QFETCH(QString, destination);
        QFETCH(QString, screen);
        QFETCH(bool, drops);
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = window, .storedSession = true}));
        QVERIFY(ui.find("connectScreen"));
        TunnelProvider &tunnel = *ui.app().tunnel();
        QTRY_VERIFY(tunnel.selectedConfig().has_value());
        QVERIFY(ui.settle());
        QVERIFY(ui.click("powerButton"));
        QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::connected, uiPatienceMs);
        const bool barShows = screen != QLatin1String("connectScreen");
        QVERIFY(ui.click(destination));
        QVERIFY(ui.find(screen));
        QVERIFY(ui.settle());
        QCOMPARE(shown(ui, "connectionStatusText"), QString());

        heard.clear();
        const AppLocalizations texts(l10n::Language::En);
        QStringList expected;
        if (drops) {
            core.control({{"drop", "network unreachable"}});
            QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::error, uiPatienceMs);
            const QString why = QStringLiteral("ENDED: the tunnel ended in the core");
            expected = {texts.error(), why};
            if (barShows) QTRY_COMPARE(shown(ui, "connectionStatusText"), why);
        } else {
            core.control({{"conn_state", "reconnecting"}});
            QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::connecting, uiPatienceMs);
            QTRY_VERIFY(shown(ui, "connectionStatusText").startsWith(texts.connecting()));
            QTRY_VERIFY2(heard.contains(texts.connecting()), qPrintable(heard.join('\n')));
            core.control({{"conn_state", nullptr}});
            QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::connected, uiPatienceMs);
            expected = {texts.connecting(), texts.connected()};
            QTRY_COMPARE(shown(ui, "connectionStatusText"), QString());
        }
        for (const QString &text : std::as_const(expected))
            QTRY_VERIFY2(heard.contains(text), qPrintable(text + "\nheard:\n" + heard.join('\n')));
        // Said after them: once it is heard, anything of the tunnel said twice would have been too.
        const QString fence = texts.copied();
        OverlayRegistry::current()->showMessage(fence);
        QTRY_VERIFY(heard.contains(fence));
        for (const QString &text : std::as_const(expected))
            QVERIFY2(heard.count(text) == 1, qPrintable(text + "\nheard:\n" + heard.join('\n')));
        QVERIFY2(heard.count() == expected.size() + 1, qPrintable(heard.join('\n')));
        QVERIFY(ui.find(screen)); // still where the user was
        if (drops && barShows) {
            // The bar's action connects again from where the user is: heard once, the drop not again.
            heard.clear();
            OverlayRegistry::current()->closeAll();
            QVERIFY(ui.click("connectionStatusAction"));
            QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::connected, uiPatienceMs);
            QTRY_VERIFY2(heard.contains(texts.connected()), qPrintable(heard.join('\n')));
            OverlayRegistry::current()->showMessage(fence);
            QTRY_VERIFY(heard.contains(fence));
            QCOMPARE(heard, (QStringList{texts.connecting(), texts.connected(), fence}));
            QTRY_COMPARE(shown(ui, "connectionStatusText"), QString());
        }
        OverlayRegistry::current()->closeAll();
        if (tunnel.state() == TunnelState::connected) waitTask(tunnel.disconnect());
    }

    // Behind the lock the focus is on a hidden field that says why the window asks for a PIN, holds
    // only a mask of the count, and takes the keyboard's digits; nothing the reader reads holds one.
    void theLockSaysWhyAndHearsNoDigit()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(waitTask(ui.app().lock()->setPin("7989")));
        ui.app().lock()->lockNow();
        QVERIFY(ui.find("pinLockScreen"));
        QTRY_VERIFY(ui.hasFocus("pinEntry"));
        QAccessibleInterface *entry = QAccessible::queryAccessibleInterface(ui.find("pinEntry"));
        QVERIFY(entry);
        QCOMPARE(entry->text(QAccessible::Name), QString("Naveth is locked. Enter PIN"));
        QVERIFY(entry->state().passwordEdit);
        heard.clear();
        for (const Qt::Key key : {Qt::Key_7, Qt::Key_9, Qt::Key_8}) {
            ui.key(key);
            QVERIFY(padSettled(ui));
        }
        QTRY_VERIFY2(heard.contains("3 of 6"), qPrintable(heard.join('\n')));
        QCOMPARE(entry->text(QAccessible::Value).size(), 3); // a mask of the count
        QVERIFY(entry->textInterface());
        const QString read = entry->textInterface()->text(0, entry->textInterface()->characterCount());
        const QStringList readable = QStringList(heard) << read << entry->text(QAccessible::Value)
                                                        << entry->text(QAccessible::Description);
        for (const QString &text : readable)
            QVERIFY2(!text.contains(u'7') && !text.contains(u'8') && !text.contains(u'9'), qPrintable(text));
        ui.key(Qt::Key_Backspace);
        QTRY_COMPARE(entry->text(QAccessible::Description), QString("2 of 6"));
        ui.key(Qt::Key_8);
        QVERIFY(padSettled(ui));
        ui.key(Qt::Key_9, Qt::KeypadModifier);
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(!ui.app().lock()->locked());
        waitTask(ui.app().lock()->reset());
    }

    // Six digits typed on the lock screen faster than the reader reads: each count is read once, as
    // it was said, and the last once, by a reader that comes to every notification only afterwards.
    void aFastPinReadsEachCountOnce()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(waitTask(ui.app().lock()->setPin("798912")));
        ui.app().lock()->lockNow();
        QVERIFY(ui.find("pinLockScreen"));
        QVERIFY(ui.settle());
        QTRY_VERIFY(ui.hasFocus("pinEntry"));
        heard.clear();
        shownNotifications.clear();
        for (int i = 0; i < 6; ++i) {
            ui.key(Qt::Key_1);
            QVERIFY(padSettled(ui));
        }
        QTRY_VERIFY(ui.isShown("pinError"));
        QTRY_VERIFY2(heard.contains(shown(ui, "pinError")), qPrintable(heard.join('\n')));
        const QStringList read = readLate();
        for (int count = 1; count <= 6; ++count) {
            const QString text = QStringLiteral("%1 of 6").arg(count);
            const auto holds = [&](const QString &said) { return said.split(u'\n').contains(text); };
            QVERIFY2(std::count_if(read.begin(), read.end(), holds) == 1,
                     qPrintable(text + "\nread late:\n" + read.join("\n--\n")));
        }
        QVERIFY2(read.last().contains(shown(ui, "pinError")), qPrintable(read.join("\n--\n")));
        waitTask(ui.app().lock()->reset());
    }

    // A flood of texts, each in a turn of its own, is heard in order, and the window's notification
    // nodes stay few: each text is not a node kept for the rest of the run.
    void aFloodOfTextsKeepsFewNodes()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(ui.settle());
        heard.clear();
        constexpr int kTexts = 1000;
        for (int i = 0; i < kTexts; ++i) {
            Announcer::current()->say(QStringLiteral("flood %1").arg(i));
            QCoreApplication::sendPostedEvents(Announcer::current());
        }
        QTRY_VERIFY(heard.contains(QStringLiteral("flood %1").arg(kTexts - 1)));
        QStringList flood;
        std::copy_if(heard.begin(), heard.end(), std::back_inserter(flood),
                     [](const QString &text) { return text.startsWith(u"flood "); });
        QCOMPARE(flood.size(), kTexts);
        for (int i = 0; i < kTexts; ++i) QCOMPARE(flood.at(i), QStringLiteral("flood %1").arg(i));
        QQuickItem *nodes = Announcer::current()->region() ? Announcer::current()->region()->parentItem() : nullptr;
        QVERIFY(nodes);
        QVERIFY2(nodes->childItems().size() <= 16, qPrintable(QString::number(nodes->childItems().size())));
    }

    // A sign-in error is said on the screen of the attempt that caused it: the other sign-in screen,
    // its fields empty, neither shows nor says it, and one that opens starts clean.
    void aSignInErrorStaysWithItsAttempt_data()
    {
        QTest::addColumn<bool>("passphraseFirst");
        QTest::addColumn<QString>("then");
        QTest::newRow("wrong passphrase, then back") << true << QString();
        QTest::newRow("wrong password, then the passphrase screen") << false << "login-method-passphrase";
        QTest::newRow("wrong password, then QR sign-in") << false << "login-method-qr";
    }

    void aSignInErrorStaysWithItsAttempt()
    {
        QFETCH(bool, passphraseFirst);
        QFETCH(QString, then);
        UiHarness ui;
        QVERIFY(ui.start());
        QVERIFY(ui.find("loginScreen"));
        QVERIFY(ui.settle());
        const QString wrongPassword("Wrong email or password."), wrongPassphrase("Invalid number or passphrase");
        const auto openPassphrase = [&] {
            QVERIFY(ui.click("login-method-passphrase"));
            QVERIFY(ui.find("passphraseLoginScreen"));
            QVERIFY(ui.settle());
        };
        const auto neither = [&] {
            QVERIFY(ui.settle());
            QCoreApplication::processEvents();
            QVERIFY2(!heard.contains(wrongPassword) && !heard.contains(wrongPassphrase), qPrintable(heard.join('\n')));
            QVERIFY(!ui.isShown("login-error-text") || shown(ui, "login-error-text").isEmpty());
            QVERIFY(!ui.isShown("passphrase-login-error") || shown(ui, "passphrase-login-error").isEmpty());
        };
        if (passphraseFirst) {
            openPassphrase();
            ui.type(ui.find("passphrase-login-number"), "QX4D-7MTA");
            ui.type(ui.find("passphrase-login-passphrase"), "amber-canyon");
            QVERIFY(ui.click("passphrase-login-submit"));
            QTRY_VERIFY_WITH_TIMEOUT(heard.contains(wrongPassphrase), uiPatienceMs);
            heard.clear();
            ui.key(Qt::Key_Escape);
            QTRY_VERIFY(!ui.isShown("passphraseLoginScreen"));
            neither();
        } else {
            ui.type(ui.find("login-email"), "demo@naveth.test");
            ui.type(ui.find("login-password"), "wrong-password");
            QVERIFY(ui.click("login-submit"));
            QTRY_VERIFY_WITH_TIMEOUT(heard.contains(wrongPassword), uiPatienceMs);
            heard.clear();
            const QString other = then == u"login-method-qr" ? "qrLoginDisplayScreen" : "passphraseLoginScreen";
            QVERIFY(ui.click(then));
            QVERIFY(ui.find(other));
            QVERIFY(ui.settle());
            neither();
            ui.key(Qt::Key_Escape);
            QTRY_VERIFY(!ui.isShown(other));
            neither();
        }
    }

    // A promo code that works is shown and heard, and the focus stays on the card while the page's
    // data reloads.
    void aRedeemedPromoIsHeardAndKeepsTheFocus()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(ui.waitForTransitions());
        OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/SubscriptionScreen.qml"), {});
        QVERIFY(ui.find("subscriptionPromoCard"));
        QTRY_VERIFY_WITH_TIMEOUT(!ui.read("subscriptionModel", "loading").toBool(), uiPatienceMs);
        QVERIFY(ui.settle());
        QVERIFY(ui.tabTo("redeem-promo-code"));
        ui.type(ui.find("redeem-promo-code"), "WELCOME30");
        QVERIFY(ui.tabTo("promoCardApply"));
        heard.clear();
        ui.key(Qt::Key_Space);
        const QString success = AppLocalizations(l10n::Language::En).promoSuccessDays(30);
        QTRY_VERIFY2_WITH_TIMEOUT(heard.contains(success), qPrintable(heard.join('\n')), uiPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!ui.read("subscriptionModel", "loading").toBool(), uiPatienceMs);
        QVERIFY(ui.settle());
        QVERIFY(ui.isShown("promoCardSuccess"));
        QCOMPARE(shown(ui, "promoCardSuccess"), success);
        QVERIFY2(ui.hasFocus("promoCardApply"), qPrintable(a11y::describe(ui.window()->activeFocusItem())));
        OverlayRegistry::current()->closeAll();
    }

    // A promo code refused on the page is heard and leaves the focus where the user pressed, by Return
    // in the field or Space on Apply; pulled to reload afterwards, the page keeps the card, its error
    // and the focus.
    void aRefusedPromoIsHeardAndKeepsTheFocus_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("pull");
        QTest::newRow("Return in the field") << Qt::Key_Return << "redeem-promo-code" << false;
        QTest::newRow("Space on Apply") << Qt::Key_Space << "promoCardApply" << false;
        QTest::newRow("Return in the field, then pulled to reload") << Qt::Key_Return << "redeem-promo-code" << true;
    }

    void aRefusedPromoIsHeardAndKeepsTheFocus()
    {
        QFETCH(Qt::Key, key);
        QFETCH(QString, control);
        QFETCH(bool, pull);
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(ui.waitForTransitions());
        OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/SubscriptionScreen.qml"), {});
        QVERIFY(ui.find("subscriptionPromoCard"));
        QObject *page = ui.find("subscriptionScreen")->findChild<QObject *>("subscriptionModel");
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->property("loading").toBool(), uiPatienceMs);
        QVERIFY(ui.settle());
        QVERIFY(ui.tabTo("redeem-promo-code"));
        ui.type(ui.find("redeem-promo-code"), "NOPE");
        QVERIFY(ui.tabTo(control));
        heard.clear();
        ui.key(key);
        const QString refused("Code not found.");
        QTRY_VERIFY2_WITH_TIMEOUT(heard.contains(refused), qPrintable(heard.join('\n')), uiPatienceMs);
        QVERIFY(ui.settle());
        QCOMPARE(shown(ui, "promoCardError"), refused);
        QVERIFY2(ui.hasFocus(control), qPrintable(a11y::describe(ui.window()->activeFocusItem())));
        if (pull) {
            QSignalSpy loads(page, SIGNAL(loadChanged()));
            QQuickItem *list = ui.find("subscriptionList");
            const QPointF from = list->mapToScene(QPointF(8, 24)); // beside the cards, clear of the scroll bar
            QTest::mousePress(ui.window(), Qt::LeftButton, {}, from.toPoint());
            for (int step = 1; step <= 20; ++step)
                QTest::mouseMove(ui.window(), (from + QPointF(0, 12 * step)).toPoint());
            QTest::mouseRelease(ui.window(), Qt::LeftButton, {}, (from + QPointF(0, 240)).toPoint());
            QTRY_VERIFY_WITH_TIMEOUT(loads.size() >= 2 && !page->property("loading").toBool(), uiPatienceMs);
            QVERIFY(ui.settle());
            QVERIFY(ui.isShown("promoCardError"));
            QVERIFY2(ui.hasFocus(control), qPrintable(a11y::describe(ui.window()->activeFocusItem())));
        }
        OverlayRegistry::current()->closeAll();
    }

    // Tab around the lock screen, then type 13: the keyboard never rests on a pad key, so the reader
    // is on the masked field or another control as the keys come, and no digit is heard. The pad's
    // keys stay in the tree as buttons the reader presses by its own navigation, never focusable.
    void noDigitIsHeardOnTheLockScreen()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(waitTask(ui.app().lock()->setPin("7989")));
        ui.app().lock()->lockNow();
        QVERIFY(ui.find("pinLockScreen"));
        QVERIFY(ui.settle());
        QTRY_VERIFY(ui.hasFocus("pinEntry"));
        for (int i = 0; i < 6; ++i) {
            ui.key(Qt::Key_Tab);
            QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(ui.window()->activeFocusItem());
            QVERIFY(focused);
            QVERIFY2(!ui.window()->activeFocusItem()->objectName().startsWith(u"pinKey"), qPrintable(a11y::describe(focused)));
        }
        QVERIFY(ui.tabTo("pinEntry"));
        heard.clear();
        for (const Qt::Key key : {Qt::Key_1, Qt::Key_3}) {
            ui.key(key);
            QVERIFY(padSettled(ui));
            QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(ui.window()->activeFocusItem());
            QVERIFY(focused);
            QVERIFY2(focused->state().passwordEdit, qPrintable(a11y::describe(focused)));
        }
        QTRY_VERIFY2(heard.contains("2 of 6"), qPrintable(heard.join('\n')));
        QAccessibleInterface *entry = QAccessible::queryAccessibleInterface(ui.find("pinEntry"));
        QCOMPARE(entry->text(QAccessible::Value).size(), 2);
        QVERIFY2(!heard.contains("1") && !heard.contains("3"), qPrintable(heard.join('\n')));

        for (const char *name : {"pinKey1", "pinKey0", "pinKeyBackspace"}) {
            QAccessibleInterface *key = QAccessible::queryAccessibleInterface(ui.find(name));
            QVERIFY(key);
            QCOMPARE(key->role(), QAccessible::Button);
            QVERIFY2(!key->state().focusable, name);
            QVERIFY(key->actionInterface());
            QVERIFY(key->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            QVERIFY2(!key->actionInterface()->actionNames().contains(QAccessibleActionInterface::setFocusAction()), name);
        }
        // The reader's press types, and leaves the focus on the field.
        QAccessible::queryAccessibleInterface(ui.find("pinKey0"))->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        QVERIFY(padSettled(ui));
        QCOMPARE(entry->text(QAccessible::Value).size(), 3);
        QVERIFY(ui.hasFocus("pinEntry"));
        waitTask(ui.app().lock()->reset());
    }

    // A country's expand button says whether its servers show: a toggle, checked while they do, and
    // the reader is told as Space changes it.
    void aCountrysExpandStateIsHeard()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        // A plan that may choose its server.
        ui.backend().state().accountByEmail("demo@naveth.test")->plan = QStringLiteral("pro");
        QVERIFY(ui.start({.windowSize = QSize(1100, 760)}));
        QVERIFY(ui.signIn());
        QTRY_VERIFY(!ui.app().tunnel()->configs().isEmpty());
        QVERIFY(ui.tabTo("locationChip"));
        ui.key(Qt::Key_Return);
        QVERIFY(ui.find("locationsView"));
        QVERIFY(ui.find("expand_de"));
        QVERIFY(ui.settle());
        QVERIFY(ui.tabTo("expand_de", 60));
        const auto focused = [&] { return QAccessible::queryAccessibleInterface(ui.window()->activeFocusItem()); };
        QVERIFY(focused());
        QCOMPARE(focused()->text(QAccessible::Name), QStringLiteral("Servers in Germany"));
        QVERIFY2(focused()->state().checkable && !focused()->state().checked, qPrintable(a11y::describe(focused())));
        for (const bool open : {true, false}) {
            const int told = checkedChanges;
            ui.key(Qt::Key_Space);
            QTRY_COMPARE(ui.findNow(QStringLiteral("server_de-fra-1")) != nullptr, open);
            QVERIFY(ui.hasFocus("expand_de"));
            QTRY_COMPARE(focused()->state().checked, open);
            QVERIFY(focused()->state().checkable);
            QVERIFY2(checkedChanges > told, open ? "opened without telling" : "closed without telling");
        }
    }

    // What holds the focus as the window starts is told again once the window is active: a focus given
    // before is not read.
    void theFocusAtStartIsToldOnceTheWindowIsActive_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("behind the lock") << true;
        QTest::newRow("the sign-in screen") << false;
    }

    void theFocusAtStartIsToldOnceTheWindowIsActive()
    {
        QFETCH(bool, locked);
        UiHarness ui;
        if (locked) {
            QVERIFY(ui.start({.storedSession = true}));
            QVERIFY(ui.find("mainScreen"));
            QVERIFY(waitTask(ui.app().lock()->setPin("7989")));
            QVERIFY(ui.restart({}));
            QVERIFY(ui.find("pinLockScreen"));
            QTRY_VERIFY(ui.hasFocus("pinEntry"));
        } else {
            QVERIFY(ui.start());
            QVERIFY(ui.find("loginScreen"));
        }
        QVERIFY(ui.settle());
        QTRY_VERIFY(ui.window()->activeFocusItem() && !a11y::accessibleName(ui.window()->activeFocusItem()).isEmpty());
        const QString name = a11y::accessibleName(ui.window()->activeFocusItem());
        focusTold.clear();
        ui.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(ui.window(), uiPatienceMs));
        QTRY_VERIFY2(focusTold.contains(name), qPrintable(name + "\ntold:\n" + focusTold.join('\n')));
        if (locked) QCOMPARE(name, QString("Naveth is locked. Enter PIN"));
        waitTask(ui.app().lock()->reset());
    }

    // The setup assistant's step is heard as each question comes in, the question names its group of
    // answers, and the done page is heard with its summary.
    void theSetupAssistantSaysItsStepsAndSummary()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(ui.waitForTransitions());
        const AppLocalizations texts(l10n::Language::En);
        heard.clear();
        OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/SetupWizardScreen.qml"), {});
        QVERIFY(ui.find("wizardChoice0_0"));
        QTRY_VERIFY2(heard.contains("Step 1 of 5"), qPrintable(heard.join('\n')));
        QAccessibleInterface *answer = QAccessible::queryAccessibleInterface(ui.find("wizardChoice0_0"));
        QVERIFY(answer && answer->parent());
        QCOMPARE(answer->parent()->role(), QAccessible::Grouping);
        QCOMPARE(answer->parent()->text(QAccessible::Name), texts.wizardRegionTitle());
        QVERIFY(ui.click("wizardChoice0_0"));
        QVERIFY(ui.click("wizardNext"));
        QTRY_VERIFY2(heard.contains("Step 2 of 5"), qPrintable(heard.join('\n')));
        for (int page = 1; page < 5; ++page) {
            QVERIFY(ui.settle());
            QVERIFY(ui.click("wizardSkip"));
        }
        QVERIFY(ui.find("wizardDone"));
        const QString summary = texts.wizardRegionTitle() + " — " + texts.wizardRegionRestrictive();
        QTRY_VERIFY2(heard.contains(texts.wizardDoneTitle()) && heard.contains(summary), qPrintable(heard.join('\n')));
        OverlayRegistry::current()->closeAll();
    }

    // The scanner page keeps the focus on itself, which says nothing: what to do, and that there is no
    // camera (none on a test machine), are heard as it opens, after its title.
    void theScannerSaysWhatToDoAndThatThereIsNoCamera()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("connectScreen"));
        QVERIFY(ui.settle());
        heard.clear();
        QVERIFY(ui.click("scanQrButton"));
        QVERIFY(ui.find("qrScannerScreen"));
        QVERIFY(ui.isShown("qrScannerNoCamera"));
        const AppLocalizations texts(l10n::Language::En);
        const QStringList expected{texts.scanQr(), texts.scanQrHint(), texts.scanQrNoCamera()};
        QTRY_VERIFY2_WITH_TIMEOUT(heard.contains(expected.last()), qPrintable(heard.join('\n')), uiPatienceMs);
        QCOMPARE(heard.mid(heard.indexOf(expected.first()), 3), expected);
        QCOMPARE(shown(ui, "qrScannerNoCameraText"), expected.last());
        OverlayRegistry::current()->closeAll();
    }

    // A form whose check fails again, its message already in view, says it again.
    void aSecondFailedSubmitIsHeard()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(ui.waitForTransitions());
        OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/SupportScreen.qml"), {});
        QVERIFY(ui.find("supportSubmit"));
        QVERIFY(ui.settle());
        const QString error("Please describe the issue in at least a few words");
        for (int attempt = 0; attempt < 2; ++attempt) {
            heard.clear();
            QVERIFY(ui.click("supportSubmit"));
            QTRY_VERIFY2_WITH_TIMEOUT(heard.contains(error), qPrintable(QString::number(attempt) + '\n' + heard.join('\n')),
                                      uiPatienceMs);
            QCOMPARE(heard.count(error), 1);
        }
        OverlayRegistry::current()->closeAll();
    }

    void changesAreHeard_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("expected"); // texts known up front; a scene adds what it reads off the screen
        const auto row = [](const char *scene, const char *locale, QStringList expected) {
            QTest::addRow("%s %s", scene, locale) << QString::fromLatin1(scene) << QString::fromLatin1(locale) << expected;
        };
        row("connect and disconnect", "en", {"Connected", "Not connected"});
        row("connect and disconnect", "fa", {"متصل", "متصل نیست"});
        row("failed connect", "en", {"Error"});
        row("wrong password", "en", {"Wrong email or password."});
        row("invalid number or passphrase", "en", {"Invalid number or passphrase"});
        row("promo code refused", "en", {"Code not found."});
        row("support form incomplete", "en", {"Please describe the issue in at least a few words"});
        row("already registered", "en", {"This email is already registered"});
        row("wrong PIN and count", "en", {"1 of 6", "Wrong PIN"});
        row("wrong PIN and count", "fa", {"پین اشتباه است"});
        row("segment by arrow key", "en", {"Sign up"});
        row("snack bar", "en", {"Copied"});
        row("page title DevicesScreen.qml", "en", {"My devices"});
        row("page title StatsScreen.qml", "en", {"Usage"});
        row("page title QrScannerScreen.qml", "en", {"Scan QR Code"});
        row("PIN set-up steps", "en", {"Set a PIN", "Confirm PIN"});
        row("one-time passphrase", "en", {});
    }

    void changesAreHeard()
    {
        QFETCH(QString, scene);
        QFETCH(QString, locale);
        QFETCH(QStringList, expected);

        CoreControl core;
        core.reset();
        UiHarness ui;
        const bool signedIn = !QStringList{"wrong password", "already registered", "segment by arrow key",
                                           "invalid number or passphrase", "promo code refused"}
                                   .contains(scene);
        QVERIFY(ui.start({.locale = locale, .storedSession = signedIn}));
        QVERIFY(ui.find(signedIn ? "mainScreen" : "loginScreen"));
        QVERIFY(ui.waitForTransitions());
        heard.clear();
        const auto click = [&](const char *name) { return ui.find(name) && ui.click(name); };

        if (scene == QLatin1String("connect and disconnect")) {
            TunnelProvider &tunnel = *ui.app().tunnel();
            QTRY_VERIFY_WITH_TIMEOUT(!tunnel.configs().isEmpty(), uiPatienceMs);
            QVERIFY(click("powerButton"));
            QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::connected, uiPatienceMs);
            QTRY_VERIFY(heard.contains(shown(ui, "stateLine")));
            QVERIFY(click("powerButton"));
            QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::disconnected, uiPatienceMs);
            QTRY_VERIFY(heard.contains(shown(ui, "stateLine")));
        } else if (scene == QLatin1String("failed connect")) {
            auto *model = ui.find("connectScreen")->findChild<ConnectScreenModel *>("connectScreenModel");
            QVERIFY(model);
            // The account's servers first: a delivery that moves the selection during the connect
            // reconnects to the new one, and the refused start would be followed by a good one.
            QTRY_VERIFY_WITH_TIMEOUT(!ui.app().tunnel()->configs().isEmpty(), uiPatienceMs);
            model->importScanned("naveth://demo:secret@de-fra-1.nodes.naveth.test:443");
            QTRY_VERIFY(ui.isShown("trustCard"));
            core.script("NavethStartTunnel", {{"reply", "no_network_permission"}, {"times", 1}});
            core.script("NavethStartDesktopVPN", {{"reply", "no_network_permission"}, {"times", 1}});
            QVERIFY(click("powerButton"));
            QTRY_COMPARE(shown(ui, "stateLine"), QString("Error"));
            QTRY_VERIFY(!shown(ui, "errorLineText").isEmpty());
            expected << shown(ui, "errorLineText");
        } else if (scene == QLatin1String("wrong password")) {
            ui.type(ui.find("login-email"), "demo@naveth.test");
            ui.type(ui.find("login-password"), "wrong-password");
            QVERIFY(click("login-submit"));
            QTRY_VERIFY(!shown(ui, "login-error-text").isEmpty());
            QCOMPARE(shown(ui, "login-error-text"), expected[0]);
        } else if (scene == QLatin1String("invalid number or passphrase")) {
            QVERIFY(click("login-method-passphrase"));
            QVERIFY(ui.find("passphraseLoginScreen"));
            ui.settle();
            ui.type(ui.find("passphrase-login-number"), "QX4D-7MTA");
            ui.type(ui.find("passphrase-login-passphrase"), "amber-canyon");
            QVERIFY(click("passphrase-login-submit"));
            QTRY_COMPARE(shown(ui, "passphrase-login-error"), expected[0]);
        } else if (scene == QLatin1String("promo code refused")) {
            ui.backend().state().accountByEmail(QStringLiteral("lapsed@naveth.test"))->subscriptions.clear();
            QVERIFY(ui.signIn(QStringLiteral("lapsed@naveth.test"), QStringLiteral("lapsed-password")));
            QVERIFY(ui.find("trialStrip"));
            QVERIFY(ui.settle());
            QVERIFY(click("trialPromo"));
            ui.type(ui.find("promoDialogField"), "NOPE");
            QVERIFY(click("promoDialogApply"));
            QTRY_COMPARE(shown(ui, "promoDialogError"), expected[0]);
        } else if (scene == QLatin1String("support form incomplete")) {
            OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/SupportScreen.qml"), {});
            QVERIFY(ui.find("supportSubmit"));
            QVERIFY(ui.settle());
            QVERIFY(click("supportSubmit"));
            QTRY_COMPARE(shown(ui, "supportDescriptionError"), expected[0]);
        } else if (scene == QLatin1String("already registered")) {
            QVERIFY(click("loginTabs_1"));
            ui.settle();
            ui.type(ui.find("signup-email"), "demo@naveth.test");
            ui.type(ui.find("signup-password"), "12345678");
            QVERIFY(click("signup-submit"));
            QTRY_VERIFY(!shown(ui, "signup-error-text").isEmpty());
            QCOMPARE(shown(ui, "signup-error-text"), expected[0]);
        } else if (scene == QLatin1String("wrong PIN and count")) {
            QVERIFY(waitTask(ui.app().lock()->setPin("2580")));
            ui.app().lock()->lockNow();
            QVERIFY(ui.find("pinLockScreen"));
            QVERIFY(ui.waitForTransitions());
            // Typed on the keyboard, the keypad's digits among them.
            for (int i = 0; i < 6; ++i) {
                ui.key(Qt::Key_1, i % 2 ? Qt::KeypadModifier : Qt::NoModifier);
                QVERIFY(padSettled(ui));
            }
            QTRY_VERIFY(!shown(ui, "pinError").isEmpty());
            expected << shown(ui, "pinError");
        } else if (scene == QLatin1String("segment by arrow key")) {
            QVERIFY(ui.tabTo("loginTabs"));
            ui.key(Qt::Key_Right);
        } else if (scene == QLatin1String("snack bar")) {
            OverlayRegistry::current()->showMessage(AppLocalizations(l10n::Language::En).copied());
            QTRY_COMPARE(shown(ui, "snackBarText"), expected[0]);
        } else if (scene.startsWith(QLatin1String("page title "))) {
            OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/" + scene.mid(11)), {});
        } else if (scene == QLatin1String("PIN set-up steps")) {
            QVERIFY(click("railItem3"));
            QVERIFY(click("appLockRow"));
            QVERIFY(ui.find("appLockSettingsScreen"));
            QVERIFY(ui.settle());
            // Space on the switch itself: it does not flip ahead of the PIN, so nothing but the page is heard.
            QVERIFY(ui.tabTo("appLockSwitch"));
            checkedChanges = 0;
            ui.key(Qt::Key_Space);
            QVERIFY(ui.find("pinSetupField"));
            QCOMPARE(checkedChanges, 0);
            QTRY_VERIFY(heard.contains(expected[0]));
            ui.type(ui.find("pinSetupField"), "2580");
            QVERIFY(click("pinSetupSubmit"));
        } else if (scene == QLatin1String("one-time passphrase")) {
            OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/PassphraseSignupScreen.qml"), {});
            QVERIFY(click("passphrase-signup-generate"));
            QTRY_VERIFY(ui.isShown("passphraseDisclosure"));
            const QQuickItem *number = ui.find("passphrase-account-number");
            const QQuickItem *passphrase = ui.find("passphrase-passphrase");
            expected << number->property("value").toString() << passphrase->property("value").toString();
            QVERIFY(!expected.contains(QString()));
        }

        for (const QString &text : expected)
            QTRY_VERIFY2_WITH_TIMEOUT(heard.contains(text), qPrintable(text + "\nheard:\n" + heard.join('\n')), uiPatienceMs);
        waitTask(ui.app().lock()->reset());
        OverlayRegistry::current()->closeAll();
    }

    // Last: the credentials it leaves unconfirmed greet the next start.
    // Once out of view, the announcement's node holds nothing: a one-time passphrase that was said
    // cannot be read from the tree afterwards.
    void aSaidPassphraseLeavesTheTree()
    {
        UiHarness ui;
        QVERIFY(ui.start());
        QVERIFY(ui.find("loginScreen"));
        QVERIFY(ui.waitForTransitions());
        OverlayRegistry::current()->push(QUrl("qrc:/Naveth/Screens/PassphraseSignupScreen.qml"), {});
        QVERIFY(ui.waitForTransitions());
        // Credentials an earlier test left unconfirmed are disclosed again at once; else new ones.
        if (!ui.isShown("passphraseDisclosure")) QVERIFY(ui.click("passphrase-signup-generate"));
        QTRY_VERIFY(ui.isShown("passphraseDisclosure"));
        const QString passphrase = ui.find("passphrase-passphrase")->property("value").toString();
        QVERIFY(!passphrase.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(heard.contains(passphrase), uiPatienceMs);
        QQuickItem *region = Announcer::current()->region();
        QVERIFY(region);
        QTRY_VERIFY_WITH_TIMEOUT(!region->isVisible(), 30'000); // it stays in view for a while
        // Nor does a node it was told in before a later text hold it after its time.
        QQuickItem *nodes = region->parentItem();
        QVERIFY(nodes);
        const auto holding = [&] {
            QStringList names;
            for (QQuickItem *node : nodes->childItems())
                if (QAccessibleInterface *read = QAccessible::queryAccessibleInterface(node);
                    read && read->text(QAccessible::Name).contains(passphrase))
                    names << read->text(QAccessible::Name);
            return names;
        };
        Announcer::current()->say(passphrase);
        QCoreApplication::sendPostedEvents(Announcer::current());
        Announcer::current()->say(QStringLiteral("Copied"));
        QTRY_VERIFY(heard.contains(QStringLiteral("Copied")));
        QCOMPARE(holding().size(), 1); // kept for a reader still on its way to it
        QTRY_VERIFY_WITH_TIMEOUT(holding().isEmpty(), 30'000); // no message: it would print the passphrase
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(region);
        QVERIFY(node);
        QVERIFY2(!node->text(QAccessible::Name).contains(passphrase), qPrintable(node->text(QAccessible::Name)));
        QVERIFY(!region->property("text").toString().contains(passphrase));
        OverlayRegistry::current()->closeAll();
    }
};

QTEST_MAIN(TestAnnouncementsUi)
#include "test_announcements_ui.moc"
