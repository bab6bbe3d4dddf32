// Very large configuration replies, through the real window while connected: one just under the limit
// is stored, one of 200 MB is refused as it arrives, and the window keeps drawing throughout (the
// longest frame gap is bench/large_reply's figure).
#include "core_control.h"
#include "task_wait.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "services/account/account_keys.h"
#include "services/account/account_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include "platform/linux/keychain_secure_store.h"
#include "platform/timings.h"

#include "platform/worker_pool.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

// Asks the window for a frame every 16 ms and notes, for each frame it draws, what the client was doing
// meanwhile: whether its workers had work, and how much of a padded reply the back end had sent. A
// window that keeps drawing draws frames in the middle of that work, however slow the machine; one
// whose UI thread does the work itself draws none there.
class FrameLog {
public:
    FrameLog(QQuickWindow *window, const qint64 *bytesSent) : window_(window), bytesSent_(bytesSent)
    {
        // Emitted on the UI thread, once for each frame it prepares.
        QObject::connect(window, &QQuickWindow::afterAnimating, &ticker_,
                         [this] { frames_.append({busyWorkers() > 0, *bytesSent_}); });
        QObject::connect(&ticker_, &QTimer::timeout, window, [this] { window_->update(); });
        ticker_.start(16);
    }

    void restart() { frames_.clear(); }
    int frames() const { return int(frames_.size()); }
    int framesWhileWorkersBusy() const
    {
        return int(std::count_if(frames_.begin(), frames_.end(), [](const Frame &f) { return f.workersBusy; }));
    }
    // Frames drawn after the reply's first bytes were sent and before its last ones.
    int framesWhileArriving() const
    {
        qint64 last = 0;
        for (const Frame &f : frames_)
            last = std::max(last, f.bytesSent);
        return int(std::count_if(frames_.begin(), frames_.end(),
                                 [last](const Frame &f) { return f.bytesSent > 0 && f.bytesSent < last; }));
    }

private:
    struct Frame {
        bool workersBusy;
        qint64 bytesSent;
    };
    QQuickWindow *window_;
    const qint64 *bytesSent_;
    QTimer ticker_;
    QList<Frame> frames_;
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

// Waits until the stored document holds `marker`. Reading 16 MiB back from the keyring is slow itself
// on a busy machine: one look a second, so that the probe does not crowd out the write it waits for.
bool storedSoon(bool keyring, QLatin1String marker)
{
    QElapsedTimer waited;
    waited.start();
    while (!storedDocument(keyring).contains(marker)) {
        if (waited.elapsed() > 5 * 60 * 1000) return false;
        QTest::qWait(1000);
    }
    return true;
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
        QTRY_COMPARE(ui.backend()->openStreams(), 1);
        DevAccount &demo = ui.backend().account("demo@naveth.test");
        const QString route = QStringLiteral("GET /v1/me/config");
        FrameLog frames(ui.window(), &ui.backend()->paddedBytesSent);

        // Just under the limit, announced on the event stream: stored whole.
        DevFault large;
        large.padTo = ReplyLimits::current().largeReplyBytes - 1024;
        large.padKey = "filler";
        ui.backend()->setFault(route, large);
        frames.restart();
        ui.backend()->touchConfig(demo);
        QTRY_VERIFY_WITH_TIMEOUT(account.configCache()->contains("filler"), 60000);
        QVERIFY(storedSoon(keyring, QLatin1String("\"filler\"")));
        // Reading 16 MiB, converting and dumping it take the workers a while on any machine: the window
        // draws on meanwhile.
        qInfo() << "frames drawn while the workers read and converted the reply:" << frames.framesWhileWorkersBusy();
        QVERIFY2(frames.framesWhileWorkersBusy() >= 3,
                 qPrintable(QString::number(frames.framesWhileWorkersBusy())));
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
        ui.backend()->touchConfig(demo); // fetched once the spacing of event-driven fetches has passed
        QTRY_COMPARE(int(ui.backend()->requestsTo(route).size()), fetches + 1);
        QTRY_VERIFY_WITH_TIMEOUT(ui.backend()->paddedBytesSent > ReplyLimits::current().largeReplyBytes,
                                 60000);
        QTest::qWait(1500); // time for a client that reads on to show it
        QVERIFY2(ui.backend()->paddedBytesSent < 64 * 1024 * 1024,
                 qPrintable(QString::number(ui.backend()->paddedBytesSent)));
        qInfo() << "frames drawn while the refused reply arrived:" << frames.framesWhileArriving();
        QVERIFY2(frames.framesWhileArriving() >= 3, qPrintable(QString::number(frames.framesWhileArriving())));
        QCOMPARE(account.configRevision(), revision);
        QCOMPARE(storedDocument(keyring), stored);
        QCOMPARE(tunnel.state(), TunnelState::connected);
        QVERIFY(account.signedIn());
        QVERIFY(frames.frames() > 20);
    }
};

QTEST_MAIN(TestLargeRepliesUi)
#include "test_large_replies_ui.moc"
