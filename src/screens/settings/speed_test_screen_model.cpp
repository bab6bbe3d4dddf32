/*
 * Runs speed tests through the tunnel, for the selected server or for each configured one in turn,
 * and shows their progress, results and stored history. One coroutine, runTest, drives a run: it
 * switches server if needed, starts the measurement in the service and sleeps on a TestWait until
 * the test finishes, is stopped or loses its model. Each run takes a new runId_, and after every
 * wait the coroutine checks that the model still exists and, inside the loop, that its number is
 * still current. The display getters compute their texts from the phase, fraction and results that
 * the run leaves behind.
 */
#include "screens/settings/speed_test_screen_model.h"

#include "screens/common/notify_on_change.h"
#include "screens/common/screen_texts.h"
#include "services/tunnel/speed_test_run.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <coroutine>
#include <utility>

// The end of one test: a run's finish, a Stop, or the screen going away. The waiting run resumes on a
// later turn of the event loop, never inside the signal or the destructor that ended the wait.
struct SpeedTestScreenModel::TestWait {
    // Empty until the coroutine suspends, and again once its resumption has been queued.
    std::coroutine_handle<> waiter;
    bool ended = false;

    // May be called more than once, since a finish, a Stop and the destruction of the run can
    // follow one another; only the first call counts. Taking the handle out ensures that the
    // coroutine is resumed just once.
    void end()
    {
        if (ended) return;
        ended = true;
        if (auto handle = std::exchange(waiter, {}))
            QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }

