#pragma once

#include "screens/account/account_records_page.h"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqml.h>
#include <optional>

class AppLocalizations;

// The "Active sessions" page: the account's sign-in sessions, ending one, and approving another
// device's sign-in from its QR code. The account turns every failed fetch into an empty list; the page
// asks for the failure itself, so that a failed fetch never reads as an account without sessions.
// One row per session in the order received: id, title, userAgent, detail (address · time), icon.
class SessionsScreenModel : public AccountRecordsPage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString revokingId READ revokingId NOTIFY revokingChanged)
public:
    explicit SessionsScreenModel(QObject *parent = nullptr);
    ~SessionsScreenModel() override;

    QString revokingId() const { return revokingId_; }

    QCoro::Task<> refresh() override;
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
    // The ending under way.
    void revokingChanged();
    void approvalRequested(const QString &nonce);

private:
    void rebuildRows();

    QList<DeviceSession> sessions_;
    QString revokingId_;
};
