#pragma once

#include "services/account/account_provider.h"
#include "services/backend/update_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

// The notice of a newer client build, unless the user put that version off.
class UpdateBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(UpdateProvider *updates READ updates WRITE setUpdates NOTIFY changed)
    // Read only when the download page is formed.
    Q_PROPERTY(AccountProvider *account MEMBER account_ NOTIFY changed)
    Q_PROPERTY(QString language MEMBER language_ NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // False when the download address may not be opened: the strip then takes no tap.
    Q_PROPERTY(bool canOpen READ canOpen NOTIFY changed)
public:
    explicit UpdateBannerModel(QObject *parent = nullptr);

    UpdateProvider *updates() const { return updates_; }
    void setUpdates(UpdateProvider *updates);

    bool shown() const { return info_.has_value(); }
    QString title() const;

    // The build's download address, or the service's download page in the interface language.
    QString downloadAddress() const;
    bool canOpen() const;
    Q_INVOKABLE void openDownload();
    Q_INVOKABLE void later();

signals:
    void changed();

private:
    void rebuild();

    QPointer<UpdateProvider> updates_;
    QPointer<AccountProvider> account_;
    QMetaObject::Connection watch_;
    QString language_;
    std::optional<UpdateInfo> info_;
};
