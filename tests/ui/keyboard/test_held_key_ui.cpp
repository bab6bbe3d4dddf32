// Space and Return as the X server sends them: real key events put in by XTest, a held key repeated by
// the server's own auto-repeat. On a busy machine some of those repeats reach the client as a release
// and a press with no repeat flag; a held key must still act once.
#include "core_control.h"
#include "x_keyboard.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "services/tunnel/tunnel_provider.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Every core busy, as on the machine where the server's repeats lost their flag.
class BusyCores {
public:
    BusyCores()
    {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread &t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The window has taken every key event the server sent before a Shift typed now: the events of one
// connection arrive in order.
bool drained(UiHarness &ui, XKeyboard &keyboard)
{
    struct Watch : QObject {
        bool seen = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Shift)
                seen = true;
            return false;
        }
    } watch;
    ui.window()->installEventFilter(&watch);
    keyboard.send(XKeyboard::Shift, true);
    keyboard.send(XKeyboard::Shift, false);
    const bool ok = QTest::qWaitFor([&] { return watch.seen; }, uiPatienceMs);
    ui.window()->removeEventFilter(&watch);
    return ok;
}

// What the window gets while a screen reader listens for keys: Qt's AT-SPI bridge holds each key event
// the X server sends, asks the reader, then posts the window a copy (not spontaneous, no time stamp, the
// scan code kept). Under Orca none of the server's repeats reached the window flagged.
class ScreenReaderRelay : public QObject {
protected:
    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (!event->spontaneous() || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        QCoreApplication::postEvent(target, new QKeyEvent(key->type(), key->key(), key->modifiers(),
                                                          key->nativeScanCode(), key->nativeVirtualKey(),
                                                          key->nativeModifiers(), key->text(), false,
                                                          key->count()));
        return true;
    }
};

int tunnelCalls(CoreControl &core)
{
    int n = 0;
    for (const auto &call : core.calls()) {
        const std::string name = call.at("export").get<std::string>();
        n += name == "NavethStartTunnel" || name == "NavethStartDesktopVPN" || name == "NavethStopTunnel";
    }
    return n;
}

} // namespace

