/*
 * Turns the account's location list, the stored choice and measured latencies into display rows,
 * and carries the user's choices back to the account. Every change of these inputs ends in
 * rebuild, which makes all rows anew. Loading, applying a choice and probing are coroutines, so
 * each holds a guarded pointer to the model and checks it after waiting, before touching members.
 * A ping refresh first waits for a running load to settle, then lets a fixed group of workers
 * share one list of servers.
 */
#include "screens/routes/locations_view_model.h"

#include "platform/worker_pool.h"
#include "screens/common/screen_texts.h"
#include "services/core/naveth_bridge.h"
#include "services/core/probe_lane.h"
#include "services/tunnel/task_timeout.h"
#include "util/country_names.h"

#include <build_config.h>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <vector>

namespace {

// The upper limit of probes that one refresh has under way at the same time.
constexpr int workerCount = 6;

// "a.example:443" gives "a.example"; a text without a colon is returned whole.
QString hostOf(const QString &server)
{
    const qsizetype colon = server.indexOf(u':');
    return colon < 0 ? server : server.left(colon);
}

// The strings are taken by value so that they live in the coroutine's frame while the test is
// pending.
QCoro::Task<ConnectionTestResult> probeThroughCore(QString host, QString sni)
{
    co_return co_await NavethBridge::testConnection(host, sni, QStringLiteral("chrome"));
}

} // namespace

LocationsViewModel::LocationsViewModel(QObject *parent) : QObject(parent), prober_(probeThroughCore)
{
    // Rows hold finished texts rather than keys, so new texts show only after a rebuild.
    followCatalogue(this, [this] { rebuild(); });
}

LocationsViewModel::~LocationsViewModel() = default;

void LocationsViewModel::setAccount(AccountProvider *account)
{
    if (account_ == account) return;
    // Only going from no account to one loads the list; replacing one account by another keeps the
    // list already held.
    const bool first = !account_;
    // Without this the former account would go on triggering rebuilds.
    disconnect(accountWatch_);
    account_ = account;
    if (account_)
        accountWatch_ = connect(account_, &AccountProvider::changed, this, [this] {
            rebuild();
            emit choiceChanged();
        });
    if (first && account_) load(false);
    rebuild();
    emit changed();
    emit choiceChanged();
}

QString LocationsViewModel::loadState() const
{
    if (loading_) return QStringLiteral("loading");
    return failed_ ? QStringLiteral("failed") : QStringLiteral("ready");
}

// Needs account_ to be set, which both callers check. While the request runs the old list stays in
// the rows; a failure then empties it. loadSettled is emitted on success and failure alike,
// because runRefresh waits for it and would otherwise hang.
QCoro::Task<> LocationsViewModel::load(bool force)
{
    QPointer<LocationsViewModel> self(this);
    QPointer<AccountProvider> account = account_;
    loading_ = true;
    failed_ = false;
    rebuild();
    emit progressChanged();
    std::optional<QList<LocationCountry>> result;
    try {
        QCoro::Task<QList<LocationCountry>> request = account->ensureLocations(force);
        result = co_await request;
    } catch (const std::exception &error) {
        qDebug("[locations] load failed: %s", error.what());
    } catch (...) {
    }
    if (!self) co_return;
    loading_ = false;
    // Only a missing result is a failure; an empty list that arrived counts as ready.
    failed_ = !result;
    list_ = result.value_or(QList<LocationCountry>{});
    rebuild();
    emit progressChanged();
    emit loadSettled();
}

void LocationsViewModel::retry()
{
    // A second load is not started beside a running one, whose end would clear loading_ too early.
    if (account_ && !loading_) load(true);
}

bool LocationsViewModel::isPaidPlan(const std::optional<MeResponse> &me)
{
    // Until the profile is known the plan counts as free, so no country can be opened.
    const QString plan = me ? me->plan : QStringLiteral("free");
    return plan == QLatin1String("pro") || plan == QLatin1String("dedicated");
}

bool LocationsViewModel::paid() const
{
    return account_ && isPaidPlan(account_->me());
}