    // Copies share the one wait, however the coroutine machinery passes the awaiter on.
    struct Awaiter {
        std::shared_ptr<TestWait> wait;
        // If the wait ended before the coroutine got here, it goes on without suspending, as no
        // later call would wake it.
        bool await_ready() const noexcept { return wait->ended; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { wait->waiter = handle; }
        void await_resume() const noexcept {}
    };
};

namespace {

// Always with a point as the decimal mark, whatever the locale: 93.46 gives "93.5".
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

QString titleOf(const SpeedTestResult &result)
{
    return result.serverLabel.isEmpty() ? result.serverAddress : result.serverLabel;
}

} // namespace

SpeedTestScreenModel::SpeedTestScreenModel(QObject *parent) : QObject(parent)
{
    // The history rows hold finished texts and must be built anew in the new language; the other
    // texts are computed on reading, so their signals are enough.
    followCatalogue(this, [this] {
        showHistory();
        emit runChanged();
        emit resultsChanged();
    });
    loadHistory(); // not awaited: the screen shows its progress
}

SpeedTestScreenModel::~SpeedTestScreenModel()
{
    disconnect(progressWatch_);
    // The waiting run resumes on a later turn, when its QPointer to this model is already null,
    // and so it returns without touching a member.
    if (auto wait = std::move(testWait_)) wait->end();
}

void SpeedTestScreenModel::setTunnel(TunnelProvider *tunnel)
{
    if (tunnel_ == tunnel) return;
    disconnect(tunnelWatch_);
    tunnel_ = tunnel;
    // Of the tunnel the page shows only whether it is connected and how many servers it has.
    if (tunnel_) {
        tunnelWatch_ = notifyOnChange(tunnel_.data(), &TunnelProvider::changed, this,
                                      &SpeedTestScreenModel::availabilityChanged, [this] {
                                          return std::pair(connected(), tunnel_ ? tunnel_->configs().size() : 0);
                                      });
    }
    emit changed();
    emit availabilityChanged();
}

bool SpeedTestScreenModel::connected() const
{
    return tunnel_ && tunnel_->state() == TunnelState::connected;
}

bool SpeedTestScreenModel::canRunAll() const
{
    // With a single server this would do the same as a plain start, so two are required.
    return !running_ && tunnel_ && tunnel_->configs().size() >= 2;
}

QString SpeedTestScreenModel::serverCounter() const
{
    // Reads "2/5" while the second of five servers is handled; a run over one server shows no
    // counter.
    if (!running_ || serverCount_ <= 1) return {};
    return QString::number(serverIndex_) + u'/' + QString::number(serverCount_);
}

// A failed test measured nothing: its zero is no rate.
const SpeedTestResult *SpeedTestScreenModel::lastMeasured() const
{
    // Searches from the newest result backwards. The pointer leads into results_, so it must be
    // used before the list is changed again.
    for (auto it = results_.crbegin(); it != results_.crend(); ++it) {
        if (!it->sample.error) return &*it;
    }
    return nullptr;
}

QString SpeedTestScreenModel::figureText() const
{
    const QString unit = screenCatalogue().speedTestUnit();
    // While a run is on, the live rate is shown, even when it is still 0.0; the dash is for the
    // case that nothing has been measured.
    if (running_) return oneDecimal(mbps_) + u' ' + unit;
    if (const SpeedTestResult *measured = lastMeasured())
        return oneDecimal(measured->sample.downloadMbps) + u' ' + unit;
    return QStringLiteral("— ") + unit;
}

bool SpeedTestScreenModel::figureIsRate() const
{
    return running_ || lastMeasured();
}

QString SpeedTestScreenModel::phaseLabel() const
{
    const AppLocalizations texts = screenCatalogue();
    switch (phase_) {
    case SpeedTestPhase::idle:
        return texts.speedTestIdle();
    case SpeedTestPhase::latency:
        return texts.speedTestPhaseLatency();
    case SpeedTestPhase::download:
        return texts.speedTestPhaseDownload();
    case SpeedTestPhase::upload:
        return texts.speedTestPhaseUpload();
    case SpeedTestPhase::done:
        return texts.speedTestDone();
    case SpeedTestPhase::error:
        return texts.speedTestPhaseError();
    }
    return {};
}

double SpeedTestScreenModel::progress() const
{
    return running_ ? globalProgress(phase_, fraction_, serverIndex_, serverCount_) : 0.0;
}

// Latency takes the first 20 percent of a server's share, download and upload 40 each. Halfway
// through the upload the share is 0.6 + 0.4 * 0.5 = 0.8; for the second of four servers the whole
// is then (1 + 0.8) / 4 = 0.45.
double SpeedTestScreenModel::globalProgress(SpeedTestPhase phase, double fraction, int index, int count)
{
    double share = 0;
    switch (phase) {
    case SpeedTestPhase::latency:
        share = 0.2 * fraction;
        break;
    case SpeedTestPhase::download:
        share = 0.2 + 0.4 * fraction;
        break;
    case SpeedTestPhase::upload:
        share = 0.6 + 0.4 * fraction;
        break;
    case SpeedTestPhase::done:
        share = 1;
        break;
    case SpeedTestPhase::idle:
    case SpeedTestPhase::error:
        break;
    }
    if (count <= 1) return share;
    // The index counts from 1 and is 0 before the first server, which the clamp keeps from giving
    // a negative progress.
    return (std::clamp(index - 1, 0, count) + share) / count;
}

QList<SpeedTestScreenModel::ChipState> SpeedTestScreenModel::chipsFor(SpeedTestPhase phase, bool running)
{
    QList<ChipState> chips(3, ChipState::idle);
    if (!running || phase == SpeedTestPhase::idle || phase == SpeedTestPhase::error) return chips;
    if (phase == SpeedTestPhase::done) return QList<ChipState>(3, ChipState::done);
    // Relies on latency, download and upload following one another in the enum. For upload this is
    // 2, so the first two chips are done and the third is active.
    const int current = int(phase) - int(SpeedTestPhase::latency);
    for (int i = 0; i < 3; ++i)
        chips[i] = i < current ? ChipState::done : i == current ? ChipState::active : ChipState::idle;
    return chips;
}

QVariantList SpeedTestScreenModel::chipStates() const
{
    QVariantList states;
    for (ChipState chip : chipsFor(phase_, running_))
        states.append(int(chip));
    return states;
}

QString SpeedTestScreenModel::summaryLine(const SpeedTestResult &result, const AppLocalizations &texts)
{
    const SpeedTestSample &s = result.sample;
    if (s.error) return *s.error;
    const QString gap = QStringLiteral("   ");
    return texts.speedTestDownload() + QStringLiteral(": ") + oneDecimal(s.downloadMbps) + u' ' +
           texts.speedTestUnit() + u'\n' + texts.speedTestUpload() + QStringLiteral(": ") +
           oneDecimal(s.uploadMbps) + u' ' + texts.speedTestUnit() + gap + texts.speedTestLatency() +
           QStringLiteral(": ") + QString::number(s.latencyMs, 'f', 0) + texts.speedTestMs() + gap +
           texts.speedTestJitter() + QStringLiteral(": ") + oneDecimal(s.jitterMs) + texts.speedTestMs();
}

QString SpeedTestScreenModel::formatTimestamp(std::chrono::system_clock::time_point time)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QVariantList SpeedTestScreenModel::leaderboard() const
{
    // Sorts a copy, because lastMeasured needs results_ in the order of arrival. The sort is
    // stable: rates of 40, 90 and 40 rank the second test first, then the first and the third.
    QList<SpeedTestResult> ranked = results_;
    std::stable_sort(ranked.begin(), ranked.end(), [](const SpeedTestResult &a, const SpeedTestResult &b) {
        return a.sample.downloadMbps > b.sample.downloadMbps;
    });
    const AppLocalizations texts = screenCatalogue();
    QVariantList rows;
    for (qsizetype i = 0; i < ranked.size(); ++i) {
        rows.append(QVariantMap{{QStringLiteral("rank"), int(i + 1)},
                                {QStringLiteral("title"), titleOf(ranked[i])},
                                {QStringLiteral("summary"), summaryLine(ranked[i], texts)}});
    }
    return rows;
}

// Rebuilds all rows from history_, both after a load and after a change of language, without
// reading the store again.
void SpeedTestScreenModel::showHistory()
{
    const AppLocalizations texts = screenCatalogue();
    QList<QVariantMap> rows;
    for (const SpeedTestResult &entry : history_) {
        rows.append(QVariantMap{{QStringLiteral("title"), titleOf(entry)},
                                {QStringLiteral("time"), formatTimestamp(entry.timestamp)},
                                {QStringLiteral("summary"), summaryLine(entry, texts)}});
    }
    historyRows_.setRows(std::move(rows));
}

void SpeedTestScreenModel::start()
{
    runTest(false);
}

void SpeedTestScreenModel::runAll()
{
    runTest(true);
}

// Ends the run for the screen at once, but does not cancel the measurement in the service. Results
// already shown stay.
void SpeedTestScreenModel::stop()
{
    if (!running_) return;
    disconnect(progressWatch_);
    running_ = false;
    // Raised before the wait is ended, so that the coroutine, once awake, sees that its run is
    // over and leaves the state set here alone.
    ++runId_;
    phase_ = SpeedTestPhase::idle;
    serverIndex_ = 0;
    serverCount_ = 0;
    emit runChanged();
    emit availabilityChanged();
    // There is no wait while the run is still switching servers; it then notices the new number at
    // its next check.
    if (auto wait = std::move(testWait_)) wait->end();
}

void SpeedTestScreenModel::clearHistory()
{
    // The flag is set before clearAndReload first suspends, so a second tap finds it set.
    if (clearingHistory_) return;
    clearAndReload();
}

QCoro::Task<> SpeedTestScreenModel::loadHistory()
{
    QPointer<SpeedTestScreenModel> self(this);
    auto loading = service_.loadHistory();
    QList<SpeedTestResult> entries = co_await std::move(loading);
    if (!self) co_return;
    history_ = std::move(entries);
    // Cleared for an empty history too, so that the screen stops showing progress.
    historyLoading_ = false;
    showHistory();
    emit historyChanged();
}

QCoro::Task<> SpeedTestScreenModel::clearAndReload()
{
    QPointer<SpeedTestScreenModel> self(this);
    clearingHistory_ = true;
    emit historyChanged();
    try {
        auto clearing = service_.clearHistory();
        co_await std::move(clearing);
    } catch (const std::exception &error) {
        // The reload below shows what is still stored.
        qWarning() << "[speedtest] clearing the history failed:" << error.what();
    }
    // Reached after success and failure alike. The reload stands outside the handler because
    // co_await is not allowed within a catch block.
    if (!self) co_return;
    clearingHistory_ = false;
    auto reload = loadHistory();
    co_await std::move(reload);
}

QCoro::Task<> SpeedTestScreenModel::runTest(bool allServers)
{
    if (running_) co_return;
    QPointer<SpeedTestScreenModel> self(this);
    const AppLocalizations texts = screenCatalogue();
    if (!connected()) {
        emit message(texts.speedTestNotConnected());
        co_return;
    }
    auto resolving = SpeedTestService::resolveSocksListen();
    const QString firstListen = co_await std::move(resolving);
    // All is checked again after the wait. Two quick taps can both pass the first test of
    // running_; the one that resumes second finds it set here and leaves.
    if (!self || !tunnel_ || running_) co_return;

    QList<TunnelConfig> servers;
    const QList<TunnelConfig> configs = tunnel_->configs();
    if (allServers) {
        // The list is a copy, so a change of the tunnel's servers during the run does not disturb
        // the loop.
        servers = configs;
    } else if (const int index = tunnel_->selectedIndex(); index >= 0 && index < configs.size()) {
        servers.append(configs[index]);
    }
    if (servers.isEmpty()) {
        emit message(texts.speedTestNoServer());
        co_return;
    }

    // The whole state is reset before the first signal, so that no listener sees the new run
    // together with old results. From here to the loop nothing suspends.
    running_ = true;
    const quint64 run = ++runId_;
    results_.clear();
    phase_ = SpeedTestPhase::idle;
    mbps_ = 0;
    fraction_ = 0;
    serverIndex_ = 0;
    serverCount_ = int(servers.size());
    emit runChanged();
    emit resultsChanged();
    emit availabilityChanged();

    for (const TunnelConfig &config : std::as_const(servers)) {
        // Counted before the switch, so the counter already names the server being connected and
        // skipped ones are included.
        ++serverIndex_;
        emit runChanged();
        if (allServers) {
            auto switching = switchTo(config);
            const bool reached = co_await std::move(switching);
            if (!self) co_return;
            if (runId_ != run) break;
            if (!reached) continue; // skipped without a result; it still counts
        }

        // Asked anew for each server, as the address may differ after a reconnect; an empty answer
        // falls back to the one found before the loop.
        auto resolvingAgain = SpeedTestService::resolveSocksListen();
        QString listen = co_await std::move(resolvingAgain);
        if (!self) co_return;
        if (runId_ != run) break;
        if (listen.isEmpty()) listen = firstListen;

        serverLabel_ = TunnelProvider::configLabel(config);
        emit runChanged();
        SpeedTestRunArgs args;
        args.socksListen = listen;
        args.serverAddress = config.server;
        args.serverLabel = serverLabel_;
        args.timings = timings_.run;
        args.endpoint = timings_.endpoint;
        SpeedTestRun *test = service_.run(std::move(args));
        auto wait = std::make_shared<TestWait>();
        // The member lets stop and the destructor end the wait, while the local copy keeps it
        // alive after they have taken the member away.
        testWait_ = wait;
        // This connection is kept so that it can be cut: progress arriving after a Stop would
        // otherwise overwrite the idle phase.
        progressWatch_ = connect(test, &SpeedTestRun::progress, this, [this](const SpeedTestProgress &event) {
            phase_ = event.phase;
            mbps_ = event.mbps;
            fraction_ = event.fraction;
            emit runChanged();
        });
        // Results keep arriving after a Stop: the measurement runs to its end in the service.
        connect(test, &SpeedTestRun::result, this, [this](const SpeedTestResult &result) {
            results_.append(result);
            // After the run the figure shows the last result.
            emit runChanged();
            emit resultsChanged();
        });
        connect(test, &SpeedTestRun::finished, this, [wait] { wait->end(); });
        // Should the run be destroyed without a finish, this still wakes the coroutine, which
        // would otherwise wait for ever.
        connect(test, &QObject::destroyed, this, [wait] { wait->end(); });
        TestWait::Awaiter testEnd{wait}; // named: GCC 12 destroys a temporary in co_await twice
        co_await testEnd;
        if (!self) co_return;
        if (runId_ != run) co_return; // stopped during the test: no further server, no reload
        // Late progress of this test must not mix with that of the next server, and a Stop between
        // two tests should find no finished wait.
        disconnect(progressWatch_);
        testWait_.reset();
    }

    // A run stopped while switching ends here too, unless another run has begun since.
    if (runId_ != run && running_) co_return;
    running_ = false;
    // Error needs at least one result and none that measured. Three failed tests give error, two
    // failed and one measured give done, and so does a run in which every server was skipped.
    const bool allFailed = !results_.isEmpty() && !lastMeasured();
    phase_ = allFailed ? SpeedTestPhase::error : SpeedTestPhase::done;
    emit runChanged();
    emit availabilityChanged();
    // Brings in whatever the service has stored since the last load.
    auto reload = loadHistory();
    co_await std::move(reload);
}

// Makes the server the selected one and waits until the tunnel is connected; false means that the
// caller skips it. The config is taken by value, so it lives in the coroutine across the waits.
// After each of them the model and the tunnel are checked, as either may have gone meanwhile.
QCoro::Task<bool> SpeedTestScreenModel::switchTo(TunnelConfig config)
{
    QPointer<SpeedTestScreenModel> self(this);
    QPointer<TunnelProvider> tunnel = tunnel_;
    const SpeedTestScreenTimings timings = timings_;
    if (!tunnel) co_return false;
    const QList<TunnelConfig> configs = tunnel->configs();
    const auto found = std::find_if(configs.begin(), configs.end(),
                                    [&](const TunnelConfig &c) { return c.server == config.server; });
    const int index = found == configs.end() ? -1 : int(found - configs.begin());
    if (index < 0 || index == tunnel->selectedIndex()) co_return true; // tested as it is

    try {
        // The old connection is taken down first, then the selection changes, and only then is the
        // new one opened.
        auto disconnecting = tunnel->disconnect();
        co_await std::move(disconnecting);
        if (!self || !tunnel) co_return false;
        auto selecting = tunnel->selectConfig(index);
        co_await std::move(selecting);
        if (!self || !tunnel) co_return false;
        auto connecting = tunnel->connect();
        co_await std::move(connecting);
        if (!self || !tunnel) co_return false;
    } catch (const std::exception &error) {
        // A selection that cannot be stored still leaves the wait below to decide.
        qWarning() << "[speedtest] switching to" << config.server << "failed:" << error.what();
        if (!self || !tunnel) co_return false;
    }
    // The end of connect() is not taken as proof of a connection; the state of the tunnel decides.
    auto waiting = waitForConnect(tunnel, timings);
    co_return co_await std::move(waiting);
}

// Uses only its own copies and no member, so it can run on after the model is gone.
QCoro::Task<bool> SpeedTestScreenModel::waitForConnect(QPointer<TunnelProvider> tunnel,
                                                       SpeedTestScreenTimings timings)
{
    const auto deadline = std::chrono::steady_clock::now() + timings.connectWait;
    for (;;) {
        if (!tunnel) co_return false;
        // Tested before the deadline, so a tunnel that is already connected counts even with no
        // time left. The deadline is checked only between pauses: with a wait of 1000 ms and a
        // poll of 300 ms, it gives up at about 1200 ms.
        if (tunnel->state() == TunnelState::connected) co_return true;
        if (std::chrono::steady_clock::now() >= deadline) co_return false;
        auto pause = QCoro::sleepFor(timings.connectPoll);
        co_await std::move(pause);
    }
}
