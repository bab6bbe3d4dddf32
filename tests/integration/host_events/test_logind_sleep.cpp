// The window host hears logind's PrepareForSleep on the system bus and feeds the tunnel's system
// events: a logind stand-in owns org.freedesktop.login1 on a private bus that DBUS_SYSTEM_BUS_ADDRESS
// names (with_private_system_bus.sh).
#include "tunnel_fixture.h"

#include "debug_capture.h"
#include "platform/system_event_host.h"
#include "services/tunnel/system_events.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTest>

namespace {

// Owns org.freedesktop.login1 and sends the manager's PrepareForSleep, as logind does.
class LogindStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit LogindStandIn(const QDBusConnection &bus) : bus_(bus) {}
    bool registerOnBus()
    {
        return bus_.registerObject(QStringLiteral("/org/freedesktop/login1"), this,
                                   QDBusConnection::ExportAllSignals) &&
               bus_.registerService(QStringLiteral("org.freedesktop.login1"));
    }

signals:
    void PrepareForSleep(bool start);

private:
    QDBusConnection bus_;
};

const QString kNoLogind = QStringLiteral("[window_host] no logind on the system bus");

} // namespace

class TestLogindSleep : public QObject {
    Q_OBJECT

    std::unique_ptr<LogindStandIn> logind_;

    // Its own connection, as logind is another peer on the bus.
    LogindStandIn &logind()
    {
        if (!logind_) {
            const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
            auto bus = QDBusConnection::connectToBus(address, QStringLiteral("logind-stand-in"));
            logind_ = std::make_unique<LogindStandIn>(bus);
            if (!logind_->registerOnBus())
                qFatal("the logind stand-in could not take its name on %s", qPrintable(address));
        }
        return *logind_;
    }

    static bool has(const DebugCapture &log, const QString &line) { return !log.matching(line).isEmpty(); }

private slots:
    void initTestCase()
    {
        qunsetenv("LOCALAPPDATA");     // the client log stays in the debug output
        Timings::set(shrunkTimings()); // the 10 s heartbeat and the 30 s gap stay as shipped
    }
    void cleanupTestCase() { Timings::reset(); }

    // Before logind owns its name: one line says so; the service still works on its heartbeat.
    void logindAbsentAtStart()
    {
        if (qEnvironmentVariableIsSet("NAVETH_NO_SYSTEM_BUS")) QSKIP("needs the private bus");
        QVERIFY2(QDBusConnection::systemBus().isConnected(), "run under with_private_system_bus.sh");
        DebugCapture log;
        SystemEventService::instance();
        QVERIFY(TunnelFixture::waitUntil([&] { return has(log, kNoLogind); }));
        QTest::qWait(50);
        QCOMPARE(log.matching(kNoLogind).size(), 1);
    }

    // PrepareForSleep(true) stops the connectivity monitor and nothing else; PrepareForSleep(false)
    // runs the wake cycle at once, long before a heartbeat could notice anything.
    void sleepAndWake()
    {
        if (qEnvironmentVariableIsSet("NAVETH_NO_SYSTEM_BUS")) QSKIP("needs the private bus");
        SystemEventService &events = SystemEventService::instance();
        LogindStandIn &standIn = logind();
        TunnelFixture f;
        f.tunnel->bindSystemEvents(events);
        f.connected();
        QVERIFY(f.tunnel->connectivityMonitorRunning());

        DebugCapture log;
        emit standIn.PrepareForSleep(true);
        QVERIFY(f.waitUntil([&] { return !f.tunnel->connectivityMonitorRunning(); }));
        QVERIFY(has(log, QStringLiteral("[system_events] native event: willSleep")));
        QVERIFY(f.tunnel->statsPollRunning()); // the tunnel is left alone
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
        QCOMPARE(f.starts(), 1);

        QElapsedTimer sinceResume;
        sinceResume.start();
        emit standIn.PrepareForSleep(false);
        QVERIFY(f.waitUntil(
            [&] { return has(log, QStringLiteral("[tunnel_provider] wake cycle finished (wake)")); }));
        QVERIFY2(sinceResume.elapsed() < 5000, "the wake waited for something else");
        QCOMPARE(log.matching(QStringLiteral("[system_events] native event: wake")).size(), 1);
        QVERIFY(!has(log, QStringLiteral("[system_events] heartbeat gap")));
        QVERIFY(
            has(log, QStringLiteral("[tunnel_provider] system wake — recovering tunnel (state=connected")));
        QCOMPARE(f.callsOf("NavethRecoverNetworking"), 1);
        QCOMPARE(f.starts(), 2);
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
        QVERIFY(f.tunnel->connectivityMonitorRunning()); // back with the reconnect
    }

    // A host that tells of one sleep or resume twice still gives one call each.
    void repeatedNoticesAreOneCall()
    {
        if (qEnvironmentVariableIsSet("NAVETH_NO_SYSTEM_BUS")) QSKIP("needs the private bus");
        SystemEventService::instance();
        LogindStandIn &standIn = logind();
        DebugCapture log;
        for (bool start : {true, true, false, false, true, false}) {
            emit standIn.PrepareForSleep(start);
            QTest::qWait(20); // delivered in order, but not within one turn of the loop
        }
        const auto calls = [&] { return log.matching(QStringLiteral("[system_events] native event: ")); };
        QVERIFY(TunnelFixture::waitUntil([&] { return calls().size() == 4; }));
        QTest::qWait(50);
        QCOMPARE(
            calls(),
            (QStringList{"[system_events] native event: willSleep", "[system_events] native event: wake",
                         "[system_events] native event: willSleep", "[system_events] native event: wake"}));
    }

    // No system bus: one line, and the service runs on its heartbeat.
    void withoutSystemBus()
    {
        if (!qEnvironmentVariableIsSet("NAVETH_NO_SYSTEM_BUS")) QSKIP("runs without a system bus");
        DebugCapture log;
        SystemEventHost host;
        const QStringList lines = log.matching(QStringLiteral("[window_host] "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("[window_host] no system bus (")),
                 qPrintable(lines.first()));
        QVERIFY(lines.first().endsWith(QStringLiteral("sleep and wake are noticed by the heartbeat only")));
    }
};

QTEST_GUILESS_MAIN(TestLogindSleep)
#include "test_logind_sleep.moc"
