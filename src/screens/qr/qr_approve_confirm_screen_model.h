#pragma once

#include "services/account/account_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

// The approval of another device's QR sign-in, once the local check has passed. The nonce is never
// shown or logged.
class QrApproveConfirmScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(QString nonce READ nonce WRITE setNonce NOTIFY changed)
    Q_PROPERTY(bool approving READ approving NOTIFY approvingChanged)
public:
    explicit QrApproveConfirmScreenModel(QObject *parent = nullptr);

    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);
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

    QPointer<AccountProvider> account_;
    QString nonce_;
    bool approving_ = false;
};
