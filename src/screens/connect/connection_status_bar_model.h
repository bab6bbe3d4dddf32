#pragma once

#include "l10n/app_localizations.h"
#include "services/tunnel/tunnel_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

// The tunnel's error text as the user reads it: the two codes the tunnel reports become catalogue
// texts, no text reads "Error", anything else (the core's own message) is shown as it came.
QString tunnelErrorText(const QString &lastError, const AppLocalizations &texts);
// The state line under the power button.
QString tunnelStateText(TunnelState state, const AppLocalizations &texts);
// The error under it: while failed, and after a failed stop while the tunnel still runs; "" otherwise.
QString tunnelErrorLine(const TunnelProvider &tunnel, const AppLocalizations &texts);

// The one-line bar over the other destinations while the tunnel is between states or failed.
class ConnectionStatusBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
public:
    explicit ConnectionStatusBarModel(QObject *parent = nullptr);

    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel);

    // "" (no bar), "connecting", "disconnecting" or "error": the colours follow from it.
    QString kind() const;
    QString text() const;
    // "" when the state has no action.
    QString actionLabel() const;
    // Connecting: cancel (disconnect); error: retry (connect). Not awaited.
    Q_INVOKABLE void runAction();

signals:
    void changed();

private:
    QPointer<TunnelProvider> tunnel_;
    QMetaObject::Connection watch_;
};

// Tells a screen reader of the tunnel's state and its error as they change, whatever the window shows
// (the connect page, another destination under the status bar, a page above them): the one place
// they are said, so that each is heard once. The first state it finds is no change.
class ConnectionAnnouncer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY tunnelChanged)
public:
    explicit ConnectionAnnouncer(QObject *parent = nullptr);

    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel);

signals:
    void tunnelChanged();

private:
    struct Heard {
        QString state;
        QString error;
        bool operator==(const Heard &) const = default;
    };
    Heard current() const;
    void follow();

    QPointer<TunnelProvider> tunnel_;
    QMetaObject::Connection watch_;
    Heard heard_;
};
