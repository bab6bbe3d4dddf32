#pragma once

#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqml.h>

#include <chrono>
#include <optional>

// The trust card: what is known about the server of the selected configuration. Tones name the
// colour a value is drawn in ("good", "warning", "error", "muted", "").
struct TrustCard {
    QString exit;
    QString city; // "" hides the row
    QString protocol;
    QString ping;
    QString pingTone;
    QString logs;
    QString logsTone;

    bool operator==(const TrustCard &) const = default;

    static TrustCard make(const TunnelConfig &config,
                          const std::optional<AccountProvider::LocationPath> &location,
                          std::optional<int> latencyMs, const QString &coreTransport,
                          const AppLocalizations &texts);
};

// The connect screen's logic: it holds no connection state of its own, only what the tunnel and the
// account say, written as the screen shows it, and the uptime ticker that runs while connected.
//
// The properties notify in groups, and a group only when what it shows changed: the tunnel reports
// its statistics every second, and most of the screen does not change with them. The uptime and the
// traffic figures change together once a second, on the ticker (traffic that came in between shows
// at the next tick), so a connected, idle screen draws one frame a second.
class ConnectScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY changed)
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(bool hasConfig READ hasConfig NOTIFY cardChanged)
    Q_PROPERTY(QString exitText READ exitText NOTIFY cardChanged)
    Q_PROPERTY(QString cityText READ cityText NOTIFY cardChanged)
    Q_PROPERTY(QString protocolText READ protocolText NOTIFY cardChanged)
    Q_PROPERTY(QString pingText READ pingText NOTIFY cardChanged)
    Q_PROPERTY(QString pingTone READ pingTone NOTIFY cardChanged)
    Q_PROPERTY(QString logsText READ logsText NOTIFY cardChanged)
    Q_PROPERTY(QString logsTone READ logsTone NOTIFY cardChanged)
    Q_PROPERTY(QString locationLabel READ locationLabel NOTIFY cardChanged)
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
    Q_PROPERTY(QString stateTone READ stateTone NOTIFY stateChanged)
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY stateChanged)
    Q_PROPERTY(QString storeLine READ storeLine NOTIFY stateChanged)
    Q_PROPERTY(QString uptimeText READ uptimeText NOTIFY trafficChanged)
    Q_PROPERTY(QString upText READ upText NOTIFY trafficChanged)
    Q_PROPERTY(QString downText READ downText NOTIFY trafficChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool importing READ importing NOTIFY changed)
public:
    explicit ConnectScreenModel(QObject *parent = nullptr);
    ~ConnectScreenModel() override;

    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel);
    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);

    bool hasConfig() const { return card_.has_value(); }
    QString exitText() const { return card_ ? card_->exit : QString(); }
    QString cityText() const { return card_ ? card_->city : QString(); }
    QString protocolText() const { return card_ ? card_->protocol : QString(); }
    QString pingText() const { return card_ ? card_->ping : QString(); }
    QString pingTone() const { return card_ ? card_->pingTone : QString(); }
    QString logsText() const { return card_ ? card_->logs : QString(); }
    QString logsTone() const { return card_ ? card_->logsTone : QString(); }
    int state() const;
    QString stateText() const;
    QString stateTone() const;
    QString errorLine() const;
    // Shown in every state while the saved servers cannot be read; "" otherwise.
    QString storeLine() const;
    QString uptimeText() const;
    QString upText() const;
    QString downText() const;
    bool signedIn() const;
    QString locationLabel() const { return locationLabel_; }
    bool importing() const { return importing_; }
    bool tickerRunning() const { return ticker_.isActive(); }

    // Toggles the tunnel, or without a configuration asks for the Routes destination.
    Q_INVOKABLE void powerTapped();
    // Copies the whole error text and says so.
    Q_INVOKABLE void copyError();
    // A scanned text that is not a sign-in code: read as a configuration and added.
    Q_INVOKABLE void importScanned(const QString &text);

    // "--:--:--" without a time; whole hours are not wrapped at 24.
    static QString formatUptime(std::optional<std::chrono::seconds> elapsed);
    static QString locationChipLabel(bool selected, const QString &countryCode, const QString &city,
                                     const QString &sni, const AppLocalizations &texts);

signals:
    // The tunnel, the account, signedIn and importing.
    void changed();
    void cardChanged();
    void stateChanged();
    void trafficChanged();
    void openRoutes();
    void message(const QString &text);

private:
    // What each group shows; a group notifies when its part differs from the last one shown.
    struct Shown {
        std::optional<TrustCard> card;
        QString locationLabel;
        int state = -1;
        QString errorLine;
        QString storeLine;
        QString traffic; // uptime, up and down
        bool signedIn = false;
        bool operator==(const Shown &) const = default;
    };
    Shown current() const;
    // `all`: notify every group (the language changed).
    void rebuild(bool all = false);
    void tick();
    void scheduleTick();
    QCoro::Task<> runImport(QString text);

    QPointer<TunnelProvider> tunnel_;
    QPointer<AccountProvider> account_;
    QMetaObject::Connection tunnelWatch_;
    QMetaObject::Connection accountWatch_;
    std::optional<TrustCard> card_;
    QString locationLabel_;
    Shown shown_;
    bool importing_ = false;
    QTimer ticker_;
};
