/*
 * Runs work on worker threads from coroutines and checks the lanes that hand that work out. Most
 * tests wrap a co_await of runOnWorker in a small coroutine and drive it on the test thread, so
 * results, exceptions and time limits are seen as a caller sees them. Others fill a lane with jobs
 * blocked on a gate, check what is refused, queued or logged, then open the gate. Lanes got
 * through workerLane() outlive a test, so a test that fills one opens its gate and waits for idle
 * workers before it ends.
 */
#include "platform/worker_pool.h"

#include <QMutex>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <atomic>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {
// Drives a task to its end on the test's event loop.
template <typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Guards logged, so that keepLine() may be called from a worker while the test thread reads.
QMutex logMutex;
QStringList logged;
void keepLine(const QString &line)
{
    QMutexLocker lock(&logMutex);
    logged << line;
}
// Returns a copy made under the lock, so callers compare it without holding the mutex.
QStringList loggedLines()
{
    QMutexLocker lock(&logMutex);
    return logged;
}

// Jobs that hold their worker until let go.
struct Gate {
    // Atomic because the test thread sets it while workers poll it. Setting it back to false
    // closes the gate for jobs made later.
    std::atomic<bool> open{false};
    // The job captures this, so the Gate must outlive each job made from it.
    std::function<void()> hold()
    {
        return [this] {
            while (!open)
                QThread::msleep(2);
        };
    }
};
} // namespace

class TestWorkerPool : public QObject {
    Q_OBJECT
private slots:
    void init() { WorkerLane::setLog(&keepLine); }
    void cleanup()
    {
        // The hook goes first, so that a line logged after the clearing is not counted against the
        // next test.
        WorkerLane::setLog(nullptr);
        QMutexLocker lock(&logMutex);
        logged.clear();
    }

    void resultComesBackOnCallersThread()
    {
        QThread *caller = QThread::currentThread();
        QThread *ranOn = nullptr;
        // The closure is kept in a variable because a coroutine lambda reads its captures through
        // the closure object, which must outlive the co_await.
        auto task = [&]() -> QCoro::Task<int> {
            const int v = co_await runOnWorker([&] {
                ranOn = QThread::currentThread();
                return 42;
            });
            // QCOMPARE leaves by a plain return when it fails, which a coroutine may not contain,
            // so it gets a lambda of its own.
            [&] { QCOMPARE(QThread::currentThread(), caller); }();
            co_return v;
        };
        QCOMPARE(await(task()), 42);
        QVERIFY(ranOn != caller);
    }

