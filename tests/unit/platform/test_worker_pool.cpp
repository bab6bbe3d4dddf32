#include "platform/worker_pool.h"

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
} // namespace

class TestWorkerPool : public QObject {
    Q_OBJECT
private slots:
    void resultComesBackOnCallersThread()
    {
        QThread *caller = QThread::currentThread();
        QThread *ranOn = nullptr;
        auto task = [&]() -> QCoro::Task<int> {
            const int v = co_await runOnWorker([&] {
                ranOn = QThread::currentThread();
                return 42;
            });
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
        auto task = [&]() -> QCoro::Task<bool> {
            auto r = co_await runOnWorker(
                [&] {
                    QThread::msleep(300);
                    finished = true;
                    return 1;
                },
                20ms);
            co_return r.has_value();
        };
        QVERIFY(!await(task()));
        QVERIFY(!finished);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
    }

    void limitNotReachedGivesResult()
    {
        auto task = []() -> QCoro::Task<std::optional<int>> { co_return co_await runOnWorker([] { return 7; }, 5s); };
        QCOMPARE(await(task()), std::optional<int>(7));
        auto voidTask = []() -> QCoro::Task<bool> { co_return co_await runOnWorker([] {}, 5s); };
        QVERIFY(await(voidTask()));
    }

    void manyHungCallsLeaveRoom()
    {
        std::atomic<bool> release{false};
        for (int i = 0; i < 8; ++i)
            (void)worker_detail::start([&] {
                while (!release)
                    QThread::msleep(5);
            });
        auto task = []() -> QCoro::Task<std::optional<int>> { co_return co_await runOnWorker([] { return 1; }, 5s); };
        QCOMPARE(await(task()), std::optional<int>(1));
        release = true;
    }
};

QTEST_GUILESS_MAIN(TestWorkerPool)
#include "test_worker_pool.moc"
