/*
 * Measures latency, download rate and upload rate against the test endpoint, one coroutine per
 * measurement, each on a connection of its own. A run opens the connection, sends a four-byte mode
 * header, drains it, measures, and closes before it returns or throws. Elapsed times come from the
 * Clock instance, while limits handed to the connection's waits are built from
 * steady_clock::now(), because the connection compares them with that clock. The transfers feed
 * running byte totals to a sampler, which reports progress and keeps the peak; the average is
 * computed separately at the end.
 */
#include "speed_test_engine.h"

#include "platform/clock.h"
#include "services/tunnel/speed_test_connection.h"
#include "services/tunnel/speed_test_error.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <exception>

using namespace std::chrono;

namespace {

// Must stay a multiple of four: the block is filled as 32-bit words, here 16,384 of them.
constexpr qsizetype uploadBlock = 65536;
constexpr int blocksPerDrain = 8;

// Decimal megabits: 1,000,000 bytes in 500,000 µs give 16. An elapsed time of zero gives 0 instead
// of a division by zero.
double mbitPerSecond(quint64 bytes, microseconds elapsed)
{
    const double seconds = elapsed.count() / 1e6;
    return seconds > 0 ? bytes * 8 / 1e6 / seconds : 0;
}

// Rounds down: 8,500 ms give 8, and 999 ms give 0, which modeHeader raises to 1.
int wholeSeconds(milliseconds length)
{
    return static_cast<int>(duration_cast<seconds>(length).count());
}

// The 250 ms sampling of a transfer: the rate of the last interval, its peak, and the phase's fraction.
class RateSampler {
public:
    // Keeps a reference to the callback, so the callback must outlive the sampler; in the
    // transfers it is a coroutine parameter and lives in the same frame.
    RateSampler(steady_clock::time_point start, const SpeedTestTimings &t,
                SpeedTestEngine::OnProgress &onProgress)
        : start_(start), last_(start), interval_(t.sampleInterval), onProgress_(onProgress)
    {}
    void setPhaseLength(milliseconds length) { length_ = length; }

    // Takes the running total, not an increment, and it must not shrink, since the unsigned
    // difference would wrap. The rate uses the time really elapsed: 1,000,000 new bytes after 400
    // ms are 20 Mbit/s, even with a 250 ms interval.
    void sample(quint64 count, steady_clock::time_point now)
    {
        if (duration_cast<milliseconds>(now - last_) < interval_) return;
        const double rate = mbitPerSecond(count - lastCount_, duration_cast<microseconds>(now - last_));
        peak_ = std::max(peak_, rate);
        const double sinceStart = duration_cast<milliseconds>(now - start_).count();
        // 2,000 ms into a phase of 8,000 ms is 0.25; a phase that overruns stays at 1.
        const double fraction =
            length_.count() > 0 ? std::clamp(sinceStart / length_.count(), 0.0, 1.0) : 1.0;
        if (onProgress_) onProgress_(rate, fraction);
        lastCount_ = count;
        last_ = now;
    }
    double peak() const { return peak_; }

private:
    steady_clock::time_point start_, last_;
    milliseconds interval_;
    milliseconds length_{8000};
    quint64 lastCount_ = 0;
    double peak_ = 0;
    SpeedTestEngine::OnProgress &onProgress_;
};

steady_clock::time_point monotonic()
{
    return Clock::instance().monotonic();
}

} // namespace

QByteArray SpeedTestEngine::modeHeader(int seconds)
{
    QByteArray header(4, '\0');
    header[0] = 1;
    header[1] = static_cast<char>(std::clamp(seconds, 1, 30));
    return header;
}

// Latency is the mean; jitter is the standard deviation of the absolute steps between neighbouring
// samples. For 10, 12 and 11 ms the mean is 11, the steps are 2 and 1, and the jitter is 0.5.
// Fewer than three samples always give a jitter of 0.
SpeedTestEngine::Latency SpeedTestEngine::latencyAndJitter(const std::vector<double> &rtts)
{
    if (rtts.empty()) return {};
    double sum = 0;
    for (double r : rtts)
        sum += r;
    Latency out{sum / rtts.size(), 0};
    if (rtts.size() < 2) return out;
    std::vector<double> diffs;
    for (size_t i = 1; i < rtts.size(); ++i)
        diffs.push_back(std::abs(rtts[i] - rtts[i - 1]));
    double mean = 0;
    for (double d : diffs)
        mean += d;
    mean /= diffs.size();
    double variance = 0;
    for (double d : diffs)
        variance += (d - mean) * (d - mean);
    out.jitterMs = std::sqrt(variance / diffs.size());
    return out;
}

