#pragma once

#include "l10n/app_localizations.h"
#include "screens/common/row_list_model.h"
#include "services/tunnel/speed_test_records.h"
#include "services/tunnel/speed_test_run_args.h"
#include "services/tunnel/speed_test_service.h"
#include "services/tunnel/tunnel_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class SpeedTestRun;

// How long a switch of "All servers" may take to connect, and how the tests are measured. Tests
// shrink them.
struct SpeedTestScreenTimings {
    std::chrono::milliseconds connectPoll{250};
    std::chrono::milliseconds connectWait{20000};
    SpeedTestTimings run{};
    SpeedTestEndpoint endpoint{};
};

// The speed-test screen's logic: runs one test for the selected server or one per configured server
// (switching the tunnel between them), ranks the run's results and shows the stored history.
class SpeedTestScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY runChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY availabilityChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY availabilityChanged)
    Q_PROPERTY(bool canRunAll READ canRunAll NOTIFY availabilityChanged)
    Q_PROPERTY(QString serverLabel READ serverLabel NOTIFY runChanged)
    Q_PROPERTY(QString serverCounter READ serverCounter NOTIFY runChanged)
    Q_PROPERTY(QString figureText READ figureText NOTIFY runChanged)
    // The figure is a rate (false: a dash, nothing measured), drawn in the accent colour only then.
    Q_PROPERTY(bool figureIsRate READ figureIsRate NOTIFY runChanged)
    Q_PROPERTY(QString phaseLabel READ phaseLabel NOTIFY runChanged)
    Q_PROPERTY(double progress READ progress NOTIFY runChanged)
    Q_PROPERTY(QVariantList chipStates READ chipStates NOTIFY runChanged)
    Q_PROPERTY(QVariantList leaderboard READ leaderboard NOTIFY resultsChanged)
    Q_PROPERTY(RowListModel *history READ history CONSTANT)
    Q_PROPERTY(bool historyLoading READ historyLoading NOTIFY historyChanged)
    Q_PROPERTY(bool clearingHistory READ clearingHistory NOTIFY historyChanged)
public:
    enum class ChipState { idle, active, done };
    Q_ENUM(ChipState)

    explicit SpeedTestScreenModel(QObject *parent = nullptr);
    ~SpeedTestScreenModel() override;

    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel);
    void setTimings(const SpeedTestScreenTimings &timings) { timings_ = timings; }

    bool running() const { return running_; }
    bool connected() const;
    bool canStart() const { return !running_ && connected(); }
    bool canRunAll() const;
    QString serverLabel() const { return serverLabel_; }
    // "2/5" while a run over more than one server is under way, else "".
    QString serverCounter() const;
    QString figureText() const;
    bool figureIsRate() const;
    QString phaseLabel() const;
    double progress() const;
    QVariantList chipStates() const;
    // Rows {rank, title, summary}, fastest download first.
    QVariantList leaderboard() const;
    // Rows {title, time, summary}, newest first.
    RowListModel *history() { return &historyRows_; }
    bool historyLoading() const { return historyLoading_; }
    bool clearingHistory() const { return clearingHistory_; }

    SpeedTestPhase phase() const { return phase_; }
    int serverIndex() const { return serverIndex_; }
    int serverCount() const { return serverCount_; }
    const QList<SpeedTestResult> &results() const { return results_; }
    const QList<SpeedTestResult> &historyEntries() const { return history_; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void runAll();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void clearHistory();

    // The bar's value for a run over `count` servers at server `index` (1-based) in `phase`.
    static double globalProgress(SpeedTestPhase phase, double fraction, int index, int count);
    // The three chips (latency, download, upload) for the phase of a run.
    static QList<ChipState> chipsFor(SpeedTestPhase phase, bool running);
    static QString summaryLine(const SpeedTestResult &result, const AppLocalizations &texts);
    // "2024-03-07 09:05" in local time.
    static QString formatTimestamp(std::chrono::system_clock::time_point time);

signals:
    // The tunnel.
    void changed();
    // Whether a run may start: the connection, the servers and a run under way.
    void availabilityChanged();
    // The run under way: its server, phase and figures, several times a second.
    void runChanged();
    // The run's results.
    void resultsChanged();
    void historyChanged();
    void message(const QString &text);

private:
    const SpeedTestResult *lastMeasured() const;
    void showHistory();
    struct TestWait;

    QCoro::Task<> loadHistory();
    QCoro::Task<> runTest(bool allServers);
    QCoro::Task<bool> switchTo(TunnelConfig config);
    static QCoro::Task<bool> waitForConnect(QPointer<TunnelProvider> tunnel, SpeedTestScreenTimings timings);
    QCoro::Task<> clearAndReload();
    void endTest();

    QPointer<TunnelProvider> tunnel_;
    QMetaObject::Connection tunnelWatch_;
    SpeedTestService service_;
    SpeedTestScreenTimings timings_;

    bool running_ = false;
    quint64 runId_ = 0; // a new value at every start and every Stop, so that a stopped run knows it
    SpeedTestPhase phase_ = SpeedTestPhase::idle;
    double mbps_ = 0;
    double fraction_ = 0;
    QString serverLabel_;
    int serverIndex_ = 0;
    int serverCount_ = 0;
    QList<SpeedTestResult> results_;
    QList<SpeedTestResult> history_;
    RowListModel historyRows_{{"title", "time", "summary"}, {}, this};
    bool historyLoading_ = true;
    bool clearingHistory_ = false;

    // The test under way: its progress reaches the screen until a Stop, and its end resumes the run.
    QMetaObject::Connection progressWatch_;
    std::shared_ptr<TestWait> testWait_;
};
