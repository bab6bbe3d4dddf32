// Very large configuration replies, through the real window while connected: one just under the limit
// is stored, one of 200 MB is refused as it arrives, and the window keeps drawing throughout.
#include "core_control.h"
#include "task_wait.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "services/account/account_keys.h"
#include "services/account/account_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include "platform/linux/keychain_secure_store.h"
#include "platform/timings.h"

#include <QMutex>
#include <QTest>
#include <QTimer>

#include <chrono>

namespace {

using Steady = std::chrono::steady_clock;

// Asks the window for a frame every 50 ms and keeps the longest time between two frames drawn.
class FrameWatch {
public:
    explicit FrameWatch(QQuickWindow *window) : window_(window)
    {
        // Swapped on the render thread: noted there, so a busy UI thread cannot hide a gap.
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [this] { note(); }, Qt::DirectConnection);
        QObject::connect(&ticker_, &QTimer::timeout, window, [this] { window_->update(); });
        ticker_.start(50);
        window->update();
    }
    ~FrameWatch() { QObject::disconnect(window_, &QQuickWindow::frameSwapped, window_, nullptr); }

    // The longest gap so far, the time since the last frame included.
    std::chrono::milliseconds longestGap()
    {
        QMutexLocker lock(&mutex_);
        const auto open = last_ ? Steady::now() - *last_ : Steady::duration{};
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(longest_, open));
    }
    void restart()
    {
        QMutexLocker lock(&mutex_);
        longest_ = {};
        last_ = Steady::now();
    }
    int frames()
    {
        QMutexLocker lock(&mutex_);
        return frames_;
    }

private:
    void note()
    {
        QMutexLocker lock(&mutex_);
        const auto now = Steady::now();
        if (last_) longest_ = std::max(longest_, now - *last_);
        last_ = now;
        ++frames_;
    }

    QQuickWindow *window_;
    QTimer ticker_;
    QMutex mutex_;
    std::optional<Steady::time_point> last_;
    Steady::duration longest_{};
    int frames_ = 0;
};

QString storedDocument(bool keyring)
{
    if (keyring) {
        // A store of its own reads what reached the keyring, not what the client holds in memory.
        KeychainSecureStore probe;
        return waitTask(probe.read(account_keys::configCache)).value_or(QString());
    }
    return waitTask(SecureStore::instance().read(account_keys::configCache)).value_or(QString());
}

} // namespace

class TestLargeRepliesUi : public QObject {
    Q_OBJECT
private slots:
    void configurationRepliesThroughTheWindow()
    {
        const bool keyring = !qEnvironmentVariableIsEmpty("NAVETH_EXPECT_SECRET_SERVICE");
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .platformStores = keyring}));
        QVERIFY(ui.signInAndConnect());
        AccountProvider &account = *ui.app().account();
        TunnelProvider &tunnel = *ui.app().tunnel();
        QTRY_COMPARE_WITH_TIMEOUT(ui.backend()->openStreams(), 1, 15000);
        DevAccount &demo = ui.backend().account("demo@naveth.test");
        const QString route = QStringLiteral("GET /v1/me/config");
        FrameWatch frames(ui.window());

        // Just under the limit, announced on the event stream: stored whole.
        DevFault large;
        large.padTo = ReplyLimits::current().largeReplyBytes - 1024;
        large.padKey = "filler";
        ui.backend()->setFault(route, large);
        frames.restart();
        ui.backend()->touchConfig(demo);
        QTRY_VERIFY_WITH_TIMEOUT(account.configCache()->contains("filler"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(storedDocument(keyring).contains(QLatin1String("\"filler\"")), 60000);
        QTest::qWait(500);
        QVERIFY2(frames.longestGap() < std::chrono::seconds(1),
                 qPrintable(QString::number(frames.longestGap().count())));
        const QString stored = storedDocument(keyring);
        QVERIFY(stored.size() > large.padTo / 2);

        // 200 MB without a length: refused once 16 MiB have come, nothing stored changes.
        const int fetches = int(ui.backend()->requestsTo(route).size());
        DevFault huge;
        huge.padTo = 200 * 1000 * 1000;
        huge.padKey = "filler";
        huge.unsized = true;
        ui.backend()->setFault(route, huge);
        ui.backend()->paddedBytesSent = 0;
        const quint64 revision = account.configRevision();
        frames.restart();
        QTest::qWait(2000); // the next event-driven fetch may start no sooner
        ui.backend()->touchConfig(demo);
        QTRY_COMPARE_WITH_TIMEOUT(int(ui.backend()->requestsTo(route).size()), fetches + 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ui.backend()->paddedBytesSent > ReplyLimits::current().largeReplyBytes,
                                 60000);
        QTest::qWait(1500);
        QVERIFY2(ui.backend()->paddedBytesSent < 64 * 1024 * 1024,
                 qPrintable(QString::number(ui.backend()->paddedBytesSent)));
        QVERIFY2(frames.longestGap() < std::chrono::seconds(1),
                 qPrintable(QString::number(frames.longestGap().count())));
        QCOMPARE(account.configRevision(), revision);
        QCOMPARE(storedDocument(keyring), stored);
        QCOMPARE(tunnel.state(), TunnelState::connected);
        QVERIFY(account.signedIn());
        QVERIFY(frames.frames() > 20);
    }
};

QTEST_MAIN(TestLargeRepliesUi)
#include "test_large_replies_ui.moc"
