#pragma once

#include "services/account/account_data.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

// The approval of another device's QR sign-in, once the local check has passed. The nonce is never
// shown or logged.
class QrApproveConfirmScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountData *accountData READ accountData WRITE setAccountData NOTIFY changed)
    Q_PROPERTY(QString nonce READ nonce WRITE setNonce NOTIFY changed)
    Q_PROPERTY(bool approving READ approving NOTIFY approvingChanged)
public:
    explicit QrApproveConfirmScreenModel(QObject *parent = nullptr);

    AccountData *accountData() const { return accountData_; }
    void setAccountData(AccountData *accountData);
    QString nonce() const { return nonce_; }
    void setNonce(const QString &nonce);
    bool approving() const { return approving_; }

    // Sends the approval; `finished` answers whether the back end took it. Ignored while one runs.
    Q_INVOKABLE void approve();

    static QString approverDeviceLabel() { return QStringLiteral("Windows (via QR)"); }

signals:
    // The account and the nonce.
    void changed();
    void approvingChanged();
    void finished(bool approved);

private:
    QCoro::Task<> runApprove();

    QPointer<AccountData> accountData_;
    QString nonce_;
    bool approving_ = false;
};
