/*
 * Loads usage figures for a selected period and turns them into the texts, shares and rows that a
 * page binds to. open(), setPeriod() and refresh() lead to reload(), which takes a ticket and
 * hands it to runLoad(); that stores the outcome in bundle_ and calls show(). show() derives
 * quota_, bars_ and nodes_ from bundle_ without fetching, so a change of language only rewrites
 * what is already loaded. period_ holds the selection, while the caption of an unlimited quota
 * names the period found in the report.
 */
#include "screens/account/stats_screen_model.h"

#include "screens/common/screen_texts.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kMaxNodes = 20;

// Fetches the report first and the per-server traffic second. The account may be destroyed while
// the coroutine is suspended, so the QPointer is tested again before the second fetch. Without an
// account the bundle comes back with what it has so far, which the caller treats as loaded, not
// failed.
QCoro::Task<StatsBundle> loadFrom(QPointer<AccountData> account, QString period)
{
    StatsBundle bundle;
    bundle.report.period = period;
    if (!account) co_return bundle;
    auto usage = account->fetchUsage(period);
    bundle.report = co_await usage;
    if (!account) co_return bundle;
    auto byNode = account->fetchUsageByNode(period);
    bundle.byNode = co_await byNode;
    co_return bundle;
}

qint64 totalOf(const UsageByNode &node)
{
    return node.bytesUp + node.bytesDown;
}

double shareOf(double part, double whole)
{
    return whole > 0 ? std::clamp(part / whole, 0.0, 1.0) : 0.0;
}

} // namespace

StatsBundle StatsBundle::empty()
{
    return {};
}

QuotaCard QuotaCard::make(const UsageReport &report, const AppLocalizations &texts)
{
    QuotaCard card;
    // A negative remainder is the mark for no quota; zero means a quota that is used up.
    card.unlimited = report.quotaRemaining < 0;
    card.total = StatsScreenModel::formatBytes(report.totalBytes);
    if (card.unlimited) {
        card.caption = texts.statsUsedInPeriod(StatsScreenModel::periodLabel(report.period, texts));
    } else {
        // Saturating: a back end's absurd figures must not wrap round into a negative quota.
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        // The subtraction cannot overflow because quotaRemaining is at least 0 in this branch.
        // With 9 GB used and 1 GB remaining the quota is 10 GB, the share 0.9, and the card warns.
        const qint64 quota = report.totalBytes > most - report.quotaRemaining
                                 ? most
                                 : report.totalBytes + report.quotaRemaining;
        card.usedShare = shareOf(double(report.totalBytes), double(quota));
        card.warns = quota >= 1 && card.usedShare >= 0.9;
        card.caption = texts.statsUsedOf(StatsScreenModel::formatBytes(quota));
        card.remaining = texts.statsRemaining(StatsScreenModel::formatBytes(report.quotaRemaining));
    }
    card.plan = report.plan.toUpper();
    return card;
}

QList<NodeRow> NodeRow::rows(QList<UsageByNode> nodes)
{
    // Stable, so servers with equal totals keep the order received. The first entry then has the
    // largest total: totals of 200 and 50 give shares of 1.0 and 0.25.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const UsageByNode &a, const UsageByNode &b) { return totalOf(a) > totalOf(b); });
    const double largest = nodes.isEmpty() ? 0.0 : double(totalOf(nodes.first()));
    QList<NodeRow> rows;
    // first(n) requires n to be within the list, hence the minimum for lists shorter than
    // kMaxNodes.
    for (const UsageByNode &node : nodes.first(std::min<qsizetype>(nodes.size(), kMaxNodes))) {
        NodeRow row;
        row.name = node.hostname.isEmpty() ? node.nodeId : node.hostname;
        if (!node.region.isEmpty()) row.name += QStringLiteral(" · ") + node.region;
        row.total = StatsScreenModel::formatBytes(totalOf(node));
        row.share = shareOf(double(totalOf(node)), largest);
        rows.append(row);
    }
    return rows;
}

StatsScreenModel::StatsScreenModel(QObject *parent) : QObject(parent)
{
    // The labels depend on the language and notify through periodChanged, so it is emitted
    // although the period stays the same.
    followCatalogue(this, [this] {
        emit periodChanged();
        show();
    });
    show();
}

