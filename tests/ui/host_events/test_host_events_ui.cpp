// The window host's activation through the real window: coming back to a connect that the core's
// "reconnecting" has held for 20 s recovers it; coming back while connected does nothing more.
#include "ui_harness.h"

#include "core_control.h"
#include "debug_capture.h"

#include "app/naveth_app.h"
#include "platform/clock.h"

#include <QGuiApplication>
#include <QTest>

#include <optional>

using namespace std::chrono;

class TestHostEventsUi : public QObject {
    Q_OBJECT

    // The user leaves the window and comes back to it: the application goes inactive, then active.
    static bool awayAndBack(QQuickWindow *window)
    {
        window->hide();
        if (!QTest::qWaitFor([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }))
            return false;
        window->show();
        window->requestActivate();
        return QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    }

private slots:
    void foregroundRecoversAStuckConnect()
    {
        CoreControl core;
        core.reset();
        // The back end's tokens run on real time: the manual clock starts there and moves 20 s only.
        ManualClock clock(system_clock::now());
        Clock::setInstance(&clock);
        {
            UiHarness ui;
            QVERIFY(ui.start());
            QVERIFY(ui.signIn());
            QVERIFY(ui.find("connectScreen"));
            QTRY_VERIFY(!ui.app().tunnel()->configs().isEmpty());
            QVERIFY(ui.click("powerButton"));
            QTRY_COMPARE(ui.read("stateLine", "text").toString(), QString("Connected"));
            QCOMPARE(core.starts(), 1);

            // The core loses its peer and says so; the count of 20 s begins there.
            core.control({{"conn_state", "reconnecting"}});
            QTRY_COMPARE(ui.app().tunnel()->state(), TunnelState::connecting);
            QTRY_COMPARE(ui.read("stateLine", "text").toString(), QString("Connecting..."));

            std::optional<DebugCapture> log;
            log.emplace();
            const auto has = [&](const QString &line) { return !log->matching(line).isEmpty(); };
            clock.advance(microseconds{19'999'000});
            QVERIFY(awayAndBack(ui.window()));
            QTRY_VERIFY(has("[system_events] native event: didBecomeActive"));
            QTest::qWait(100);
            QVERIFY(!has("[tunnel_provider] system foreground"));
            QCOMPARE(ui.app().tunnel()->state(), TunnelState::connecting);

            clock.advance(milliseconds{1});
            QVERIFY(awayAndBack(ui.window()));
            QTRY_VERIFY(has("[tunnel_provider] wake cycle finished (foreground)"));
            QVERIFY(has("[tunnel_provider] system foreground — recovering tunnel (state=connecting"));
            QVERIFY(has("[tunnel_provider] wake: previous session torn down"));
            QVERIFY(has("[tunnel_provider] wake: reconnect settled as connected"));
            QCOMPARE(core.starts(), 2);
            QTRY_COMPARE(ui.read("stateLine", "text").toString(), QString("Connected"));

            // Connected: coming back does nothing more.
            log.emplace();
            clock.advance(seconds{1});
            QVERIFY(awayAndBack(ui.window()));
            QTRY_VERIFY(has("[system_events] native event: didBecomeActive"));
            QTest::qWait(100);
            QVERIFY(!has("[tunnel_provider] system foreground"));
            QCOMPARE(core.starts(), 2);
            QCOMPARE(ui.app().tunnel()->state(), TunnelState::connected);
        }
        Clock::setInstance(nullptr);
    }
};

QTEST_MAIN(TestHostEventsUi)
#include "test_host_events_ui.moc"
