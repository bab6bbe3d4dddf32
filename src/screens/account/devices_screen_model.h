#pragma once

#include "screens/account/account_records_page.h"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqml.h>

class AppLocalizations;

// The "My devices" page: the tunnel devices the back end knows for the account, and the removal of a
// device record. Each fetch replaces the one before; the page follows only the newest.
// One row per device in the order received: id, title (the name or "Unnamed device"), lastSeen.
class DevicesScreenModel : public AccountRecordsPage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString removingId READ removingId NOTIFY removingChanged)
public:
    explicit DevicesScreenModel(QObject *parent = nullptr);
    ~DevicesScreenModel() override;

    QString removingId() const { return removingId_; }

    QCoro::Task<> refresh() override;
    // After the user confirmed: removes the record, says how that went and fetches the list again.
    Q_INVOKABLE void remove(const QString &deviceId);
    QCoro::Task<> removeDevice(QString deviceId);

    static QVariantMap row(const TunnelDevice &device, const QDateTime &now, const AppLocalizations &texts);

signals:
    // The removal under way.
    void removingChanged();

private:
    void rebuildRows();

    QList<TunnelDevice> devices_;
    QString removingId_;
};
