/*
 * Runs the ping, download and upload measurements of SpeedTestEngine against a FakeTunnel, which
 * plays both the SOCKS listener and the endpoint behind it. A typical test scripts the tunnel,
 * builds its arguments with quick(), and passes the engine's task to settle(), which spins the
 * event loop until capture() has stored a value or an error text. The test then compares that
 * result with the greetings, requests, headers and messages the tunnel recorded. Tests that need
 * exact numbers share one manual clock, which the tunnel moves forward as it plays its script;
 * tests that measure real time take that clock out first.
 */
#include "fake_tunnel.h"

#include "platform/clock.h"
#include "services/tunnel/speed_test_engine.h"
#include "services/tunnel/speed_test_error.h"

#include <QTest>

#include <numeric>

#include <qcoro/qcorotask.h>

using namespace std::chrono;
using Latency = SpeedTestEngine::Latency;
using Rates = SpeedTestEngine::Rates;

namespace {

// The results go out through references to the caller's locals, so those must outlive the
// coroutine; settle() ensures this by not returning before done is set.
template <typename T> QCoro::Task<> capture(QCoro::Task<T> task, T &value, QString &error, bool &done)
{
    try {
        value = co_await std::move(task);
    } catch (const SpeedTestError &e) {
        error = e.text();
    } catch (const SpeedTestTransportError &e) {
        error = e.text();
    }
    // Set last, after the value or the error text is in place, because settle() stops looping as
    // soon as it sees this flag.
    done = true;
}

// Runs a measurement to its end: its value, or the failure's text as the run would report it.
template <typename T> std::pair<T, QString> settle(QCoro::Task<T> task)
{
    // Value-initialized, so a failed run hands back zeros beside its error text.
    T value{};
    QString error;
    bool done = false;
    // A QCoro task starts running at once, so a run that fails before its first suspension has
    // already set done here. The loop is then skipped, which matters because WaitForMoreEvents
    // would otherwise block with nothing left to wake it.
    auto running = capture(std::move(task), value, error, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return {value, error};
}

// Takes ints so that values above 127, such as 0xFF, can stand in a braced list without a
// narrowing error; the cast then keeps the low byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// Arguments that reach the endpoint through the tunnel's SOCKS listener, with waits short enough
// that a silent peer costs a test about 300 ms. The three numbers after the host are the download,
// upload and echo ports, as the expected CONNECT requests show: they end in 0,1 for a download,
// 0,2 for an upload and 0,3 for a ping.
SpeedTestRunArgs quick(const FakeTunnel &tunnel)
{
    SpeedTestRunArgs a;
    a.socksListen = tunnel.listen();
    a.endpoint = {QStringLiteral("198.18.0.1"), 1, 2, 3}; // the shipped endpoint, whatever this build's
    a.timings.echoPause = 1ms;
    a.timings.socksMethodReply = 300ms;
    a.timings.socksConnectReply = 300ms;
    a.timings.echoReplyWait = 300ms;
    a.timings.downloadCap = 3000ms;
    // Well under a second on purpose: uploadCount() relies on it to see the header's duration
    // rounded up to 1.
    a.timings.uploadLength = 100ms;
    a.timings.uploadCountWait = 300ms;
    // Much shorter than the 100 ms upload, so that samples fall inside it and the progress
    // callback runs.
    a.timings.sampleInterval = 20ms;
    return a;
}

using Events = QList<QPair<double, double>>;

} // namespace

class TestSpeedTestWire : public QObject {
    Q_OBJECT
    ManualClock clock_;

private slots:
    // Qt Test calls this before every test and every data row, so a test that removes the clock
    // does not affect the next one. The clock itself is not set back, so its time carries over
    // from row to row and checks must be relative to now().
    void init() { Clock::setInstance(&clock_); }
    void cleanup() { Clock::setInstance(nullptr); }

