// The speed-test and log pages through the real window: pushed over the main screen, they show the
// stored history and the log file, and empty them.
#include "ui_harness.h"

#include "core_control.h"
#include "quick_speed_test.h"
#include "task_wait.h"

#include "app/naveth_app.h"
#include "screens/settings/log_screen_model.h"
#include "screens/settings/speed_test_screen_model.h"
#include "services/tunnel/speed_test_history.h"
#include "widgets/announcer.h"
#include "widgets/overlay_registry.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTest>

namespace {

// Gives the text property of the named item as a string. A variant that holds no text becomes an
// empty string, so a comparison with a real text fails instead of crashing.
QString text(UiHarness &ui, const char *name)
{
    return ui.read(QString::fromLatin1(name), "text").toString();
}

} // namespace

// Both pages are pushed by their QML address through the overlay registry, not reached by clicks
// in the settings, so these tests do not depend on how the settings list is laid out.
class TestSpeedLogUi : public QObject {
    Q_OBJECT
private slots:
    void speedTestShowsTheHistoryAndClearsIt()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("mainScreen"));
        SpeedTestResult earlier;
        earlier.timestamp = std::chrono::system_clock::now();
        earlier.serverLabel = QStringLiteral("de-fra-1");
        earlier.serverAddress = QStringLiteral("de-fra-1:443");
        earlier.sample.downloadMbps = 93.4;
        earlier.sample.uploadMbps = 41;
        earlier.sample.latencyMs = 38;
        earlier.sample.jitterMs = 2.4;
        // Stored before the page is pushed, so the entry is there whenever the page reads the
        // history.
        SpeedTestHistory(ui.preferences()).add(earlier);

        ui.app().overlays()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/SpeedTestScreen.qml")));
        QVERIFY(ui.find("speedTestScreen"));
        // Before a run the figure is a dash and not "0 Mbps", which would read as a measured rate.
        QCOMPARE(text(ui, "speedTestFigure"), QStringLiteral("— Mbps"));
        QCOMPARE(text(ui, "speedTestPhase"), QStringLiteral("Ready"));
        QVERIFY(ui.isShown("speedTestNotConnected"));
        QCOMPARE(ui.read("speedTestStart", "available").toBool(), false); // a Tab stop that says why
        QVERIFY(!ui.screenshot("01-speed-test-run").isEmpty());

        QVERIFY(ui.click("speedTestTabs_1"));
        // Rates and jitter are written with one decimal and latency with none: the 41 stored above
        // becomes "41.0 Mbps", while 38 stays "38ms".
        QTRY_COMPARE(
            text(ui, "historySummary0"),
            QStringLiteral("Download: 93.4 Mbps\nUpload: 41.0 Mbps   Latency: 38ms   Jitter: 2.4ms"));
        QVERIFY(!ui.screenshot("02-speed-test-history").isEmpty());
        QVERIFY(ui.click("speedTestClearHistory"));
        QVERIFY(ui.find("speedTestNoHistory"));
        QCOMPARE(text(ui, "speedTestNoHistory"),
                 QStringLiteral("No tests yet — run one above to see it here."));

        QVERIFY(ui.click("speedTestBack"));
        // Depth 1 is the main screen alone, so Back has taken the page off the stack.
        QTRY_COMPARE(ui.read("pageStack", "depth").toInt(), 1);
    }

    // Through the stand-in's SOCKS5 listener, and in VPN Mode (the default) straight to the endpoint,
    // which the stand-in serves on loopback while its tunnel runs.
    void aRunFillsTheLeaderboard_data()
    {
        QTest::addColumn<bool>("vpnMode");
        QTest::newRow("SOCKS") << false;
        QTest::newRow("VPN Mode") << true;
    }
    void aRunFillsTheLeaderboard()
    {
        QFETCH(bool, vpnMode);
        CoreControl core;
        core.reset();
        core.serveSpeedEndpoint();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(1100, 760), .themeMode = "dark"}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("mainScreen"));
        TunnelProvider *tunnel = ui.app().tunnel();
        // Chosen before connect(), so the tunnel comes up in the mode of this row.
        tunnel->setDesktopVpnEnabled(vpnMode);
        for (const char *address : {"de-fra-1.nodes.naveth.test:443", "nl-ams-1.nodes.naveth.test:443"}) {
            TunnelConfig config;
            config.server = QString::fromLatin1(address);
            config.userId = QStringLiteral("demo");
            config.psk = QStringLiteral("secret");
            config.listen = QStringLiteral("127.0.0.1:0"); // SOCKS5 on a free port
            waitTask(tunnel->addConfig(config));
        }
        // Signing in may have put configurations in the list already. The two added above are its
        // last entries, so with five in all the first of them is at index 3.
        const int first = int(tunnel->configs().size()) - 2;
        waitTask(tunnel->selectConfig(first));
        waitTask(tunnel->connect());
        QCOMPARE(tunnel->state(), TunnelState::connected);
        // Another process holding the endpoint's ports would answer for this one, and drop them.
        if (vpnMode) QCOMPARE(core.inspect().at("speed_endpoint_ports").get<int>(), 3);

        ui.app().overlays()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/SpeedTestScreen.qml")));
        auto *model = ui.find("speedTestScreen")->findChild<SpeedTestScreenModel *>("speedTestModel");
        QVERIFY(model);
        // Kept for the failing run further down, which copies these timings and changes nothing
        // but the endpoint.
        const SpeedTestScreenTimings quick = quickSpeedTestTimings();
        model->setTimings(quick);
        QVERIFY(ui.read("speedTestStart", "available").toBool());
        QVERIFY(!ui.isShown("speedTestNotConnected"));

        QTRY_VERIFY(!ui.read("pageStack", "busy").toBool()); // the page has slid into place
        QVERIFY(ui.click("speedTestStart"));
        // This phase passes, so it has to be seen while the run is under way; waiting straight for
        // "Done" would not show that progress and the Stop button appear.
        QTRY_COMPARE(text(ui, "speedTestPhase"), QStringLiteral("Measuring download…"));
        QVERIFY(ui.find("speedTestStop"));
        // The pictures are taken in the SOCKS row alone, as both rows would give them the same
        // names.
        if (!vpnMode) QVERIFY(!ui.screenshot("05-speed-test-running").isEmpty());
        QTRY_COMPARE(text(ui, "speedTestPhase"), QStringLiteral("Done"));
        // The result is told to a screen reader where the focus is, as shown.
        QTRY_COMPARE(Announcer::current()->text(), QStringLiteral("Done\n") + text(ui, "speedTestFigure"));
        QVERIFY(ui.find("leaderboardTitle0"));
        const QVariantList board = model->leaderboard();
        // Two configurations were added, but the run measured the selected one, so there is a
        // single card.
        QCOMPARE(board.size(), 1);
        const QString summary = board.first().toMap().value(QStringLiteral("summary")).toString();
        QVERIFY2(summary.startsWith(QStringLiteral("Download: ")), qPrintable(summary)); // not a failure
        if (!vpnMode) QVERIFY(!ui.screenshot("06-speed-test-done").isEmpty());

        // A run whose every test fails says so on its card and shows no rate.
        const QVariant accent = ui.read("speedTestFigure", "color");
        // A way to get a port where nobody answers: listen() without a port takes a free one, and
        // close() gives it up again. The number has to be read before close(), since serverPort()
        // is 0 on a server that does not listen.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        SpeedTestScreenTimings failing = quick;
        // All three ports of the endpoint are the closed one, so no part of the run finds a
        // server, whichever port it uses.
        failing.endpoint = {QStringLiteral("127.0.0.1"), port, port, port};
        model->setTimings(failing);
        QVERIFY(ui.click("speedTestStart"));
        // Ended, not the error event of a test still running.
        QTRY_VERIFY(!model->running() && text(ui, "speedTestPhase") == QStringLiteral("Error"));
        QVERIFY(ui.isShown("speedTestStart"));
        QCOMPARE(text(ui, "speedTestFigure"), QStringLiteral("\u2014 Mbps"));
        QVERIFY(ui.read("speedTestFigure", "color") != accent); // muted, not the accent of a rate
        // The colour above is what the user sees; this is the model's own word that the figure is
        // no rate. The two must agree.
        QVERIFY(!model->figureIsRate());
        if (!vpnMode) QVERIFY(!ui.screenshot("07-speed-test-failed").isEmpty());
    }

    void logScreenShowsTheFileAndEmptiesIt()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .themeMode = "dark"}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("mainScreen"));
        const QString folder = QDir(qEnvironmentVariable("LOCALAPPDATA")).filePath(QStringLiteral("naveth"));
        // mkpath() also succeeds when the folder is there already.
        QVERIFY(QDir().mkpath(folder));
        QFile log(QDir(folder).filePath(QStringLiteral("naveth.log")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        for (int i = 1; i <= 300; ++i)
            log.write("2026-01-01 10:00:00 [core] line " + QByteArray::number(i) + "\n");
        // Closing flushes the buffer; the page could otherwise read a file that lacks its last
        // lines.
        log.close();

        ui.app().overlays()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/LogScreen.qml")));
        QVERIFY(ui.find("logScreen"));
        auto *logs = ui.find("logScreen")->findChild<LogScreenModel *>("logScreenModel");
        QVERIFY(logs);
        // The file has more lines than the page keeps. Of 300 the last 200 stay, so the first one
        // shown is 300 - 200 + 1 = 101 and the newest has index 199.
        QTRY_COMPARE(logs->lines().size(), 200);
        QCOMPARE(logs->lines().first(), QStringLiteral("2026-01-01 10:00:00 [core] line 101"));
        // The newest line is in view.
        QTRY_COMPARE(text(ui, "logLine199"), QStringLiteral("2026-01-01 10:00:00 [core] line 300"));
        QVERIFY(ui.isShown("logCopy"));
        QVERIFY(!ui.screenshot("03-logs").isEmpty());

        QVERIFY(ui.click("logClear"));
        // An emptied log is shown like a missing one, with the path where it is expected and
        // without the Copy button.
        QVERIFY(ui.find("logNotFound"));
        QVERIFY(text(ui, "logNotFound").startsWith(QStringLiteral("No log file found at:\n")));
        QVERIFY(!ui.isShown("logCopy"));
        QTRY_COMPARE(ui.read("messages", "currentText").toString(), QStringLiteral("Logs cleared"));
        // QFileInfo asks the disk here, so this checks the file itself and not the page's list.
        // The size is 0 for an emptied file and for a missing one alike.
        QCOMPARE(QFileInfo(log.fileName()).size(), 0);
        QVERIFY(!ui.screenshot("04-logs-cleared").isEmpty());
    }
};

// The test class is declared in a .cpp file, so the moc output for it has to be included after it.
QTEST_MAIN(TestSpeedLogUi)
#include "test_speed_log_ui.moc"
