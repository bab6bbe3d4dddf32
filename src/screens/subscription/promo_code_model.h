#pragma once

#include "l10n/app_localizations.h"
#include "services/account/account_data.h"
#include "services/account/account_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

// One promo-code redemption at a time, for the subscription page's card and the trial banner's
// dialog. The code is sent trimmed, with its case as typed.
class PromoCodeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(AccountData *accountData READ accountData WRITE setAccountData NOTIFY changed)
    // The dialog's way: a success also refreshes the account record and configuration.
    Q_PROPERTY(bool refreshesAccount MEMBER refreshesAccount_ NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString successText READ successText NOTIFY changed)
public:
    explicit PromoCodeModel(QObject *parent = nullptr);

    AccountProvider *account() const { return account_; }
    // The dialog's refreshes go to the account; the redemption goes through the data object.
    void setAccount(AccountProvider *account);
    AccountData *accountData() const { return accountData_; }
    void setAccountData(AccountData *accountData);
    bool busy() const { return busy_; }
    QString errorText() const { return errorText_; }
    QString successText() const { return successText_; }

    // A code of blanks only does nothing, as does a second call while one runs.
    Q_INVOKABLE void apply(const QString &text);

    // The back end's refusal code as the user reads it.
    static QString errorLabel(const QString &code, const AppLocalizations &texts);
    static QString successLabel(qint64 benefitDays, const AppLocalizations &texts);

signals:
    void changed();
    // After a success; `message` is the success text.
    void redeemed(const QString &message);

private:
    QCoro::Task<> run(QString code);

    QPointer<AccountProvider> account_;
    QPointer<AccountData> accountData_;
    bool refreshesAccount_ = false;
    bool busy_ = false;
    QString errorText_;
    QString successText_;
};
