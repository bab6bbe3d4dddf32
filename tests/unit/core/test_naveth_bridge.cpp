/*
 * Drives NavethBridge against a controllable core and checks both what callers get and what the
 * core saw. A typical test scripts an export's reply, runs a bridge call, awaits its task if it
 * has one, then reads the recorded calls and the number of replies not handed back. Slow
 * operations run on workers while quick queries answer directly, so several tests hold calls
 * inside the core to prove that the event loop stays free. The core handle and the global access
 * token are shared by the tests and reset before each run. A test that makes an export hang must
 * release it before checking for replies left over.
 */
#include "services/core/core_call_error.h"
#include "services/core/naveth_bridge.h"
#include "services/core/naveth_ffi.h"

#include "platform/worker_pool.h"

#include "await_task.h"
#include "core_control.h"
#include "debug_capture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using nlohmann::json;
using namespace std::chrono_literals;
using Command = std::function<QCoro::Task<NavethBridge::CommandResult>()>;
// Lets a std::function travel through a test table column.
Q_DECLARE_METATYPE(Command)

class TestNavethBridge : public QObject {
    Q_OBJECT
private slots:
    // One handle serves the whole run; only the state behind it is reset between tests.
    void initTestCase() { core = std::make_unique<CoreControl>(); }
    void init()
    {
        // Qt Test calls init before each data row as well as each test, so scripts and recorded
        // calls of one row cannot reach the next.
        core->reset();
        currentAccessToken.clear();
    }
    void cleanupTestCase() { core->reset(); }

    void startSendsTheDocumentOfTheMomentAndLogsNoSecrets();
    void startFailuresBecomeText_data();
    void startFailuresBecomeText();
    void commandsPropagateFailures_data();
    void commandsPropagateFailures();
    void hungStartLeavesTheLoopFree();
    void callerMayStopWaiting();
    void probesRunSideBySide();
    void recoverNetworkingNeverFails();
    void probes_data();
    void probes();
    void statsStreamTicksAfterEachInterval();
    void splitTunnelSendsAddressesFirst_data();
    void splitTunnelSendsAddressesFirst();
    void uiLoopOperations();

private:
    std::unique_ptr<CoreControl> core;
};

namespace {

// The transport is left at its default, which the start test expects to see logged as tls. The key
// is a distinctive text so that a leak into the log can be searched for.
TunnelConfig sampleConfig()
{
    TunnelConfig c;
    c.server = "node1.example:443";
    c.userId = "user-7";
    c.psk = "secret-psk";
    return c;
}

// How often the core has been entered through one export; a hang is released only once its call is in.
int callsTo(const json &calls, const std::string &exportName)
{
    // The cast to int lets the result be compared directly with int literals in QCOMPARE, which
    // wants both sides of one type.
    return int(std::count_if(calls.begin(), calls.end(),
                             [&](const json &call) { return call.at("export") == exportName; }));
}

// The late calls have finished in their workers, replies handed back: only then does "unfreed" say anything.
bool workersIdle()
{
    return busyWorkers() == 0;
}

} // namespace

void TestNavethBridge::startSendsTheDocumentOfTheMomentAndLogsNoSecrets()
{
    DebugCapture capture;
    currentAccessToken = "token-at-start";
    const TunnelConfig config = sampleConfig();
    // The token belongs to the moment of the call. It is changed before the task is awaited, so a
    // start that read it late would send the wrong one.
    auto task = NavethBridge::startTunnel(config);
    currentAccessToken = "token-later";
    QCOMPARE(awaitTask(std::move(task)), std::nullopt);

    const json state = core->inspect();
    QCOMPARE(jsonText(state.at("mode")), "\"socks\"");
    const json document = json::parse(state.at("start_document").get<std::string>());
    QCOMPARE(jsonText(document.at("policy_access_token")), "\"token-at-start\"");
    // toJson reads the global token, so the lambda first puts the starting value back. The
    // comparison then covers the whole document, not just the token checked above.
    QCOMPARE(QString::fromStdString(state["start_document"].get<std::string>()), [&] {
        currentAccessToken = "token-at-start";
        return config.toJson();
    }());

    // The log names the server and the transport but not the full document, which holds the key
    // and the token.
    QCOMPARE(capture.matching("[naveth-ffi] startTunnel called with: node1.example:443 transport=tls").size(),
             1);
    QCOMPARE(capture.matching("[naveth-ffi] startTunnel result: \"\"").size(), 1);
    for (const QString &line : capture.messages()) {
        QVERIFY2(!line.contains("secret-psk") && !line.contains("token-at-start"), qPrintable(line));
    }

    // The first tunnel still runs in socks mode, so a start in the other mode is turned down, and
    // the refusal arrives as text, not as an exception.
    QCOMPARE(awaitTask(NavethBridge::startDesktopVPN(config)), "tunnel already running");
}

