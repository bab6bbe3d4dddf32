#pragma once

#include "l10n/app_localizations.h"
#include "screens/common/row_list_model.h"
#include "services/account/account_provider.h"
#include "services/core/connection_test_result.h"
#include "services/tunnel/tunnel_provider.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqml.h>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>

// The Locations segment: the location list, the user's choice (automatic, a country, or on a paid
// plan one server) and a latency probe of every listed server, six at a time.
class LocationsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY changed)
    Q_PROPERTY(QString loadState READ loadState NOTIFY progressChanged)
    Q_PROPERTY(RowListModel *countries READ countries CONSTANT)
    Q_PROPERTY(bool autoChosen READ autoChosen NOTIFY choiceChanged)
    Q_PROPERTY(bool paid READ paid NOTIFY choiceChanged)
    Q_PROPERTY(bool pinging READ pinging NOTIFY progressChanged)
public:
    using Prober = std::function<QCoro::Task<ConnectionTestResult>(QString host, QString sni)>;
    struct Chip {
        QString text;
        QString tone;
    };

    explicit LocationsViewModel(QObject *parent = nullptr);
    ~LocationsViewModel() override;

    AccountProvider *account() const { return account_; }
    // The first account given starts loading the list.
    void setAccount(AccountProvider *account);
    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel) { tunnel_ = tunnel; }
    // Tests probe without the core.
    void setProber(Prober prober) { prober_ = std::move(prober); }
    void setProbeTimeout(std::chrono::milliseconds limit) { probeTimeout_ = limit; }

    QString loadState() const; // "loading", "failed" or "ready"
    // One row per country, best score first: code, upperCode, name, scoreTone, hasBest, bestText,
    // bestTone, chosen, highlighted, canOpen, open and servers (one map per server).
    RowListModel *countries() { return &countries_; }
    bool autoChosen() const;
    bool paid() const;
    bool pinging() const { return pinging_; }
    const QHash<QString, int> &pings() const { return pings_; }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleCountry(const QString &code);
    Q_INVOKABLE void chooseAuto();
    Q_INVOKABLE void chooseCountry(const QString &code);
    Q_INVOKABLE void chooseServer(const QString &countryCode, const QString &serverId);
    Q_INVOKABLE void refreshPings();

    static bool isPaidPlan(const std::optional<MeResponse> &me);
    static QString scoreTone(qint64 score);
    static Chip pingChip(int latencyMs, const AppLocalizations &texts);
    // The lowest non-negative probe result among the country's servers.
    static std::optional<int> bestLatency(const LocationCountry &country, const QHash<QString, int> &pings);
    // Highest best score first; equal scores keep the list's order.
    static QList<LocationCountry> sortedForDisplay(QList<LocationCountry> countries);

signals:
    // The account and the tunnel.
    void changed();
    // The list's load and the latency probe.
    void progressChanged();
    // What the account says of the choice and the plan.
    void choiceChanged();
    void loadSettled();
    void message(const QString &text, int durationMs);

private:
    QCoro::Task<> load(bool force);
    QCoro::Task<> runRefresh();
    static QCoro::Task<> probeWorker(QPointer<LocationsViewModel> self, QList<LocationServer> servers,
                                     std::shared_ptr<qsizetype> position,
                                     std::shared_ptr<QDeadlineTimer> stuck, Prober prober,
                                     std::chrono::milliseconds limit);
    void apply(LocationSelection selection, QString label);
    // The rows again; the properties notify by their own groups.
    void rebuild();

    QPointer<AccountProvider> account_;
    QPointer<TunnelProvider> tunnel_;
    QMetaObject::Connection accountWatch_;
    Prober prober_;
    std::chrono::milliseconds probeTimeout_{6000};

    bool loading_ = false;
    bool failed_ = false;
    QList<LocationCountry> list_; // in the order received
    QSet<QString> expanded_;
    QHash<QString, int> pings_;
    bool pinging_ = false;
    bool refreshWaiting_ = false;
    RowListModel countries_{{"code", "upperCode", "name", "scoreTone", "hasBest", "bestText", "bestTone", "chosen",
                             "highlighted", "canOpen", "open", "servers"},
                            "code",
                            this};
};
