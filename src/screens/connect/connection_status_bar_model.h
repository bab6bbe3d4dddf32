#pragma once

#include "l10n/app_localizations.h"
#include "services/tunnel/tunnel_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

// The tunnel's error text as the user reads it: the two codes the tunnel reports become catalogue
// texts, no text reads "Error", anything else (the core's own message) is shown as it came.
QString tunnelErrorText(const QString &lastError, const AppLocalizations &texts);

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