void TestNavethBridge::startFailuresBecomeText_data()
{
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<QByteArray>("script");
    // A null reply has no fixed wording, so such rows only ask for some text.
    QTest::addColumn<QString>("expected"); // "" = any text
    QTest::addColumn<bool>("exceptionLine");
    QTest::newRow("socks, core error")
        << false << QByteArray(R"({"reply":"no route"})") << "no route" << false;
    // A null reply makes the call itself fail, and the socks start logs that; a refusal by the
    // core, as in the row above, is an ordinary answer and logs no exception.
    QTest::newRow("socks, null reply") << false << QByteArray(R"({"null":true})") << "" << true;
    QTest::newRow("tun, core error") << true << QByteArray(R"({"reply":"no adapter"})") << "no adapter"
                                     << false;
    // The byte ff can never occur in UTF-8, so decoding fails. The desktop start turns this into
    // text too, but without the startTunnel exception line.
    QTest::newRow("tun, unreadable reply") << true << QByteArray(R"({"reply_hex":"ff"})") << "" << false;
}

void TestNavethBridge::startFailuresBecomeText()
{
    QFETCH(bool, desktop);
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    QFETCH(bool, exceptionLine);
    core->script(desktop ? "NavethStartDesktopVPN" : "NavethStartTunnel", json::parse(script.toStdString()));
    DebugCapture capture;
    const auto result = awaitTask(desktop ? NavethBridge::startDesktopVPN(sampleConfig())
                                          : NavethBridge::startTunnel(sampleConfig()));
    // An empty optional means success, so a failure must carry a text, and not an empty one.
    QVERIFY(result.has_value() && !result->isEmpty());
    if (!expected.isEmpty()) QCOMPARE(*result, expected);
    // Searching with the returned text ties the log line to what the caller was told.
    QCOMPARE(capture.matching("[naveth-ffi] startTunnel EXCEPTION: " + *result).size(),
             exceptionLine ? 1 : 0);
    // The reply has to be released even when decoding it failed.
    QCOMPARE(core->inspect().at("unfreed").get<int>(), 0);
}

void TestNavethBridge::commandsPropagateFailures_data()
{
    QTest::addColumn<QString>("exportName");
    QTest::addColumn<Command>("command");
    // Each row holds a function that makes a task, not a task, because the test needs a fresh one
    // for each of its three runs.
    QTest::newRow("stop") << "NavethStopTunnel" << Command([] { return NavethBridge::stopTunnel(); });
    QTest::newRow("kill switch") << "NavethSetKillSwitch"
                                 << Command([] { return NavethBridge::setKillSwitch(true); });
    QTest::newRow("dns upstream") << "NavethSetDNSUpstream"
                                  << Command([] { return NavethBridge::setDnsUpstream("9.9.9.9:53"); });
    QTest::newRow("install autostart")
        << "NavethInstallAutostart" << Command([] { return NavethBridge::installAutostart(); });
    QTest::newRow("remove autostart")
        << "NavethUninstallAutostart" << Command([] { return NavethBridge::uninstallAutostart(); });
}

void TestNavethBridge::commandsPropagateFailures()
{
    QFETCH(QString, exportName);
    QFETCH(Command, command);
    const QByteArray name = exportName.toUtf8();

    // Without a script the core accepts the command, and success is the empty optional.
    QCOMPARE(awaitTask(command()), std::nullopt);

    core->script(name.constData(), {{"reply", "refused"}, {"times", 1}});
    // A refusal is a normal result and comes back as the core's own text.
    QCOMPARE(awaitTask(command()), "refused");

    core->script(name.constData(), {{"null", true}, {"times", 1}});
    // A null reply is a failed call, not a refusal. The exception passes through the coroutine and
    // surfaces where the task is awaited, so callers of these commands must be ready to catch it.
    QVERIFY_THROWS_EXCEPTION(CoreCallError, awaitTask(command()));
}

