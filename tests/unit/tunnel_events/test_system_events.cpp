/*
 * Feeds native calls and clock gaps to the system event service and checks which events come out,
 * in which order, and which lines it logs. One hand-moved clock is installed as the global one for
 * the whole run and is not set back between tests, so the event tests each build a fresh service
 * and count time only by their own advances. A signal spy attached before the first call collects
 * the events, and one helper drains it. The last tests check the gap's text form, the shared
 * service instance and the host description.
 */
#include "platform/clock.h"
#include "platform/host_platform.h"
#include "platform/timings.h"
#include "services/tunnel/client_log.h"
#include "services/tunnel/system_events.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono;

// Lets a SystemEvent travel inside a QVariant, which both the spy's recorded arguments and the
// QList<SystemEvent> data column depend on.
Q_DECLARE_METATYPE(SystemEvent)

class TestSystemEvents : public QObject {
    Q_OBJECT
    ManualClock clock_;

    // Runs the event loop once, then returns what the spy has recorded and empties it, so a second
    // call reports only later events.
    static QList<SystemEvent> received(QSignalSpy &spy)
    {
        QCoreApplication::processEvents(); // events arrive on a later turn of the loop
        QList<SystemEvent> out;
        for (const auto &args : spy)
            out << args.at(0).value<SystemEvent>();
        spy.clear();
        return out;
    }

private slots:
    void initTestCase()
    {
        qunsetenv("LOCALAPPDATA");
        qRegisterMetaType<SystemEvent>();
        Clock::setInstance(&clock_);
    }
    // The global pointer is cleared while clock_ still exists, since clock_ dies with the test
    // object.
    void cleanupTestCase() { Clock::setInstance(nullptr); }

    void channelMethods_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QList<SystemEvent>>("events");
        QTest::addColumn<QString>("extraLog");
        QTest::newRow("wake") << "wake" << QVariant(42) << QList<SystemEvent>{SystemEvent::wake} << "";
        QTest::newRow("active") << "didBecomeActive" << QVariant() << QList<SystemEvent>{SystemEvent::foreground} << "";
        QTest::newRow("sleep") << "willSleep" << QVariant() << QList<SystemEvent>{SystemEvent::willSleep} << "";
        // This call is only logged, with its arguments as compact JSON; an unknown name such as
        // "reboot" also yields no event, just the common "native event" line.
        QTest::newRow("extension") << "systemExtensionState" << QVariant(QVariantMap{{"state", "on"}})
                                   << QList<SystemEvent>{} << R"([system_events] system extension state: {"state":"on"})";
        QTest::newRow("unknown") << "reboot" << QVariant() << QList<SystemEvent>{} << "";
    }
    void channelMethods()
    {
        QFETCH(QString, method);
        QFETCH(QVariant, arguments);
        QFETCH(QList<SystemEvent>, events);
        QFETCH(QString, extraLog);
        SystemEventService service;
        QSignalSpy spy(&service, &SystemEventService::event);
        // Expected messages must be registered before the call that logs them. QtTest fails the
        // test if one never arrives, so this also asserts the log line.
        QTest::ignoreMessage(QtDebugMsg, qPrintable("[system_events] native event: " + method));
        if (!extraLog.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, qPrintable(extraLog));
        service.onNativeEvent(method, arguments);
        QCOMPARE(received(spy), events);
    }

    void heartbeatGap_data()
    {
        QTest::addColumn<qint64>("gapMicros");
        QTest::addColumn<bool>("wakes");
        // The threshold itself does not count: 30,000,000 µs is exactly 30 s and stays quiet, one
        // microsecond more is a wake.
        QTest::newRow("exactly the threshold") << qint64(30'000'000) << false;
        QTest::newRow("one microsecond over") << qint64(30'000'001) << true;
        QTest::newRow("several minutes") << qint64(400'000'000) << true;
        QTest::newRow("clock moved back") << qint64(-5'000'000) << false;
    }
    void heartbeatGap()
    {
        QFETCH(qint64, gapMicros);
        QFETCH(bool, wakes);
        SystemEventService service;
        QSignalSpy spy(&service, &SystemEventService::event);
        clock_.advance(microseconds{gapMicros});
        if (wakes)
            QTest::ignoreMessage(QtDebugMsg, qPrintable("[system_events] heartbeat gap " +
                                                        formatGap(microseconds{gapMicros}) +
                                                        " > 0:00:30.000000 — firing wake"));
        service.heartbeat();
        QCOMPARE(received(spy), wakes ? QList<SystemEvent>{SystemEvent::wake} : QList<SystemEvent>{});
        // Shows that a heartbeat moves its own reference point. After the 400 s gap this tick must
        // measure 10 s; measured from the old point it would be 410 s and fire again.
        clock_.advance(10s); // the next regular tick reports nothing more
        service.heartbeat();
        QCOMPARE(received(spy), QList<SystemEvent>{});
    }

    void nativeWakeResetsTheHeartbeat()
    {
        SystemEventService service;
        QSignalSpy spy(&service, &SystemEventService::event);
        // By the heartbeat 25 + 300 + 20 = 345 s have passed since the service was built, but only
        // 20 s since the native wake. A second wake here would mean the native one had not
        // restarted the count.
        clock_.advance(25s);
        service.onNativeEvent(QStringLiteral("willSleep"));
        clock_.advance(minutes{5});
        service.onNativeEvent(QStringLiteral("wake"));
        clock_.advance(20s);
        service.heartbeat();
        QCOMPARE(received(spy), (QList<SystemEvent>{SystemEvent::willSleep, SystemEvent::wake}));
    }

    void sleepWithoutWakeCallIsStillSeen()
    {
        SystemEventService service;
        QSignalSpy spy(&service, &SystemEventService::event);
        service.onNativeEvent(QStringLiteral("willSleep"));
        // Becoming active reports foreground but does not stand in for a wake, so the 180 s gap
        // that follows must still produce one.
        service.onNativeEvent(QStringLiteral("didBecomeActive"));
        clock_.advance(minutes{3});
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("heartbeat gap 0:03:00.000000"));
        service.heartbeat();
        QCOMPARE(received(spy), (QList<SystemEvent>{SystemEvent::willSleep, SystemEvent::foreground, SystemEvent::wake}));
    }

    void gapFormat()
    {
        QCOMPARE(formatGap(microseconds{30'000'000}), QStringLiteral("0:00:30.000000"));
        // Hours are not padded, minutes and seconds take two digits, and the fraction has six, so
        // 5 µs reads as .000005.
        QCOMPARE(formatGap(hours{2} + minutes{3} + seconds{4} + microseconds{5}), QStringLiteral("2:03:04.000005"));
    }

    void singleInstanceAndHost()
    {
        QCOMPARE(&SystemEventService::instance(), &SystemEventService::instance());
        QCOMPARE(HostPlatform::instance().tag, QStringLiteral("windows"));
        QVERIFY(HostPlatform::instance().isDesktop);
        QVERIFY(!HostPlatform::instance().isMobile);
    }
};

QTEST_GUILESS_MAIN(TestSystemEvents)
#include "test_system_events.moc"