    void headerDuration_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QByteArray>("header");
        // The second header byte is the duration in seconds, held within 1 to 30: -4 and 0 both
        // give 1, and 31 gives 30 (0x1E).
        QTest::newRow("negative") << -4 << bytes({1, 1, 0, 0});
        QTest::newRow("zero") << 0 << bytes({1, 1, 0, 0});
        QTest::newRow("eight") << 8 << bytes({1, 8, 0, 0});
        QTest::newRow("thirty") << 30 << bytes({1, 30, 0, 0});
        QTest::newRow("above") << 31 << bytes({1, 0x1E, 0, 0});
    }
    void headerDuration()
    {
        QFETCH(int, seconds);
        QFETCH(QByteArray, header);
        QCOMPARE(SpeedTestEngine::modeHeader(seconds), header);
    }

    void listenText_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QString>("error");
        // Two messages for two stages: text without exactly one colon is refused as a whole, and
        // only after that is the part behind the colon judged as a port.
        const QString bad = QStringLiteral("Exception: invalid SOCKS listen \"%1\"");
        const QString port = QStringLiteral("Exception: invalid SOCKS port \"%1\"");
        for (const char *l : {"127.0.0.1", "[::1]:1080", "::1:1080", "a:b:c"})
            QTest::newRow(l) << l << bad.arg(QLatin1String(l));
        // Each has exactly one colon, so the host splits off and the port fails: it must be a
        // number from 1 to 65535, which rules out 0, 65536, a negative number, letters and nothing
        // at all.
        for (const char *l :
             {"127.0.0.1:0", "127.0.0.1:abc", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:-5"})
            QTest::newRow(l) << l << port.arg(QLatin1String(l));
    }
    void listenText()
    {
        QFETCH(QString, listen);
        QFETCH(QString, error);
        SpeedTestRunArgs a;
        a.socksListen = listen;
        // No tunnel is running here, so the expected text can come only from checking the listen
        // string, before a connection is tried.
        QCOMPARE(settle(SpeedTestEngine::runPing(a)).second, error);
    }

    // The listener's answers, each refused with its own fixed text; the connection is given up each time.
    void socksRefusals_data()
    {
        QTest::addColumn<QByteArray>("method"); // "-" never answers
        QTest::addColumn<bool>("closeAfterMethod");
        QTest::addColumn<QByteArray>("connect"); // "-" never answers, "" closes at once
        QTest::addColumn<QString>("error");
        const QByteArray ok = bytes({5, 0});
        const QString noAuth = QStringLiteral("Exception: SOCKS5 no-auth not accepted");
        // A code of -1 stands for a reply that ended before it was complete; a real code is one
        // unsigned byte and can't be negative.
        const auto rep = [](int code) {
            return QStringLiteral("Exception: SOCKS5 CONNECT failed (rep=%1)").arg(code);
        };
        QTest::newRow("no acceptable method") << bytes({5, 0xFF}) << false << QByteArray() << noAuth;
        QTest::newRow("wrong version") << bytes({4, 0}) << false << QByteArray() << noAuth;
        // One byte and then a close counts as a refusal of the method, not as a timeout.
        QTest::newRow("half a method reply") << bytes({5}) << true << QByteArray() << noAuth;
        QTest::newRow("method reply never comes")
            << QByteArray("-") << false << QByteArray() << "Socket operation timed out";
        QTest::newRow("closed after the method") << ok << true << QByteArray() << rep(-1);
        QTest::newRow("refused by ruleset") << ok << false << bytes({5, 2, 0, 1, 0, 0, 0, 0, 0, 0}) << rep(2);
        QTest::newRow("code 5") << ok << false << bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}) << rep(5);
        // A reply is version, code, a reserved byte, address type, address and a two-byte port.
        // With IPv4 that makes 4 + 4 + 2 = 10 bytes; only 6 come, so the success code 0 does not
        // count.
        QTest::newRow("short IPv4 reply") << ok << false << bytes({5, 0, 0, 1, 0, 0}) << rep(-1);
        // The code 5 has arrived, but the reply stops before the address type, so it is reported
        // as incomplete (-1) and not as 5.
        QTest::newRow("short failure reply") << ok << false << bytes({5, 5, 0}) << rep(-1);
        // IPv6 needs 4 + 16 + 2 = 22 bytes; these 10 would have been enough for IPv4.
        QTest::newRow("short IPv6 reply") << ok << false << bytes({5, 0, 0, 4, 0, 0, 0, 0, 0, 0}) << rep(-1);
        // The length byte promises a name of 9 characters, and 2 come.
        QTest::newRow("short name reply") << ok << false << bytes({5, 0, 0, 3, 9, 'l', 'o'}) << rep(-1);
        QTest::newRow("unknown address type") << ok << false << bytes({5, 0, 0, 7, 0, 0})
                                              << "Exception: SOCKS5 CONNECT reply has unknown address type 7";
        // Once the four leading bytes are there, a failure code is reported before the address
        // type is looked at, so type 7 gives rep=1 here and not the message of the row above.
        QTest::newRow("unknown type, failure code") << ok << false << bytes({5, 1, 0, 7}) << rep(1);
        QTest::newRow("reply never comes") << ok << false << QByteArray("-") << "Socket operation timed out";
    }
    void socksRefusals()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, closeAfterMethod);
        QFETCH(QByteArray, connect);
        QFETCH(QString, error);
        FakeTunnel tunnel;
        // The "-" of the table becomes an empty optional, which tells the tunnel to stay silent;
        // an empty byte array is still an answer.
        tunnel.methodReply = method == "-" ? std::nullopt : std::optional(method);
        tunnel.closeAfterMethod = closeAfterMethod;
        tunnel.connectReply = [connect](quint16) {
            return connect == "-" ? std::nullopt : std::optional(connect);
        };
        // Ends the short replies with a close. If the connection stayed open, the client would
        // wait for the remaining bytes and report a timeout instead of rep=-1.
        tunnel.closeAfterConnectReply = true;
        QCOMPARE(settle(SpeedTestEngine::runPing(quick(tunnel))).second, error);
        QVERIFY(tunnel.headers.isEmpty()); // nothing of the test itself was sent
    }

    // Whatever the bound address's form, the endpoint's bytes that follow it in the same packet are the
    // download's: 1000 early bytes + 9000 over 8 s = 10000 bytes = 0.01 Mbit/s.
    void replyAddressTypes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("IPv4") << bytes({5, 0, 0, 1, 10, 0, 0, 1, 0x1F, 0x90});
        QTest::newRow("IPv6") << bytes(
            {5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x1F, 0x90});
        // The name form carries its own length: 4 + 1 + 9 + 2 = 16 bytes, so the client must read
        // the length byte to know where the reply stops.
        QTest::newRow("name") << bytes(
            {5, 0, 0, 3, 9, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', 0x1F, 0x90});
    }
    void replyAddressTypes()
    {
        QFETCH(QByteArray, reply);
        FakeTunnel tunnel;
        tunnel.clock = &clock_;
        // The 1000 extra bytes follow the reply directly. If the client dropped what it had read
        // past the reply, the mean would be 9000 * 8 / 1e6 / 8 = 0.009; if it cut the reply short,
        // address bytes would be counted as download.
        tunnel.connectReply = [reply](quint16) { return reply + QByteArray(1000, 'e'); };
        // A step is a delay in milliseconds and a number of bytes to send; a count of -1 closes
        // the connection.
        tunnel.downloadSteps = {{8000, 9000}, {0, -1}};
        auto a = quick(tunnel);
        a.timings = {};
        const auto [rates, error] = settle(SpeedTestEngine::runDownload(a, {}));
        QCOMPARE(error, QString());
        QCOMPARE(rates.meanMbps, 0.01);
        QCOMPARE(tunnel.greetings, QList<QByteArray>{bytes({5, 1, 0})});
        QCOMPARE(tunnel.requests, QList<QByteArray>{bytes({5, 1, 0, 1, 198, 18, 0, 1, 0, 1})});
        QCOMPARE(tunnel.headers, QList<QByteArray>{bytes({1, 8, 0, 0})});
    }

    void echoStatistics_data()
    {
        QTest::addColumn<bool>("socks");
        QTest::addColumn<std::vector<int>>("delays"); // the first exchange is not counted
        QTest::addColumn<int>("replies");
        QTest::addColumn<double>("latency");
        QTest::addColumn<double>("jitter");
        // The first delay is left out, so the mean is (20 + 30 + 20 + 40) / 4 = 27.5. The jitter
        // is the standard deviation of the steps between neighbours: 10, 10 and 20 have mean 13.33
        // and variance 22.22, whose root is 4.714045.
        QTest::newRow("four samples") << true << std::vector<int>{5, 20, 30, 20, 40} << 5 << 27.5 << 4.714045;
        QTest::newRow("direct path") << false << std::vector<int>{5, 20, 30, 20, 40} << 5 << 27.5 << 4.714045;
        // A single counted sample has no neighbour to differ from, so the jitter is 0.
        QTest::newRow("one sample") << true << std::vector<int>{5, 12} << 2 << 12.0 << 0.0;
        // The one reply is the uncounted first, so no sample is left; both figures are 0 and the
        // run still succeeds.
        QTest::newRow("ends after one reply") << true << std::vector<int>{5} << 1 << 0.0 << 0.0;
        // A reply count of -1 sets no limit, so the client ends the run itself after 13 exchanges,
        // 12 of them counted.
        QTest::newRow("all thirteen") << true << std::vector<int>(13, 2) << -1 << 2.0 << 0.0;
    }
    void echoStatistics()
    {
        QFETCH(bool, socks);
        QFETCH(std::vector<int>, delays);
        QFETCH(int, replies);
        QFETCH(double, latency);
        QFETCH(double, jitter);
        FakeTunnel tunnel;
        tunnel.socks = socks;
        tunnel.clock = &clock_;
        tunnel.echoDelaysMs = delays;
        tunnel.echoReplies = replies;
        auto a = quick(tunnel);
        // An empty listen string makes the client connect straight to the endpoint, so host and
        // echo port must point at the fake tunnel itself.
        if (!socks) {
            a.socksListen.clear();
            a.endpoint.host = QStringLiteral("127.0.0.1");
            a.endpoint.echoPort = tunnel.port();
        }
        const auto [result, error] = settle(SpeedTestEngine::runPing(a));
        QCOMPARE(error, QString());
        QCOMPARE(result.latencyMs, latency);
        QVERIFY2(qAbs(result.jitterMs - jitter) < 1e-6, qPrintable(QString::number(result.jitterMs)));
        QCOMPARE(tunnel.greetings.size(), socks ? 1 : 0);
        if (socks) QCOMPARE(tunnel.requests, QList<QByteArray>{bytes({5, 1, 0, 1, 198, 18, 0, 1, 0, 3})});
        QCOMPARE(tunnel.headers, QList<QByteArray>{bytes({1, 3, 0, 0})});
        // Each message is the wall clock in microseconds, little-endian; after an early end the client
        // may have sent one more before it saw the end.
        const qsizetype answered = replies < 0 ? 13 : replies;
        QVERIFY(tunnel.echoMessages.size() == answered || tunnel.echoMessages.size() == answered + 1);
        // The first message was stamped before any delay had passed, so the sum of all delays is
        // taken off the present time. Each row lists as many delays as replies: 5 + 20 + 30 + 20 +
        // 40 = 115 ms, or 115000 microseconds.
        QCOMPARE(qFromLittleEndian<qint64>(tunnel.echoMessages.first().constData()),
                 duration_cast<microseconds>(clock_.now().time_since_epoch()).count() -
                     1000LL * std::accumulate(delays.begin(), delays.end(), 0));
    }

    void echoThatFallsSilentFails()
    {
        FakeTunnel tunnel;
        tunnel.echoReplies = 3;
        // Keeps the connection open after the third reply. A close there would be a normal early
        // end, as in echoStatistics(); silence must run into the reply wait and fail.
        tunnel.echoCloseAfterReplies = false;
        QCOMPARE(settle(SpeedTestEngine::runPing(quick(tunnel))).second,
                 QStringLiteral("Socket operation timed out"));
    }

    // The manual clock moves only with the endpoint's steps, so rates and fractions are exact.
    void downloadSampling_data()
    {
        QTest::addColumn<std::vector<FakeTunnel::Step>>("steps");
        QTest::addColumn<int>("capMs");
        QTest::addColumn<double>("mean");
        // Each event is a rate since the previous sample and the elapsed share of 8 s. In the "250
        // ms rule" row, nothing is reported at 100 ms; at 300 ms, 2000 bytes over 0.3 s are
        // reported with 0.3 / 8 = 0.0375; at 9 s, 1000 bytes over 8.7 s, with 9 / 8 held at 1.
        QTest::addColumn<Events>("events");
        // The rate of -1 means "not compared": TCP may deliver 10 MB in many reads, so how much
        // the sample covers is not fixed. The mean is: 80 Mbit / 8 s = 10.
        QTest::newRow("10 MB over 8 s") << std::vector<FakeTunnel::Step>{{8000, 10'000'000}, {0, -1}} << 3000
                                        << 10.0 << Events{{-1, 1.0}};
        // 100 ms is too soon for a sample; 300 ms is one; at 9 s the fraction stays at 1.
        QTest::newRow("250 ms rule")
            << std::vector<FakeTunnel::Step>{{100, 1000}, {200, 1000}, {8700, 1000}, {0, -1}} << 3000
            << 3000 * 8 / 1e6 / 9 << Events{{2000 * 8 / 1e6 / 0.3, 0.0375}, {1000 * 8 / 1e6 / 8.7, 1.0}};
        // Never closed: the first chunk after 12 s ends it ...
        QTest::newRow("deadline") << std::vector<FakeTunnel::Step>{{11000, 1000}, {2000, 1000}, {0, 1000}}
                                  << 3000 << 2000 * 8 / 1e6 / 13
                                  << Events{{1000 * 8 / 1e6 / 11, 1.0}, {1000 * 8 / 1e6 / 2, 1.0}};
        // ... and without chunks after it, the cap does.
        QTest::newRow("cap") << std::vector<FakeTunnel::Step>{{1000, 500}} << 200 << 500 * 8 / 1e6 / 1
                             << Events{{500 * 8 / 1e6 / 1, 0.125}};
    }
    void downloadSampling()
    {
        QFETCH(std::vector<FakeTunnel::Step>, steps);
        QFETCH(int, capMs);
        QFETCH(double, mean);
        QFETCH(Events, events);
        FakeTunnel tunnel;
        tunnel.clock = &clock_;
        tunnel.downloadSteps = steps;
        auto a = quick(tunnel);
        a.timings = {};
        // The other timings are back at their defaults; the cap alone comes from the row, so that
        // "cap" ends after 200 ms.
        a.timings.downloadCap = milliseconds(capMs);
        Events seen;
        const auto [rates, error] =
            settle(SpeedTestEngine::runDownload(a, [&seen](double mbps, double fraction) {
                seen.append({mbps, fraction});
            }));
        QCOMPARE(error, QString());
        QCOMPARE(rates.meanMbps, mean);
        QCOMPARE(seen.size(), events.size());
        for (int i = 0; i < events.size(); ++i) {
            if (events[i].first >= 0) QCOMPARE(seen[i].first, events[i].first);
            QCOMPARE(seen[i].second, events[i].second);
        }
        // The peak must be the highest rate handed to the callback, so it is worked out from the
        // events seen, including those whose rate the table leaves open.
        double peak = 0;
        for (const auto &e : seen)
            peak = std::max(peak, e.first);
        QCOMPARE(rates.peakMbps, peak);
    }

    // A reset is a failure of the phase while it measures; an orderly close is the normal end. Once the
    // upload waits for the endpoint's count, a reset is the connection ending first: the own count.
    void resetFailsThePhase_data()
    {
        QTest::addColumn<bool>("download");
        QTest::addColumn<bool>("reset");
        QTest::newRow("download, reset mid-stream") << true << true;
        QTest::newRow("download, closed mid-stream") << true << false;
        QTest::newRow("upload, reset before the count") << false << true;
        QTest::newRow("upload, closed before the count") << false << false;
    }
    void resetFailsThePhase()
    {
        QFETCH(bool, download);
        QFETCH(bool, reset);
        // This tunnel has no clock to move, so under the manual clock no time would pass and there
        // would be no rate to measure.
        Clock::setInstance(nullptr);
        FakeTunnel tunnel;
        tunnel.downloadSteps = {{0, 100'000}, {0, 100'000}, {0, reset ? FakeTunnel::resetStep : -1}};
        tunnel.upload = reset ? FakeTunnel::Upload::reset : FakeTunnel::Upload::close;
        auto a = quick(tunnel);
        const auto [rates, error] = download ? settle(SpeedTestEngine::runDownload(a, [](double, double) {}))
                                             : settle(SpeedTestEngine::runUpload(a, [](double, double) {}));
        const bool fails = reset && download;
        QCOMPARE(error, fails ? QStringLiteral("Connection reset by peer") : QString());
        // After a failure settle() returns zeroed rates, so the mean is checked just for the runs
        // that succeed.
        if (!fails) QVERIFY(rates.meanMbps > 0);
    }

    void uploadCount_data()
    {
        QTest::addColumn<int>("upload");
        QTest::addColumn<bool>("countUsed");
        QTest::newRow("answered count") << int(FakeTunnel::Upload::answerCount) << true;
        QTest::newRow("no answer in time") << int(FakeTunnel::Upload::silent) << false;
        QTest::newRow("closed before answering") << int(FakeTunnel::Upload::close) << false;
    }
    void uploadCount()
    {
        QFETCH(int, upload);
        QFETCH(bool, countUsed);
        Clock::setInstance(nullptr); // the upload runs on real time
        FakeTunnel tunnel;
        tunnel.upload = FakeTunnel::Upload(upload);
        tunnel.uploadAnswer = 0; // an answer is unmistakable in the mean
        int events = 0;
        const auto [rates, error] =
            settle(SpeedTestEngine::runUpload(quick(tunnel), [&events](double, double) { ++events; }));
        QCOMPARE(error, QString());
        QCOMPARE(tunnel.requests, QList<QByteArray>{bytes({5, 1, 0, 1, 198, 18, 0, 1, 0, 2})});
        QCOMPARE(tunnel.headers, QList<QByteArray>{bytes({1, 1, 0, 0})}); // 100 ms: at least 1 s
        // Whole blocks of 65536 bytes arrived, and the samples rest on the client's own count.
        QVERIFY(tunnel.uploadReceived >= 65536);
        QCOMPARE(tunnel.uploadReceived % 65536, 0u);
        QVERIFY(events > 0);
        QVERIFY(rates.peakMbps > 0);
        // The endpoint answers 0, so the mean is exactly 0 if its count was taken and above 0 if
        // the client fell back to its own. The peak stays positive either way.
        QCOMPARE(rates.meanMbps == 0, countUsed);
    }
};

// No window is needed, but the sockets and settle() need the event loop of the core application
// this macro creates.
QTEST_GUILESS_MAIN(TestSpeedTestWire)
#include "test_speed_test_wire.moc"