void TestNavethBridge::hungStartLeavesTheLoopFree()
{
    core->script("NavethStartTunnel", {{"hang", true}});
    bool done = false;
    // The start value makes success visible: the optional can only become empty if the coroutine
    // assigns it.
    std::optional<QString> result{"unset"};
    // The coroutine uses the lambda's captures after it has been suspended, so both the lambda and
    // the locals it refers to must outlive the task.
    auto start = [&]() -> QCoro::Task<> {
        result = co_await NavethBridge::startTunnel(sampleConfig());
        done = true;
    };
    // The body runs up to its first co_await at once, so the start is already on its way when this
    // returns.
    auto task = start();

    // The loop keeps turning and the fast calls answer while the start hangs in its worker.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    // Three timer ticks can only arrive if the event loop is being served; done must still be
    // false afterwards, or the start did not hang.
    QTRY_VERIFY(ticks >= 3);
    QVERIFY(!done);
    QCOMPARE(NavethBridge::getConnectionState(), "disconnected");
    // No tunnel is up yet, so there is no snapshot, and asking for one must not block behind the
    // start.
    QVERIFY(!NavethBridge::getStats().has_value());
    QCOMPARE(awaitTask(NavethBridge::testConnection("h:443", "sni", "chrome")).error, std::nullopt);

    QTRY_COMPARE(callsTo(core->calls(), "NavethStartTunnel"), 1);
    core->release();
    QTRY_VERIFY(done);
    QCOMPARE(result, std::nullopt);
    // The released start takes full effect, as if it had never been held.
    QVERIFY(NavethBridge::isRunning());
}

void TestNavethBridge::callerMayStopWaiting()
{
    core->script("NavethStopTunnel", {{"hang", true}});
    QElapsedTimer clock;
    clock.start();
    // The export hangs, so only the 30 ms limit can end this wait. An empty optional is how
    // runOnWorker reports that.
    const auto reply = awaitTask(runOnWorker([] { return NavethFFI::stopTunnel(); }, 30ms));
    QCOMPARE(reply, std::nullopt);
    // The bound is far above 30 ms to tolerate a slow machine; it only has to show that the wait
    // ended without a release.
    QVERIFY(clock.elapsed() < 5000);

    // The call goes on in its worker; its late reply reaches nobody but is still handed back.
    QTRY_COMPARE(callsTo(core->calls(), "NavethStopTunnel"), 1);
    core->release();
    QTRY_VERIFY(workersIdle());
    QCOMPARE(core->inspect().at("unfreed").get<int>(), 0);
    // Running into the limit must not make the helper repeat the call.
    QCOMPARE(core->calls().size(), 1u);
}

void TestNavethBridge::probesRunSideBySide()
{
    // Six probes and a stop are inside the core at once; none waits for another.
    core->control(
        {{"exports", {{"NavethTestConnection", {{"hang", true}}}, {"NavethStopTunnel", {{"hang", true}}}}}});
    // Each task is under way as soon as it is created, so the loop below starts six probes without
    // waiting for one of them.
    std::vector<QCoro::Task<ConnectionTestResult>> probes;
    for (int i = 0; i < 6; ++i)
        probes.push_back(
            NavethBridge::testConnection(QStringLiteral("n%1.example:443").arg(i), "sni", "chrome"));
    auto stop = NavethBridge::stopTunnel();
    // Six probes and one stop make seven recorded calls while all of them hang. A lock around the
    // core, or a pool with fewer than seven threads, would leave this count short.
    QTRY_COMPARE(core->calls().size(), 7u);
    // Queries made on the loop must get through too while seven calls are held.
    QCOMPARE(NavethBridge::getConnectionState(), "disconnected");

    core->release();
    // One release frees all seven calls. A task can be awaited once, hence the moves.
    for (auto &probe : probes) {
        const ConnectionTestResult r = awaitTask(std::move(probe));
        QVERIFY(r.latencyMs >= 0);
        QCOMPARE(r.error, std::nullopt);
    }
    QCOMPARE(awaitTask(std::move(stop)), std::nullopt);
    QCOMPARE(core->inspect().at("unfreed").get<int>(), 0);
}