    void exceptionReachesCaller()
    {
        auto task = []() -> QCoro::Task<QString> {
            try {
                // The body only throws, so the int is spelled out to make this a call with a
                // result.
                co_await runOnWorker([]() -> int { throw std::runtime_error("boom"); });
            } catch (const std::runtime_error &e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        };
        QCOMPARE(await(task()), QStringLiteral("boom"));
    }

    void limitStopsWaitingButNotTheCall()
    {
        std::atomic<bool> finished{false};
        Gate gate; // the call runs on until the test lets it go, however slow the machine
        auto task = [&]() -> QCoro::Task<bool> {
            // With a limit the result comes as an optional, empty when the 20 ms run out first.
            auto r = co_await runOnWorker(
                [&] {
                    gate.hold()();
                    finished = true;
                    return 1;
                },
                20ms);
            co_return r.has_value();
        };
        QVERIFY(!await(task()));
        // The gate is still shut, so the wait ended while the job was running.
        QVERIFY(!finished);
        gate.open = true;
        // The job refers to gate and finished on this stack, so the test stays until it has ended.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
    }

    void limitNotReachedGivesResult()
    {
        auto task = []() -> QCoro::Task<std::optional<int>> { co_return co_await runOnWorker([] { return 7; }, 5s); };
        QCOMPARE(await(task()), std::optional<int>(7));
        // A job without a result gives a bool in place of an optional: true when it ended within
        // the limit.
        auto voidTask = []() -> QCoro::Task<bool> { co_return co_await runOnWorker([] {}, 5s); };
        QVERIFY(await(voidTask()));
    }

    // Until the lane is full every call has a worker of its own; then each claim gets its own answer.
    void aFullLaneQueuesRefusesOrOpensItsReserve()
    {
        WorkerLane lane(QStringLiteral("test"), 2, 1);
        Gate hung;
        QVERIFY(lane.submit(WorkerClaim::wait, hung.hold()));
        QVERIFY(lane.submit(WorkerClaim::wait, hung.hold()));
        // Taking the last worker logs nothing; the line comes when a claim finds none free.
        QVERIFY(loggedLines().isEmpty());

        // Each queued job stores ++order, so 1 or 2 is its place and 0 means it has not run.
        std::atomic<int> order{0};
        std::atomic<int> queuedRanAs{0};
        std::atomic<int> urgentQueuedRanAs{0};
        QVERIFY(!lane.submit(WorkerClaim::atOnce, [] { QFAIL("refused jobs never run"); }));
        QVERIFY(lane.submit(WorkerClaim::wait, [&] { queuedRanAs = ++order; }));
        QCOMPARE(loggedLines(), QStringList{"[worker_pool] the test lane is full (2 workers)"});

        // The reserve takes an urgent call at once while two hang; a second one goes ahead of the queue.
        std::atomic<bool> urgentRan{false};
        QVERIFY(lane.submit(WorkerClaim::urgent, [&] { urgentRan = true; }));
        QTRY_VERIFY(urgentRan);
        // This job takes up the reserve, so the next urgent call has to queue as well.
        Gate urgentHung;
        QVERIFY(lane.submit(WorkerClaim::urgent, urgentHung.hold()));
        QVERIFY(lane.submit(WorkerClaim::urgent, [&] { urgentQueuedRanAs = ++order; }));
        QTest::qWait(30);
        QCOMPARE(order.load(), 0);
        // Queued jobs count as busy: two hung, one in the reserve and two waiting make 5.
        QCOMPARE(lane.busy(), 5);

        // The reserve stays blocked, so both queued jobs run on the two workers freed here.
        hung.open = true;
        QTRY_COMPARE(order.load(), 2);
        QCOMPARE(urgentQueuedRanAs.load(), 1);
        QCOMPARE(queuedRanAs.load(), 2);
        urgentHung.open = true;
        QVERIFY(lane.waitForIdle(5000));
        QCOMPARE(lane.busy(), 0);
        QCOMPARE(loggedLines().size(), 1); // once per time it fills

        // Once there was room again, filling it is news again.
        hung.open = false;
        QVERIFY(lane.submit(WorkerClaim::wait, hung.hold()));
        QVERIFY(lane.submit(WorkerClaim::wait, hung.hold()));
        QVERIFY(!lane.submit(WorkerClaim::atOnce, [] {}));
        QCOMPARE(loggedLines().size(), 2);
        hung.open = true;
        QVERIFY(lane.waitForIdle(5000));
    }

    // A call whose caller stopped waiting before it had a worker never runs; the lanes are apart.
    void aGivenUpCallThatHadNoWorkerIsDropped()
    {
        Gate hung;
        const int workers = workerLane(Lane::local).workers();
        for (int i = 0; i < workers; ++i)
            QVERIFY(workerLane(Lane::local).submit(WorkerClaim::wait, hung.hold()));
        std::atomic<bool> ran{false};
        auto late = [&]() -> QCoro::Task<bool> {
            // A call that names no lane goes to the local one; its 20 ms run out in the queue
            // behind the held jobs.
            auto r = co_await runOnWorker([&] { ran = true; }, 20ms);
            co_return r;
        };
        QVERIFY(!await(late()));
        QCOMPARE(loggedLines(), QStringList{"[worker_pool] the local lane is full (8 workers)"});

        // Another lane is not held up.
        auto probe = []() -> QCoro::Task<int> { co_return co_await runOnWorker(Lane::probes, WorkerClaim::atOnce, [] { return 3; }); };
        // An atOnce call would throw if the full local lane counted here.
        QCOMPARE(await(probe()), 3);

        hung.open = true;
        QVERIFY(waitForIdleWorkers(5s));
        QTest::qWait(20);
        QVERIFY(!ran);
        QCOMPARE(busyWorkers(), 0);
    }

    // A call under way when its caller gave up hands its result to the late handler, on the caller's thread.
    void aLateResultReachesTheLateHandler()
    {
        QObject context;
        Gate slow;
        std::optional<int> lateValue;
        QThread *lateOn = nullptr;
        WorkerCall<int> call;
        call.lane = Lane::tunnel;
        call.context = &context;
        call.late = [&](const std::shared_ptr<worker_detail::Outcome<int>> &outcome) {
            lateValue = outcome->value;
            lateOn = QThread::currentThread();
        };
        auto task = [&]() -> QCoro::Task<std::optional<int>> {
            auto work = [&] {
                slow.hold()();
                return 9;
            };
            // Both call and work are moved from, so this coroutine can run only once.
            co_return co_await runOnWorker(std::move(call), std::move(work), 20ms);
        };
        QCOMPARE(await(task()), std::nullopt);
        // Running out of time does not itself call the handler; that waits for the job to end.
        QCOMPARE(lateValue, std::nullopt);
        slow.open = true;
        // QTRY_COMPARE runs the event loop while it polls, which lets the handler be called on
        // this thread.
        QTRY_COMPARE(lateValue, std::optional<int>(9));
        QCOMPARE(lateOn, QThread::currentThread());
    }

    void aProbeWithNoWorkerFreeFailsAtOnce()
    {
        Gate hung;
        const int workers = workerLane(Lane::probes).workers();
        for (int i = 0; i < workers; ++i)
            QVERIFY(workerLane(Lane::probes).submit(WorkerClaim::atOnce, hung.hold()));
        auto probe = []() -> QCoro::Task<QString> {
            try {
                co_await runOnWorker(Lane::probes, WorkerClaim::atOnce, [] { return 1; });
            } catch (const NoWorkerFree &e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        };
        QCOMPARE(await(probe()), QStringLiteral("no worker free"));
        hung.open = true;
        QVERIFY(waitForIdleWorkers(5s));
    }
};

// Brings a QCoreApplication without a GUI, whose event loop await() and the QTRY checks need.
QTEST_GUILESS_MAIN(TestWorkerPool)
#include "test_worker_pool.moc"