QCoro::Task<SpeedTestEngine::Latency> SpeedTestEngine::runPing(SpeedTestRunArgs args)
{
    const SpeedTestTimings t = args.timings;
    auto c = co_await SpeedTestConnection::open(args.socksListen, args.endpoint.echoPort, args.endpoint, t);
    // A handler cannot contain co_await, so the exception is kept here and rethrown once the
    // connection has been closed.
    std::exception_ptr failure;
    std::vector<double> samples;
    try {
        c->write(modeHeader(3));
        co_await c->drain(t.drainLimit);
        for (int i = 0; i < t.echoExchanges; ++i) {
            const auto wall = duration_cast<microseconds>(Clock::instance().now().time_since_epoch()).count();
            QByteArray message(8, '\0');
            qToLittleEndian<qint64>(wall, message.data());
            // The round trip is timed with the monotonic clock; the wall time is only the payload,
            // so a clock adjustment cannot distort a sample.
            const auto sent = monotonic();
            c->write(message);
            co_await c->drain(t.drainLimit);
            const auto echoed = co_await c->readExact(8, steady_clock::now() + t.echoReplyWait);
            if (!echoed) break; // the echo ended early: keep the samples so far
            const auto received = monotonic();
            // The first exchange is left out of the samples. Dividing by 1000.0 keeps the
            // fraction: 12,345 µs become 12.345 ms.
            if (i > 0) samples.push_back(duration_cast<microseconds>(received - sent).count() / 1000.0);
            co_await QCoro::sleepFor(t.echoPause);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await c->close(t.drainLimit);
    if (failure) std::rethrow_exception(failure);
    co_return latencyAndJitter(samples);
}

QCoro::Task<SpeedTestEngine::Rates> SpeedTestEngine::runDownload(SpeedTestRunArgs args, OnProgress onProgress)
{
    const SpeedTestTimings t = args.timings;
    auto c =
        co_await SpeedTestConnection::open(args.socksListen, args.endpoint.downloadPort, args.endpoint, t);
    std::exception_ptr failure;
    Rates rates;
    try {
        c->write(modeHeader(wholeSeconds(t.downloadLength)));
        co_await c->drain(t.drainLimit);
        const auto start = monotonic();
        // Checked only when bytes have arrived; on a silent connection it is the cap, passed to
        // the wait, that ends the phase.
        const auto deadline = start + t.downloadDeadline;
        const auto cap = steady_clock::now() + t.downloadCap;
        RateSampler sampler(start, t, onProgress);
        sampler.setPhaseLength(t.downloadLength);
        quint64 bytes = 0;
        for (;;) {
            // Per chunk: a count and a clock reading; the sampler does more only every interval.
            if (const qint64 n = c->discardAvailable(); n > 0) {
                bytes += static_cast<quint64>(n);
                const auto now = monotonic();
                sampler.sample(bytes, now);
                if (now > deadline) break;
            }
            // Comes after the discard, so bytes that arrived just before an orderly end are still
            // counted.
            c->throwIfFailed();
            if (c->ended()) break;
            const bool woke = co_await c->waitForActivity(cap);
            if (!woke) break; // the cap ends the phase without failing it
        }
        rates = {mbitPerSecond(bytes, duration_cast<microseconds>(monotonic() - start)), sampler.peak()};
    } catch (...) {
        failure = std::current_exception();
    }
    co_await c->close(t.drainLimit);
    if (failure) std::rethrow_exception(failure);
    co_return rates;
}

QCoro::Task<SpeedTestEngine::Rates> SpeedTestEngine::runUpload(SpeedTestRunArgs args, OnProgress onProgress)
{
    const SpeedTestTimings t = args.timings;
    auto c = co_await SpeedTestConnection::open(args.socksListen, args.endpoint.uploadPort, args.endpoint, t);
    std::exception_ptr failure;
    Rates rates;
    try {
        c->write(modeHeader(wholeSeconds(t.uploadLength)));
        co_await c->drain(t.drainLimit);

        // Filled once and sent every time; random so that no compression on the way flatters the rate.
        QByteArray block(uploadBlock, Qt::Uninitialized);
        // The system generator supplies only the seed; the block itself comes from this cheaper
        // generator.
        QRandomGenerator random(QRandomGenerator::system()->generate());
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), uploadBlock / sizeof(quint32));

        const auto start = monotonic();
        const auto deadline = start + t.uploadLength;
        RateSampler sampler(start, t, onProgress);
        sampler.setPhaseLength(t.uploadLength);
        quint64 sent = 0;
        int sinceDrain = 0;
        while (monotonic() < deadline) {
            if (!c->write(block)) {
                // Throws the recorded socket error if there is one; the line below covers a
                // connection that closed without one.
                c->throwIfFailed();
                throw SpeedTestTransportError(QStringLiteral("The remote host closed the connection"));
            }
            // Counts bytes handed to the socket, not bytes received by the peer, so the progress
            // rates and the peak rest on the client's side.
            sent += uploadBlock;
            // At most eight blocks wait in the socket at any time.
            if (++sinceDrain == blocksPerDrain) {
                co_await c->drain(t.drainLimit);
                sinceDrain = 0;
            } else {
                // Gives the event loop a turn between blocks; otherwise the thread would be held
                // until the next drain.
                co_await c->yield();
            }
            sampler.sample(sent, monotonic());
        }
        co_await c->drain(t.drainLimit);

        std::optional<QByteArray> count;
        // Only a transport failure while reading the count is forgiven; one in the drain above
        // still fails the phase.
        try {
            count = co_await c->readExact(8, steady_clock::now() + t.uploadCountWait);
        } catch (const SpeedTestTransportError &) {
            // Out of time, or the connection ended first (reset included): the client's own count.
        }
        // The endpoint's count, eight bytes with the highest first, replaces the client's total in
        // the average; the peak is left as sampled.
        if (count) sent = qFromBigEndian<quint64>(count->constData());
        rates = {mbitPerSecond(sent, duration_cast<microseconds>(monotonic() - start)), sampler.peak()};
    } catch (...) {
        failure = std::current_exception();
    }
    co_await c->close(t.drainLimit);
    if (failure) std::rethrow_exception(failure);
    co_return rates;
}