// The bridge call has no result and lets no failure out; the log is the only place where a failed
// repair shows.
void TestNavethBridge::recoverNetworkingNeverFails()
{
    DebugCapture capture;
    awaitTask(NavethBridge::recoverNetworking());
    QCOMPARE(core->inspect().at("recover_count").get<int>(), 1);
    QVERIFY(capture.matching("[naveth-bridge]").isEmpty());

    core->script("NavethRecoverNetworking", {{"null", true}});
    awaitTask(NavethBridge::recoverNetworking());
    // The capture runs through the whole test, so this count also confirms that the first,
    // successful repair added no line.
    QCOMPARE(capture.matching("[naveth-bridge] recoverNetworking failed: ").size(), 1);

    // A repair that does not answer holds its caller up only for the time limit.
    Timings timings;
    // The limit is shared state, shortened so that the hanging repair is given up after 20 ms.
    timings.recoverNetworkingTimeout = 20ms;
    Timings::set(timings);
    core->script("NavethRecoverNetworking", {{"hang", true}});
    awaitTask(NavethBridge::recoverNetworking());
    // Restored before the next check, because a failing QCOMPARE returns from the function at once
    // and would leave the short limit in force for later tests.
    Timings::reset();
    QCOMPARE(capture.matching("[naveth-bridge] recoverNetworking failed: no reply within 20 ms").size(), 1);
    // The normal, the null and the hanging repair add up to three calls.
    QTRY_COMPARE(callsTo(core->calls(), "NavethRecoverNetworking"), 3);
    core->release();
    QTRY_VERIFY(workersIdle());
    // This count is not the number of calls: three went in, but only two are counted as repairs.
    QCOMPARE(core->inspect().at("recover_count").get<int>(), 2);
    QCOMPARE(core->inspect().at("unfreed").get<int>(), 0);
}

void TestNavethBridge::probes_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("psk");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("exportName");
    // The value -2 accepts any latency that is not negative; other values must match exactly. The
    // bridge itself reports -1 when it has no measurement.
    QTest::addColumn<int>("latency");
    QTest::addColumn<QString>("error"); // "*" = any failure text, "-" = none

    // A JSON null as script leaves the core to its own answer.
    const QByteArray none = "null";
    // The full export is used only for the transport obfs together with a non-empty key. The three
    // rows that follow each break one part of that condition.
    QTest::newRow("obfs with a key") << "obfs"
                                     << "k" << none << "NavethTestConnectionFull" << -2 << "-";
    QTest::newRow("obfs without a key") << "obfs"
                                        << "" << none << "NavethTestConnection" << -2 << "-";
    // The transport is compared with regard to case, so OBFS takes the plain export.
    QTest::newRow("capitalised transport") << "OBFS"
                                           << "k" << none << "NavethTestConnection" << -2 << "-";
    QTest::newRow("tls with a key") << "tls"
                                    << "k" << none << "NavethTestConnection" << -2 << "-";
    QTest::newRow("empty reply") << ""
                                 << "" << QByteArray(R"({"reply":""})") << "NavethTestConnection" << -1
                                 << "No response";
    // An object without fields is a valid answer with no latency and no error, whereas the empty
    // text above counts as no response.
    QTest::newRow("empty object") << ""
                                  << "" << QByteArray(R"({"reply":"{}"})") << "NavethTestConnection" << -1
                                  << "-";
    // 12.0 is refused, not rounded: the latency stays -1 and the row expects an error text.
    QTest::newRow("latency with a fraction")
        << ""
        << "" << QByteArray(R"({"reply":"{\"latency_ms\":12.0}"})") << "NavethTestConnection" << -1 << "*";
    QTest::newRow("latency and error")
        << ""
        << "" << QByteArray(R"({"reply":"{\"latency_ms\":12,\"error\":\"slow\"}"})") << "NavethTestConnection"
        << 12 << "slow";
    // An error of another kind is not lost; it is passed on as compact JSON.
    QTest::newRow("error that is not text") << ""
                                            << "" << QByteArray(R"({"reply":"{\"error\":{\"code\":7}}"})")
                                            << "NavethTestConnection" << -1 << "{\"code\":7}";
    QTest::newRow("null values") << ""
                                 << "" << QByteArray(R"({"reply":"{\"latency_ms\":null,\"error\":null}"})")
                                 << "NavethTestConnection" << -1 << "-";
    QTest::newRow("not an object") << ""
                                   << "" << QByteArray(R"({"reply":"[12]"})") << "NavethTestConnection" << -1
                                   << "*";
    QTest::newRow("not json") << ""
                              << "" << QByteArray(R"({"reply":"late"})") << "NavethTestConnection" << -1
                              << "*";
    // Probes do not throw as the commands do: a null reply becomes an error text inside the
    // result.
    QTest::newRow("null reply") << ""
                                << "" << QByteArray(R"({"null":true})") << "NavethTestConnection" << -1
                                << "*";
}