bool LocationsViewModel::autoChosen() const
{
    // Automatic is the selection with nothing set. Without an account this is false, although
    // rebuild then works with the same empty selection.
    return account_ && account_->locationSelection() == LocationSelection{};
}

QString LocationsViewModel::scoreTone(qint64 score)
{
    // 49 is bad, 50 to 69 is a warning, and 70 upwards is good.
    if (score < 50) return QStringLiteral("bad");
    return score < 70 ? QStringLiteral("warning") : QStringLiteral("good");
}

LocationsViewModel::Chip LocationsViewModel::pingChip(int latencyMs, const AppLocalizations &texts)
{
    // A negative latency stands for a failed probe. Otherwise 79 is good, 80 to 159 is a warning,
    // and 160 upwards is bad.
    if (latencyMs < 0) return {texts.naShort(), QStringLiteral("muted")};
    const QString text = QString::number(latencyMs) + u' ' + texts.unitMs();
    if (latencyMs < 80) return {text, QStringLiteral("good")};
    return {text, latencyMs < 160 ? QStringLiteral("warning") : QStringLiteral("bad")};
}

std::optional<int> LocationsViewModel::bestLatency(const LocationCountry &country,
                                                   const QHash<QString, int> &pings)
{
    // Failed and unmeasured servers are passed over: -1, 120 and 45 give 45. With no successful
    // probe there is no value, and the country shows no chip.
    std::optional<int> best;
    for (const LocationCity &city : country.cities) {
        for (const LocationServer &server : city.servers) {
            const auto found = pings.constFind(server.id);
            if (found != pings.constEnd() && *found >= 0 && (!best || *found < *best)) best = *found;
        }
    }
    return best;
}

QList<LocationCountry> LocationsViewModel::sortedForDisplay(QList<LocationCountry> countries)
{
    // Stable, so countries with equal scores keep the order received. The sort works on the
    // caller's copy and leaves list_ as it was.
    std::stable_sort(
        countries.begin(), countries.end(),
        [](const LocationCountry &a, const LocationCountry &b) { return a.bestScore > b.bestScore; });
    return countries;
}

void LocationsViewModel::rebuild()
{
    const AppLocalizations texts = screenCatalogue();
    const LocationSelection choice = account_ ? account_->locationSelection() : LocationSelection{};
    const bool paidPlan = paid();
    QList<QVariantMap> countries;
    for (const LocationCountry &country : sortedForDisplay(list_)) {
        const bool inCountry = choice.country && *choice.country == country.code;
        // Left empty unless the choice lies in this country, so that no server row here is marked.
        const QString chosenServer = inCountry ? choice.server.value_or(QString()) : QString();
        QVariantList servers;
        for (const LocationCity &city : country.cities) {
            for (const LocationServer &server : city.servers) {
                QString detail = city.name;
                // The jurisdiction is added only when it differs from the country; case is
                // ignored, so "de" in "DE" adds nothing.
                if (!server.jurisdiction.isEmpty() && server.jurisdiction.toUpper() != country.code.toUpper())
                    detail += QStringLiteral(" · ") + texts.rtLaw() + u' ' + server.jurisdiction.toUpper();
                const auto ping = pings_.constFind(server.id);
                // A server never probed gets an empty chip and hasPing false, unlike a failed one,
                // which has an entry of -1 and shows the muted text.
                const Chip chip = ping == pings_.constEnd() ? Chip{} : pingChip(*ping, texts);
                servers.append(QVariantMap{
                    {QStringLiteral("id"), server.id},
                    {QStringLiteral("name"),
                     server.hostname.isEmpty() ? hostOf(server.host) : server.hostname},
                    {QStringLiteral("detail"), detail},
                    {QStringLiteral("scoreTone"), scoreTone(server.score)},
                    {QStringLiteral("hasPing"), ping != pings_.constEnd()},
                    {QStringLiteral("pingText"), chip.text},
                    {QStringLiteral("pingTone"), chip.tone},
                    {QStringLiteral("chosen"), !chosenServer.isEmpty() && chosenServer == server.id},
                });
            }
        }
        const std::optional<int> best = bestLatency(country, pings_);
        const Chip bestChip = best ? pingChip(*best, texts) : Chip{};
        // A single server offers nothing to pick, so the row opens only from two upwards.
        const bool canOpen = paidPlan && servers.size() > 1;
        // With just a country chosen its row is both chosen and highlighted. Once a server is
        // chosen too, the row stays highlighted and the mark moves to the server.
        countries.append(QVariantMap{
            {QStringLiteral("code"), country.code},
            {QStringLiteral("upperCode"), country.code.toUpper()},
            {QStringLiteral("name"), countryDisplayName(country.code, texts)},
            {QStringLiteral("scoreTone"), scoreTone(country.bestScore)},
            {QStringLiteral("hasBest"), best.has_value()},
            {QStringLiteral("bestText"), bestChip.text},
            {QStringLiteral("bestTone"), bestChip.tone},
            {QStringLiteral("chosen"), inCountry && !choice.server},
            {QStringLiteral("highlighted"), inCountry},
            {QStringLiteral("canOpen"), canOpen},
            {QStringLiteral("open"), canOpen && expanded_.contains(country.code)},
            {QStringLiteral("servers"), servers},
        });
    }
    countries_.setRows(std::move(countries));
}

