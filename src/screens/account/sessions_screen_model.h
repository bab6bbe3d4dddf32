#pragma once

#include "screens/common/latest_load.h"
#include "screens/common/row_list_model.h"
#include "services/account/account_data.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>
#include <optional>

class AppLocalizations;

// The "Active sessions" page: the account's sign-in sessions, ending one, and approving another
// device's sign-in from its QR code. The account turns every failed fetch into an empty list; the page
// asks for the failure itself, so that a failed fetch never reads as an account without sessions.
class SessionsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountData *accountData READ accountData WRITE setAccountData NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(RowListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString revokingId READ revokingId NOTIFY changed)
public:
    explicit SessionsScreenModel(QObject *parent = nullptr);
    ~SessionsScreenModel() override;

    AccountData *accountData() const { return accountData_; }
    // The first account set starts the first fetch.
    void setAccountData(AccountData *accountData);

    bool loading() const { return load_.loading(); }
    bool failed() const { return failure_.has_value(); }
    QString errorText() const { return failure_.value_or(QString()); }
    // One map per session in the order received: id, title, userAgent, detail (address · time), icon.
    RowListModel *rows() { return &rows_; }
    QString revokingId() const { return revokingId_; }

    QCoro::Task<> refresh();
    Q_INVOKABLE void reload();
    // After the user confirmed the ending.
    Q_INVOKABLE void revoke(const QString &sessionId);
    QCoro::Task<> revokeSession(QString sessionId);

    // The scanner's result (null or "" when the user left it): a sign-in code asks for the approval
    // page through approvalRequested, anything else is reported as a rejected sign-in.
    Q_INVOKABLE void scanned(const QVariant &text);
    // The approval page's answer: true when the sign-in was approved.
    Q_INVOKABLE void approvalAnswered(const QVariant &approved);

    static QVariantMap row(const DeviceSession &session, const QDateTime &now, const AppLocalizations &texts);
    // The icon font's name for the platform a user agent names.
    static QString platformIcon(const QString &userAgent);

signals:
    void changed();
    void message(const QString &text);
    void approvalRequested(const QString &nonce);

private:
    void rebuildRows();

    QPointer<AccountData> accountData_;
    QList<DeviceSession> sessions_;
    std::optional<QString> failure_;
    RowListModel rows_{{"id", "title", "userAgent", "detail", "icon"}, "id", this};
    QString revokingId_;
    LatestLoad load_{this};
};