void TestNavethBridge::probes()
{
    QFETCH(QString, transport);
    QFETCH(QString, psk);
    QFETCH(QByteArray, script);
    QFETCH(QString, exportName);
    QFETCH(int, latency);
    QFETCH(QString, error);

    const json s = json::parse(script.toStdString());
    // The script is set on the export the row expects.
    if (!s.is_null()) core->script(exportName.toUtf8().constData(), s);
    const ConnectionTestResult r =
        awaitTask(NavethBridge::testConnection("h:443", "sni.example", "chrome", psk, transport));

    const json calls = core->calls();
    // Exactly one call, so a failed probe is not retried through the other export.
    QCOMPARE(calls.size(), 1u);
    QCOMPARE(calls[0].at("export").get<std::string>(), exportName.toStdString());
    const bool full = exportName == "NavethTestConnectionFull";
    json expectedArgs = {"h:443", "sni.example", "chrome"};
    // The plain export has no place for transport and key, so the row with tls and a key must show
    // only three arguments.
    if (full) {
        expectedArgs.push_back(transport.toStdString());
        expectedArgs.push_back(psk.toStdString());
    }
    QCOMPARE(jsonText(calls[0].at("args")), jsonText(expectedArgs));

    if (latency == -2)
        QVERIFY(r.latencyMs >= 0);
    else
        QCOMPARE(r.latencyMs, latency);
    if (error == "-")
        QCOMPARE(r.error, std::nullopt);
    else if (error == "*")
        QVERIFY(r.error.has_value() && !r.error->isEmpty());
    else
        QCOMPARE(r.error, error);
}

void TestNavethBridge::statsStreamTicksAfterEachInterval()
{
    // The core is put into the running state directly, since the stream needs something to report
    // but no start.
    core->control({{"running", true}});
    auto stream = NavethBridge::statsStream(10ms);
    QSignalSpy spy(stream.get(), &StatsStream::snapshot);
    // Three intervals pass without a snapshot, so creating the stream must not start its timer.
    QTest::qWait(30);
    QCOMPARE(spy.size(), 0); // nothing runs before the subscription

    stream->start();
    // The event loop has not turned since start(), so this catches a snapshot emitted from within
    // start() itself.
    QCOMPARE(spy.size(), 0); // the first tick is one interval away
    QTRY_VERIFY(spy.size() >= 3);
    const auto first = spy.at(0).at(0).value<TunnelStats>();
    const auto third = spy.at(2).at(0).value<TunnelStats>();
    QVERIFY(first.connected);
    QVERIFY(third.bytesDown >= first.bytesDown);

    // Ticks without a snapshot (nothing to report, or an unreadable document) emit nothing.
    core->control({{"exports", {{"NavethGetStats", {{"reply", "{}"}}}}}});
    // Two intervals pass before the spy is cleared, so a snapshot emitted around the switch is not
    // counted in the check that follows.
    QTest::qWait(20);
    spy.clear();
    core->control({{"exports", {{"NavethGetStats", {{"reply", "{\"connected\":1}"}}}}}});
    // The number 1 is not a boolean, so each document is unreadable. About four ticks go by, and
    // none may emit a half-filled record.
    QTest::qWait(40);
    QCOMPARE(spy.size(), 0);

    // A null script gives the export back to the core's own answer. Snapshots must resume, so
    // unreadable replies have not stopped the stream.
    core->control({{"exports", {{"NavethGetStats", nullptr}}}});
    QTRY_VERIFY(spy.size() >= 1);
    stream->cancel();
    spy.clear();
    QTest::qWait(40);
    QCOMPARE(spy.size(), 0);
    // Cancelling is final: a later start leaves the stream inactive.
    stream->start();
    QVERIFY(!stream->isActive());
}

