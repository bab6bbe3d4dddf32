#pragma once

#include "services/account/account_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>
#include <QVariant>

// What the connect screen does with a scanned text: a sign-in code of another device goes to the
// approval page (only while signed in here), anything else is a server configuration.
class QrScanFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
public:
    explicit QrScanFlow(QObject *parent = nullptr);

    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);

    Q_INVOKABLE void scanned(const QString &text);
    // The approval page's result: true, false, or nothing when the user went back.
    Q_INVOKABLE void approvalAnswered(const QVariant &result);

signals:
    void changed();
    void approvalWanted(const QString &nonce);
    void configScanned(const QString &text);
    void message(const QString &text);

private:
    QPointer<AccountProvider> account_;
};
