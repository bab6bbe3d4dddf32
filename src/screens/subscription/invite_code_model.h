#pragma once

#include "l10n/app_localizations.h"
#include "services/account/account_data.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

// The invite code of a friend, redeemed before the first payment: one redemption at a time; the code
// is sent trimmed and in capitals.
class InviteCodeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountData *accountData READ accountData WRITE setAccountData NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool applied READ applied NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    explicit InviteCodeModel(QObject *parent = nullptr);

    AccountData *accountData() const { return accountData_; }
    void setAccountData(AccountData *accountData);
    bool busy() const { return busy_; }
    bool applied() const { return applied_; }
    QString errorText() const { return errorText_; }

    // What the field keeps of typed or pasted text: A-Z, a-z, 0-9, "_" and "-".
    Q_INVOKABLE static QString sanitize(const QString &text);
    Q_INVOKABLE void apply(const QString &text);

    static QString errorLabel(const QString &code, const AppLocalizations &texts);

signals:
    void changed();
    void redeemed();

private:
    QCoro::Task<> run(QString code);

    QPointer<AccountData> accountData_;
    bool busy_ = false;
    bool applied_ = false;
    QString errorText_;
};