void TestNavethBridge::splitTunnelSendsAddressesFirst_data()
{
    QTest::addColumn<QStringList>("domains");
    QTest::addColumn<QStringList>("cidrs");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("logged"); // "" = nothing
    // Empty lists still have to be sent, as two empty arrays; skipping the call would leave the
    // previous lists in force.
    QTest::newRow("two empty lists") << QStringList() << QStringList() << QByteArray("null") << "";
    QTest::newRow("domains and addresses")
        << QStringList{"a.example", "b.example"} << QStringList{"10.0.0.0/8"} << QByteArray("null") << "";
    // The quote in the domain would end the JSON string early if the list were joined by hand.
    QTest::newRow("quotes are escaped") << QStringList{"x\"y"} << QStringList() << QByteArray("null") << "";
    QTest::newRow("a refusal is logged")
        << QStringList() << QStringList() << QByteArray(R"({"reply":"busy"})")
        << "[naveth-bridge] updateSplitTunnel replied: busy";
    QTest::newRow("a failure is logged") << QStringList() << QStringList() << QByteArray(R"({"null":true})")
                                         << "[naveth-bridge] updateSplitTunnel failed: ";
}

void TestNavethBridge::splitTunnelSendsAddressesFirst()
{
    QFETCH(QStringList, domains);
    QFETCH(QStringList, cidrs);
    QFETCH(QByteArray, script);
    QFETCH(QString, logged);
    const json s = json::parse(script.toStdString());
    if (!s.is_null()) core->script("NavethUpdateSplitTunnel", s);

    DebugCapture capture;
    // The caller gets neither a result nor an exception, so refusals and failures can be told
    // apart only by their log lines.
    NavethBridge::updateDesktopSplitTunnel(domains, cidrs);

    const auto asArray = [](const QStringList &list) {
        json a = json::array();
        for (const QString &t : list)
            a.push_back(t.toStdString());
        return a.dump();
    };
    const json calls = core->calls();
    QCOMPARE(calls.size(), 1u);
    // The bridge method takes domains first while the export wants addresses first. Both are plain
    // strings there, so only this comparison would notice a swap.
    QCOMPARE(jsonText(calls[0].at("args")), jsonText(json::array({asArray(cidrs), asArray(domains)})));
    if (logged.isEmpty())
        QVERIFY(capture.matching("[naveth-bridge]").isEmpty());
    else
        QCOMPARE(capture.matching(logged).size(), 1);
}

// These operations return their results directly, with no task to await.
void TestNavethBridge::uiLoopOperations()
{
    QCOMPARE(NavethBridge::removeVpnConfiguration(), std::nullopt);
    // Removing the configuration succeeds without entering the core.
    QVERIFY(core->calls().empty());

    QCOMPARE(NavethBridge::setPolicyCategoryEnabled("ads", false), std::nullopt);
    // A category the core does not know is refused with a text, not an exception.
    QVERIFY(NavethBridge::setPolicyCategoryEnabled("nope", true).has_value());
    QCOMPARE(NavethBridge::setUserPolicyOverlay(true, "[]"), std::nullopt);
    // The overlay's first argument means disabled: passing true switches the policy off.
    QVERIFY(core->inspect().at("policy_disabled").get<bool>());
    const json policy = json::parse(NavethBridge::getPolicyStatus().toStdString());
    QCOMPARE(policy.at("categories").size(), 2u);

    core->control({{"conn_state", "reconnecting"}, {"running", true}});
    QCOMPARE(NavethBridge::getConnectionState(), "reconnecting");
    // The statistics must name the same state as the direct query.
    QCOMPARE(NavethBridge::getStats()->connState, "reconnecting");

    // Failures: the overlay call turns them into text, the listen address into "", the others propagate.
    core->control({{"exports",
                    {{"NavethSetUserPolicyOverlay", {{"null", true}}},
                     {"NavethGetListenAddr", {{"null", true}}},
                     {"NavethGetPolicyStatus", {{"null", true}}},
                     {"NavethSetPolicyCategoryEnabled", {{"null", true}}},
                     {"NavethGetConnectionState", {{"null", true}}}}}});
    const auto overlay = NavethBridge::setUserPolicyOverlay(false, "[]");
    // The text names the export, so the message shows which call failed.
    QVERIFY(overlay.has_value() && overlay->contains("NavethSetUserPolicyOverlay"));
    QCOMPARE(NavethBridge::getListenAddr(), QString());
    QVERIFY_THROWS_EXCEPTION(CoreCallError, NavethBridge::getPolicyStatus());
    QVERIFY_THROWS_EXCEPTION(CoreCallError, NavethBridge::setPolicyCategoryEnabled("ads", true));
    QVERIFY_THROWS_EXCEPTION(CoreCallError, NavethBridge::getConnectionState());
    QCOMPARE(core->inspect().at("unfreed").get<int>(), 0);
}

QTEST_GUILESS_MAIN(TestNavethBridge)
#include "test_naveth_bridge.moc"