void LocationsViewModel::toggleCountry(const QString &code)
{
    // remove returns false when the code was not in the set, which makes this a toggle. A country
    // that cannot open keeps its entry and opens once it can.
    if (!expanded_.remove(code)) expanded_.insert(code);
    rebuild();
}

namespace {

QCoro::Task<> applyChoice(QPointer<LocationsViewModel> self, QPointer<AccountProvider> account,
                          QPointer<TunnelProvider> tunnel, LocationSelection selection, QString label)
{
    try {
        // Stored before anything else: if this throws, neither the refresh nor the message
        // follows.
        QCoro::Task<> storing = account->setLocationSelection(selection);
        co_await storing;
        if (!self) co_return;
        // Read after the wait, so it is the tunnel's state now and not at the tap. A missing
        // tunnel counts as disconnected.
        const TunnelState state = tunnel ? tunnel->state() : TunnelState::disconnected;
        if (state == TunnelState::connected || state == TunnelState::connecting) {
            // Only the choice: the new configuration moves the selection, and the tunnel follows it
            // itself, so a disconnect tapped meanwhile still stands.
            QCoro::Task<AccountProvider::ConfigRefresh> refreshing = account->refreshConfig();
            co_await refreshing;
        } else {
            emit self->message(screenCatalogue().rtAppliesOnConnect(label), 2000);
        }
    } catch (const std::exception &error) {
        // The tunnel shows its own failures; a choice that could not be stored stays in memory.
        qWarning("[locations] applying the choice failed: %s", error.what());
    }
}

} // namespace

void LocationsViewModel::apply(LocationSelection selection, QString label)
{
    // The dropped task runs on by itself. Its arguments are copies or guarded pointers, so it does
    // not depend on this call's frame.
    if (account_) applyChoice(this, account_, tunnel_, std::move(selection), std::move(label));
}

void LocationsViewModel::chooseAuto()
{
    apply(LocationSelection{}, screenCatalogue().rtAuto());
}

void LocationsViewModel::chooseCountry(const QString &code)
{
    LocationSelection selection;
    selection.country = code;
    apply(selection, code);
}

void LocationsViewModel::chooseServer(const QString &countryCode, const QString &serverId)
{
    // Looked up in the list to find the city and the label; an unknown pair of codes changes
    // nothing.
    for (const LocationCountry &country : list_) {
        if (country.code != countryCode) continue;
        for (const LocationCity &city : country.cities) {
            for (const LocationServer &server : city.servers) {
                if (server.id != serverId) continue;
                LocationSelection selection;
                selection.country = country.code;
                selection.city = city.name;
                selection.server = server.id;
                apply(selection, server.hostname.isEmpty() ? server.host : server.hostname);
                return;
            }
        }
    }
}

void LocationsViewModel::refreshPings()
{
    // The two flags cover the two stages, waiting for a load and probing, so repeated calls never
    // start a second run.
    if (pinging_ || refreshWaiting_) return;
    runRefresh();
}

