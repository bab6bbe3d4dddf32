#pragma once

#include "l10n/app_localizations.h"
#include "screens/common/latest_load.h"
#include "screens/common/row_list_model.h"
#include "services/account/account_data.h"
#include "services/account/account_records.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqml.h>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>

// What one load of the usage screen brings: the report and the traffic per server.
struct StatsBundle {
    UsageReport report;
    QList<UsageByNode> byNode;

    // Shown when a load failed altogether.
    static StatsBundle empty();
};

// The quota card's figures, written as the card shows them.
struct QuotaCard {
    bool unlimited = true;
    QString total;
    QString caption; // "in the last 7d" or "of 10.0 GB"
    double usedShare = 0;
    bool warns = false;
    QString remaining; // "" while unlimited
    QString plan;      // capitals, "" without a plan

    static QuotaCard make(const UsageReport &report, const AppLocalizations &texts);
};

// One server row of the by-server card.
struct NodeRow {
    QString name;
    QString total;
    double share = 0; // of the largest server total

    // The 20 largest servers, largest first.
    static QList<NodeRow> rows(QList<UsageByNode> nodes);
};

// The usage screen: the selected period, the latest load for it, and its figures. Only the latest
// load is shown; one that finishes after the period changed again is dropped.
class StatsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountData *accountData READ accountData WRITE setAccountData NOTIFY accountDataChanged)
    Q_PROPERTY(QString period READ period NOTIFY periodChanged)
    Q_PROPERTY(int periodIndex READ periodIndex NOTIFY periodChanged)
    Q_PROPERTY(QStringList periodCodes READ periodCodes CONSTANT)
    Q_PROPERTY(QStringList periodLabels READ periodLabels NOTIFY periodChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY loadChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY loadChanged)
    Q_PROPERTY(bool unlimited READ unlimited NOTIFY figuresChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY figuresChanged)
    Q_PROPERTY(QString totalCaption READ totalCaption NOTIFY figuresChanged)
    Q_PROPERTY(double usedShare READ usedShare NOTIFY figuresChanged)
    Q_PROPERTY(bool warns READ warns NOTIFY figuresChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY figuresChanged)
    Q_PROPERTY(QString planText READ planText NOTIFY figuresChanged)
    Q_PROPERTY(bool hasSeries READ hasSeries NOTIFY figuresChanged)
    Q_PROPERTY(QVariantList bars READ bars NOTIFY figuresChanged)
    Q_PROPERTY(RowListModel *nodes READ nodes CONSTANT)
public:
    // Fetches the figures of one period; the default asks the account object.
    using Loader = std::function<QCoro::Task<StatsBundle>(QString period)>;

    explicit StatsScreenModel(QObject *parent = nullptr);

    AccountData *accountData() const { return accountData_; }
    void setAccountData(AccountData *accountData);
    void setLoader(Loader loader) { loader_ = std::move(loader); }

    QString period() const { return period_; }
    int periodIndex() const { return int(periodCodes().indexOf(period_)); }
    static QStringList periodCodes();
    QStringList periodLabels() const;
    bool loading() const { return load_.loading(); }
    // The latest load failed: the page shows the error state instead of the cards.
    bool failed() const { return failure_.has_value(); }
    QString errorText() const { return failure_.value_or(QString()); }
    const StatsBundle &bundle() const { return bundle_; }
    int loadsStarted() const { return int(load_.started()); }

    bool unlimited() const { return quota_.unlimited; }
    QString totalText() const { return quota_.total; }
    QString totalCaption() const { return quota_.caption; }
    double usedShare() const { return quota_.usedShare; }
    bool warns() const { return quota_.warns; }
    QString remainingText() const { return quota_.remaining; }
    QString planText() const { return quota_.plan; }
    bool hasSeries() const { return !bundle_.report.series.isEmpty(); }
    QVariantList bars() const { return bars_; }
    // One row per server: name, total, share.
    RowListModel *nodes() { return &nodes_; }

    // The first load, for the initial period.
    Q_INVOKABLE void open();
    // Another period: a new load; the selected one: nothing.
    Q_INVOKABLE void setPeriod(const QString &code);
    // Pull to refresh: a new load of the same period.
    Q_INVOKABLE void refresh();
    // A new load, finished when its figures are shown (or dropped).
    QCoro::Task<> reload();

    // 0 decimals from 100, 1 from 10, else 2; units B to TB.
    static QString formatBytes(qint64 bytes);
    // The label of the period the back end reported; anything unknown reads as 7d.
    static QString periodLabel(const QString &period, const AppLocalizations &texts);
    // Each day's share of the largest day; empty when there is nothing to draw.
    static QVariantList barShares(const QList<UsagePoint> &series);

signals:
    // The period chosen and the chips' labels.
    void periodChanged();
    // The newest load's state and failure.
    void loadChanged();
    // The quota card, the bars and the per-server rows' totals.
    void figuresChanged();
    void accountDataChanged();

private:
    QCoro::Task<> runLoad(LatestLoad::Ticket ticket, QString period);
    void show();

    QPointer<AccountData> accountData_;
    Loader loader_;
    QString period_ = QStringLiteral("7d");
    std::optional<QString> failure_;
    LatestLoad load_{this};
    StatsBundle bundle_ = StatsBundle::empty();
    QuotaCard quota_;
    QVariantList bars_;
    RowListModel nodes_{{"name", "total", "share"}, {}, this};
};
