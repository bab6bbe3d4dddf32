#pragma once

#include "services/tunnel/tunnel_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

// Which kill-switch warning the connect screen shows: the core could not arm it (whatever the
// state), or it blocks traffic while the tunnel is down.
class KillSwitchWarningBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TunnelProvider *tunnel READ tunnel WRITE setTunnel NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    explicit KillSwitchWarningBannerModel(QObject *parent = nullptr);

    TunnelProvider *tunnel() const { return tunnel_; }
    void setTunnel(TunnelProvider *tunnel);

    // "unarmed", "blocking" or "" (nothing shown).
    QString kind() const;
    // The core's reason for not arming, "" when it gave none.
    QString errorText() const;
    // After the user confirmed: the setting goes off and is stored.
    Q_INVOKABLE void disableKillSwitch();

signals:
    void changed();

private:
    QPointer<TunnelProvider> tunnel_;
    QMetaObject::Connection watch_;
};