QCoro::Task<> LocationsViewModel::runRefresh()
{
    QPointer<LocationsViewModel> self(this);
    refreshWaiting_ = true;
    // A loop, because another load may have begun by the time this resumes.
    while (self && self->loading_)
        co_await qCoro(self.data(), &LocationsViewModel::loadSettled);
    if (!self) co_return;
    refreshWaiting_ = false;
    if (failed_) co_return;

    QList<LocationServer> servers; // in the order received, not the order shown
    for (const LocationCountry &country : list_) {
        for (const LocationCity &city : country.cities) {
            for (const LocationServer &server : city.servers) {
                if (!server.host.isEmpty()) servers.append(server);
            }
        }
    }
    if (servers.isEmpty()) co_return;

    pinging_ = true;
    rebuild();
    emit progressChanged();
    // Shared by all workers without a lock, which relies on them running on one thread and
    // switching only where they wait.
    auto position = std::make_shared<qsizetype>(0);
    // Forever means that no worker is currently held up for want of a free probe slot.
    auto stuck = std::make_shared<QDeadlineTimer>(QDeadlineTimer::Forever);
    std::vector<QCoro::Task<>> workers;
    workers.reserve(workerCount);
    for (int i = 0; i < workerCount; ++i)
        workers.push_back(probeWorker(self, servers, position, stuck, prober_, probeTimeout_));
    // The tasks started when they were created, so awaiting them in turn only waits for the last
    // to finish and does not run them one by one.
    for (QCoro::Task<> &worker : workers)
        co_await worker;
    if (!self) co_return;
    pinging_ = false;
    rebuild();
    emit progressChanged();
}

QCoro::Task<> LocationsViewModel::probeWorker(QPointer<LocationsViewModel> self,
                                              QList<LocationServer> servers,
                                              std::shared_ptr<qsizetype> position,
                                              std::shared_ptr<QDeadlineTimer> stuck, Prober prober,
                                              std::chrono::milliseconds limit)
{
    while (*position < servers.size()) {
        // Taken and advanced with no wait in between, so no server is probed twice. The first six
        // workers take 0 to 5, and whichever finishes first takes 6.
        const LocationServer server = servers[(*position)++];
        const QString sni =
            server.hostname.isEmpty() ? QString::fromUtf8(build::defaultSni) : server.hostname;
        ConnectionTestResult result;
        // Repeats for the same server only after NoWorkerFree; every other outcome leaves the loop
        // with a result.
        for (;;) {
            try {
                QCoro::Task<ConnectionTestResult> probe = prober(server.host, sni);
                std::optional<ConnectionTestResult> answer = co_await awaitWithin(std::move(probe), limit);
                // No answer means that the limit ran out first, which is recorded as a failure.
                result = answer ? *answer : ConnectionTestResult{-1, QStringLiteral("timeout")};
                break;
            } catch (const NoWorkerFree &) {
                // Not a measurement: the row keeps what it shows until the probe can run, or until
                // the run has waited its limit for a worker; then it has failed.
            } catch (...) {
                result = {-1, QStringLiteral("error")};
                break;
            }
            // The first worker held up starts the clock for all. With a limit of 5 seconds, one
            // that joins 3 seconds later waits only 2 more. A slot coming free clears the clock,
            // so the next hold-up gets the full limit again.
            if (stuck->isForever()) *stuck = QDeadlineTimer(limit);
            auto waiting = probeWorkerFree(*stuck);
            const bool free = co_await waiting;
            if (!self) co_return;
            // The expired deadline is left in place, so later servers that find no slot do not
            // each wait another full limit.
            if (!free) {
                result = {-1, QStringLiteral("no probe worker free")};
                break;
            }
            *stuck = QDeadlineTimer(QDeadlineTimer::Forever);
        }
        if (!self) co_return;
        // An error outweighs a latency: a result with both is stored as -1.
        self->pings_.insert(server.id, result.error || result.latencyMs < 0 ? -1 : result.latencyMs);
        // Rebuilt after each server, so results appear one by one during the run.
        self->rebuild();
    }
}
