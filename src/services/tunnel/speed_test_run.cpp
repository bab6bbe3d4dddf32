/*
 * Drives a speed test as one detached coroutine: latency, download, upload, then the result, the
 * history and the closing signals. start() creates the object and launches execute(), which holds
 * only a QPointer to it, so the test goes on when the object is deleted. Progress goes through
 * report(), and an exception from a phase or from storing the result ends up in one place that
 * turns it into a failed result.
 */
#include "speed_test_run.h"

#include "platform/clock.h"
#include "platform/preferences.h"
#include "services/tunnel/speed_test_engine.h"
#include "services/tunnel/speed_test_error.h"
#include "services/tunnel/speed_test_history.h"

#include <qcoro/qcorotimer.h>

#include <exception>

namespace {

// The transport error must be caught before std::exception: its text is shown bare, while the
// general branch would put "Exception: " in front.
QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SpeedTestError &e) {
        return e.text();
    } catch (const SpeedTestTransportError &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QStringLiteral("Exception: ") + QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("Exception: unknown failure");
    }
}

} // namespace

SpeedTestRun *SpeedTestRun::start(SpeedTestRunArgs args)
{
    auto *run = new SpeedTestRun;
    // A QCoro task starts at once, so execute() runs to its first co_await before start() returns;
    // its arguments are taken by value and live in the coroutine's frame.
    execute(run, std::move(args)); // runs on by itself; the task is not awaited
    return run;
}

void SpeedTestRun::report(const QPointer<SpeedTestRun> &run, SpeedTestPhase phase, double mbps,
                          double fraction)
{
    if (!run) return;
    // Set before the signal, so that a slot calling phase() sees the phase it is being told about.
    run->phase_ = phase;
    emit run->progress({phase, mbps, fraction});
}

QCoro::Task<> SpeedTestRun::execute(QPointer<SpeedTestRun> run, SpeedTestRunArgs args)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds{0}); // the caller connects first
    const auto makeResult = [&args](SpeedTestSample sample) {
        // To the microsecond, as it is stored.
        return SpeedTestResult{std::chrono::floor<std::chrono::microseconds>(Clock::instance().now()),
                               args.serverLabel, args.serverAddress, std::move(sample)};
    };
    std::exception_ptr failure;
    try {
        report(run, SpeedTestPhase::latency);
        const auto latency = co_await SpeedTestEngine::runPing(args);

        // Named first: GCC 12 destroys a lambda temporary inside a co_await expression twice.
        const SpeedTestEngine::OnProgress onDownload = [run](double mbps, double fraction) {
            report(run, SpeedTestPhase::download, mbps, fraction);
        };
        const SpeedTestEngine::OnProgress onUpload = [run](double mbps, double fraction) {
            report(run, SpeedTestPhase::upload, mbps, fraction);
        };

        report(run, SpeedTestPhase::download);
        const auto download = co_await SpeedTestEngine::runDownload(args, onDownload);

        report(run, SpeedTestPhase::upload);
        const auto upload = co_await SpeedTestEngine::runUpload(args, onUpload);

        SpeedTestSample sample;
        sample.downloadMbps = download.meanMbps;
        sample.downloadPeakMbps = download.peakMbps;
        sample.uploadMbps = upload.meanMbps;
        sample.uploadPeakMbps = upload.peakMbps;
        sample.latencyMs = latency.latencyMs;
        sample.jitterMs = latency.jitterMs;
        const SpeedTestResult result = makeResult(sample);
        if (run) emit run->result(result);
        report(run, SpeedTestPhase::done);
        // A slot that needs the new entry in the history must wait for finished(), since result
        // and done are emitted before this write.
        SpeedTestHistory(Preferences::instance()).add(result); // a failure here follows done
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const SpeedTestResult failed = makeResult(SpeedTestSample::failed(failureText(failure)));
        if (run) emit run->result(failed);
        report(run, SpeedTestPhase::error);
    }
    if (run) {
        emit run->finished();
        // Deferred, so that the object outlives the slots still on the stack.
        run->deleteLater();
    }
}
