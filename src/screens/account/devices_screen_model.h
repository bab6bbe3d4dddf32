#pragma once

#include "screens/common/latest_load.h"
#include "screens/common/row_list_model.h"
#include "services/account/account_data.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

class AppLocalizations;

// The "My devices" page: the tunnel devices the back end knows for the account, and the removal of a
// device record. Each fetch replaces the one before; the page follows only the newest.
class DevicesScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountData *accountData READ accountData WRITE setAccountData NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(RowListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString removingId READ removingId NOTIFY changed)
public:
    explicit DevicesScreenModel(QObject *parent = nullptr);
    ~DevicesScreenModel() override;

    AccountData *accountData() const { return accountData_; }
    // The first account set starts the first fetch.
    void setAccountData(AccountData *accountData);

    bool loading() const { return load_.loading(); }
    bool failed() const { return failure_.has_value(); }
    QString errorText() const { return failure_.value_or(QString()); }
    // One map per device in the order received: id, title (the name or "Unnamed device"), lastSeen.
    RowListModel *rows() { return &rows_; }
    QString removingId() const { return removingId_; }

    // Starts a new fetch; completes when that fetch has finished.
    QCoro::Task<> refresh();
    Q_INVOKABLE void reload();
    // After the user confirmed: removes the record, says how that went and fetches the list again.
    Q_INVOKABLE void remove(const QString &deviceId);
    QCoro::Task<> removeDevice(QString deviceId);

    static QVariantMap row(const TunnelDevice &device, const QDateTime &now, const AppLocalizations &texts);

signals:
    void changed();
    void message(const QString &text);

private:
    void rebuildRows();

    QPointer<AccountData> accountData_;
    QList<TunnelDevice> devices_;
    std::optional<QString> failure_;
    RowListModel rows_{{"id", "title", "lastSeen"}, "id", this};
    QString removingId_;
    LatestLoad load_{this};
};