class TestHeldKeyUi : public QObject {
    Q_OBJECT
private slots:
    // Held ~2.5 s with every core busy, or typed three times in quick succession: a hold acts once, each
    // press of its own acts. The power button acts on the press, a navigation item (a button) on the
    // release, the error line on the press.
    void oneActionPerPress_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("actions");
        QTest::addColumn<bool>("screenReader");
        QTest::addRow("power button, Space held") << "powerButton" << int(XKeyboard::Space) << true << 1 << false;
        QTest::addRow("power button, Return held") << "powerButton" << int(XKeyboard::Return) << true << 1 << false;
        QTest::addRow("navigation item, Space held") << "railItem1" << int(XKeyboard::Space) << true << 1 << false;
        QTest::addRow("error line, Space held") << "errorLine" << int(XKeyboard::Space) << true << 1 << false;
        QTest::addRow("error line, Space three times") << "errorLine" << int(XKeyboard::Space) << false << 3 << false;
        QTest::addRow("error line, Return three times") << "errorLine" << int(XKeyboard::Return) << false << 3 << false;
        QTest::addRow("power button, Space held, a screen reader listening")
            << "powerButton" << int(XKeyboard::Space) << true << 1 << true;
        QTest::addRow("navigation item, Return held, a screen reader listening")
            << "railItem1" << int(XKeyboard::Return) << true << 1 << true;
        QTest::addRow("error line, Space three times, a screen reader listening")
            << "errorLine" << int(XKeyboard::Space) << false << 3 << true;
    }

    void oneActionPerPress()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(bool, held);
        QFETCH(int, actions);
        QFETCH(bool, screenReader);
        XKeyboard keyboard;
        QVERIFY2(keyboard.usable(), "no X server with XTest: run under with_display.sh");
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("connectScreen"));
        TunnelProvider *tunnel = ui.app().tunnel();
        QTRY_VERIFY(tunnel->selectedConfig().has_value());
        QVERIFY(ui.settle());
        QObject *model = ui.find("connectScreen")->findChild<QObject *>(QStringLiteral("connectScreenModel"));
        QVERIFY(model);
        if (control == u"errorLine") {
            core.script("NavethStartTunnel", {{"reply", "core refused: handshake timeout"}, {"times", 1}});
            core.script("NavethStartDesktopVPN", {{"reply", "core refused: handshake timeout"}, {"times", 1}});
            QVERIFY(ui.click("powerButton"));
            QTRY_COMPARE(tunnel->state(), TunnelState::error);
            QVERIFY(ui.find("errorLine"));
        }
        QQuickItem *item = ui.find(control);
        QVERIFY(item);
        QSignalSpy copied(model, SIGNAL(message(QString)));
        QSignalSpy clicked(item, control.startsWith(u"railItem") ? SIGNAL(clicked()) : SIGNAL(destroyed()));
        QVERIFY(ui.tabTo(control));

        keyboard.repeatHeldKeys();
        keyboard.focus(ui.window());
        QTRY_VERIFY(ui.window()->isActive());
        QVERIFY(ui.hasFocus(control));
        const int callsBefore = tunnelCalls(core);
        ScreenReaderRelay relay;
        if (screenReader) qApp->installEventFilter(&relay);
        if (held) {
            BusyCores busy;
            keyboard.send(XKeyboard::Key(key), true);
            // The hold itself, long enough for dozens of the server's repeats.
            QTest::qWait(2500);
            keyboard.send(XKeyboard::Key(key), false);
        } else {
            for (int i = 0; i < actions; ++i) {
                keyboard.send(XKeyboard::Key(key), true, 40);
                keyboard.send(XKeyboard::Key(key), false, 40);
            }
        }
        QVERIFY(drained(ui, keyboard));
        qApp->removeEventFilter(&relay);
        QVERIFY(ui.settle());
        QTRY_VERIFY(tunnel->state() != TunnelState::connecting && tunnel->state() != TunnelState::disconnecting);

        if (control == u"powerButton")
            QCOMPARE(tunnelCalls(core) - callsBefore, actions);
        else if (control == u"errorLine")
            QCOMPARE(copied.size(), actions);
        else
            QCOMPARE(clicked.size(), actions);
        if (tunnel->state() == TunnelState::connected) {
            // Down again before the window goes, as a user leaves it.
            QVERIFY(ui.click("powerButton"));
            QTRY_COMPARE(tunnel->state(), TunnelState::disconnected);
        }
    }

    // A held Space on a button that opens a field goes nowhere once the button has acted: the dialog opens
    // once and its field stays empty until the key is let go; a hold that starts in the field types.
    void aHeldSpaceTypesNothingIntoTheFieldItOpened_data()
    {
        QTest::addColumn<bool>("screenReader");
        QTest::addRow("every core busy") << false;
        QTest::addRow("every core busy, a screen reader listening") << true;
    }

    void aHeldSpaceTypesNothingIntoTheFieldItOpened()
    {
        QFETCH(bool, screenReader);
        XKeyboard keyboard;
        QVERIFY2(keyboard.usable(), "no X server with XTest: run under with_display.sh");
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        for (const char *step : {"railItem1", "routesSegments_1"}) {
            QVERIFY2(ui.click(step), step);
            QVERIFY(ui.waitForTransitions());
        }
        QQuickItem *view = ui.find("policiesView");
        QObject *dialog = view ? view->findChild<QObject *>(QStringLiteral("domainDialog")) : nullptr;
        QVERIFY(dialog);
        QSignalSpy opened(dialog, SIGNAL(opened()));
        QVERIFY(ui.tabTo("addRuleButton", 80));

        keyboard.repeatHeldKeys();
        keyboard.focus(ui.window());
        QTRY_VERIFY(ui.window()->isActive());
        QVERIFY(ui.hasFocus("addRuleButton"));
        ScreenReaderRelay relay;
        if (screenReader) qApp->installEventFilter(&relay);
        {
            BusyCores busy;
            keyboard.send(XKeyboard::Space, true);
            QTest::qWait(2500);
            keyboard.send(XKeyboard::Space, false);
        }
        QVERIFY(drained(ui, keyboard));
        QVERIFY(ui.settle());
        QTRY_VERIFY(ui.hasFocus("domainField"));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(ui.read("domainField", "text").toString(), QString());

        // Let go, the key is the field's again, and a hold that starts in it types its repeats.
        keyboard.send(XKeyboard::Space, true);
        QTest::qWait(1500);
        keyboard.send(XKeyboard::Space, false);
        QVERIFY(drained(ui, keyboard));
        qApp->removeEventFilter(&relay);
        const QString typed = ui.read("domainField", "text").toString();
        QVERIFY2(typed.size() > 1 && typed.trimmed().isEmpty(), qPrintable('"' + typed + '"'));
        QCOMPARE(opened.size(), 1);
    }

    // Return held in a one-line field submits it once: in the sign-in form's e-mail field it moves on to
    // the password, and no sign-in is tried with an empty one.
    void aHeldReturnSubmitsAFieldOnce()
    {
        XKeyboard keyboard;
        QVERIFY2(keyboard.usable(), "no X server with XTest: run under with_display.sh");
        UiHarness ui;
        QVERIFY(ui.start());
        QVERIFY(ui.find("loginScreen"));
        QVERIFY(ui.settle());
        ui.type(ui.find("login-email"), "demo@naveth.test");
        keyboard.repeatHeldKeys();
        keyboard.focus(ui.window());
        QTRY_VERIFY(ui.window()->isActive());
        QTRY_VERIFY(ui.hasFocus("login-email"));
        {
            BusyCores busy;
            keyboard.send(XKeyboard::Return, true);
            QTest::qWait(1500);
            keyboard.send(XKeyboard::Return, false);
        }
        QVERIFY(drained(ui, keyboard));
        QVERIFY(ui.settle());
        QVERIFY(ui.hasFocus("login-password"));
        QCOMPARE(ui.read("login-password-error", "text").toString(), QString());
        QCOMPARE(ui.read("login-error", "message").toString(), QString());
    }
};

QTEST_MAIN(TestHeldKeyUi)
#include "test_held_key_ui.moc"
