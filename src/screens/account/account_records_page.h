#pragma once

#include "screens/common/latest_load.h"
#include "screens/common/row_list_model.h"
#include "services/account/account_data.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <optional>

// What the pages that list an account's records share: the data object they fetch from, the state
// of their newest fetch with its failure, the rows shown and the messages they report.
class AccountRecordsPage : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(AccountData *accountData READ accountData WRITE setAccountData NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY loadChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY loadChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY loadChanged)
    Q_PROPERTY(RowListModel *rows READ rows CONSTANT)
public:
    AccountData *accountData() const { return accountData_; }
    // The first data object set starts the first fetch.
    void setAccountData(AccountData *accountData);

    bool loading() const { return load_.loading(); }
    bool failed() const { return failure_.has_value(); }
    QString errorText() const { return failure_.value_or(QString()); }
    RowListModel *rows() { return &rows_; }

    // Starts a new fetch; completes when that fetch has finished.
    virtual QCoro::Task<> refresh() = 0;
    Q_INVOKABLE void reload();

signals:
    // The data object set from QML.
    void changed();
    // The newest fetch's state and failure.
    void loadChanged();
    void message(const QString &text);

protected:
    AccountRecordsPage(QByteArrayList roles, QObject *parent);

    QPointer<AccountData> accountData_;
    std::optional<QString> failure_;
    RowListModel rows_;
    LatestLoad load_{this};
};