void StatsScreenModel::setAccountData(AccountData *accountData)
{
    if (accountData_ == accountData) return;
    accountData_ = accountData;
    emit accountDataChanged();
}

QStringList StatsScreenModel::periodCodes()
{
    return {QStringLiteral("1d"), QStringLiteral("7d"), QStringLiteral("30d"), QStringLiteral("90d")};
}

QStringList StatsScreenModel::periodLabels() const
{
    const AppLocalizations texts = screenCatalogue();
    return {texts.statsPeriod1d(), texts.statsPeriod7d(), texts.statsPeriod30d(), texts.statsPeriod90d()};
}

void StatsScreenModel::show()
{
    const AppLocalizations texts = screenCatalogue();
    quota_ = QuotaCard::make(bundle_.report, texts);
    bars_ = barShares(bundle_.report.series);
    QList<QVariantMap> nodes;
    for (const NodeRow &row : NodeRow::rows(bundle_.byNode)) {
        nodes.append(QVariantMap{{QStringLiteral("name"), row.name},
                                {QStringLiteral("total"), row.total},
                                {QStringLiteral("share"), row.share}});
    }
    nodes_.setRows(std::move(nodes));
    emit loadChanged();
    emit figuresChanged();
}

void StatsScreenModel::open()
{
    // Counts loads begun, not finished, so opening the page again starts nothing, even while the
    // first load runs or after it failed.
    if (load_.started() == 0) refresh();
}

void StatsScreenModel::setPeriod(const QString &code)
{
    if (code == period_) return;
    // Must be set before refresh(), since reload() reads period_ for the new load.
    period_ = code;
    emit periodChanged();
    refresh();
}

void StatsScreenModel::refresh()
{
    reload();
}

QCoro::Task<> StatsScreenModel::reload()
{
    // The period is passed by value, so a later selection cannot alter a load that is already
    // running.
    auto load = runLoad(load_.begin(), period_);
    co_await load;
}

QCoro::Task<> StatsScreenModel::runLoad(LatestLoad::Ticket ticket, QString period)
{
    emit loadChanged();
    std::optional<StatsBundle> loaded;
    std::exception_ptr failure;
    try {
        auto task = loader_ ? loader_(period) : loadFrom(accountData_, period);
        loaded = co_await task;
    } catch (const std::exception &e) {
        qWarning() << "[stats] load failed:" << e.what();
        failure = std::current_exception();
    } catch (...) {
        qWarning() << "[stats] load failed";
        failure = std::current_exception();
    }
    // Comes before any member is touched, as the page may be gone after the await; until here the
    // results live in locals. A superseded load leaves loading() true for the newer one.
    if (!ticket.current()) co_return;
    // A failed load also clears the previous figures.
    bundle_ = loaded ? std::move(*loaded) : StatsBundle::empty();
    failure_.reset();
    if (failure) failure_ = loadFailureText(failure, screenCatalogue());
    // Ends the load before show(), whose loadChanged makes bindings read loading() again.
    load_.end();
    show();
}

QString StatsScreenModel::formatBytes(qint64 bytes)
{
    if (bytes <= 0) return QStringLiteral("0 B");
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // Stops at TB, so larger values just grow in that unit. 1536 bytes are divided once to 1.5 and
    // read "1.50 KB".
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    return QString::number(value, 'f', decimals) + u' ' + QLatin1String(units[unit]);
}

QString StatsScreenModel::periodLabel(const QString &period, const AppLocalizations &texts)
{
    if (period == QLatin1String("1d")) return texts.statsPeriod1d();
    if (period == QLatin1String("30d")) return texts.statsPeriod30d();
    if (period == QLatin1String("90d")) return texts.statsPeriod90d();
    return texts.statsPeriod7d();
}

QVariantList StatsScreenModel::barShares(const QList<UsagePoint> &series)
{
    qint64 largest = 0;
    for (const UsagePoint &point : series)
        largest = std::max(largest, point.bytes);
    QVariantList shares;
    // A series of zeros gives no bars and avoids dividing by zero; 50 and 200 give 0.25 and 1.0.
    if (largest <= 0) return shares;
    for (const UsagePoint &point : series)
        shares.append(double(point.bytes) / double(largest));
    return shares;
}
