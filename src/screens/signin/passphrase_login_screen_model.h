#pragma once

#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

// The passphrase sign-in page: the account-number formatter, the checks, the error line and the
// sign-in call. `signedIn` tells the page to close itself.
class PassphraseLoginScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    Q_PROPERTY(QString accountNumberError READ accountNumberError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString passphraseError READ passphraseError NOTIFY fieldErrorsChanged)
public:
    explicit PassphraseLoginScreenModel(QObject *parent = nullptr);
    ~PassphraseLoginScreenModel() override;

    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);
    bool busy() const;
    QString errorText() const;
    QString accountNumberError() const { return accountNumberError_; }
    QString passphraseError() const { return passphraseError_; }

    // The account number as the field shows it after an edit: capitals, only A-Z and 2-7, at most
    // eight characters, a dash after the fourth when more follow. The caret goes to the end.
    Q_INVOKABLE static QString formatAccountNumber(const QString &text);
    // False when a check failed or a call runs. The number and passphrase are sent exactly as shown.
    Q_INVOKABLE bool submit(const QString &accountNumber, const QString &passphrase);

    static QString errorText(const AppLocalizations &texts, const QString &code);

signals:
    void accountChanged();
    // busy and the banner: what the account state says, in the interface language.
    void statusChanged();
    // The messages under the fields, set by the form check.
    void fieldErrorsChanged();
    void signedIn();

private:
    QCoro::Task<> run(QString accountNumber, QString passphrase);

    QPointer<AccountProvider> account_;
    QString accountNumberError_;
    QString passphraseError_;
};
