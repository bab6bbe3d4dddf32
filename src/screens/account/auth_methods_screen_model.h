#pragma once

#include "l10n/app_localizations.h"
#include "services/account/account_data.h"
#include "services/account/account_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

// The login-methods page: which methods the account record says are linked, the e-mail form's
// checks, and the four link and delete requests with their outcome messages. One busy flag covers
// all of them, and a created passphrase keeps it set until its disclosure is closed.
//
// Outcome messages go to the window's message host taken when the request starts, so they are
// shown even when the page was closed meanwhile. A created passphrase whose page a lock closed,
// before its reply or during its disclosure, is parked and shown again when the page is back, as
// the sign-up disclosure is.
class AuthMethodsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY changed)
    Q_PROPERTY(AccountData *accountData READ accountData WRITE setAccountData NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool passphraseLinked READ passphraseLinked NOTIFY methodsChanged)
    Q_PROPERTY(bool emailLinked READ emailLinked NOTIFY methodsChanged)
    Q_PROPERTY(QString emailSubtitle READ emailSubtitle NOTIFY methodsChanged)
    Q_PROPERTY(bool googleLinked READ googleLinked NOTIFY methodsChanged)
public:
    explicit AuthMethodsScreenModel(QObject *parent = nullptr);
    ~AuthMethodsScreenModel() override;

    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);
    // The four requests go through it.
    AccountData *accountData() const { return accountData_; }
    void setAccountData(AccountData *accountData);
    bool busy() const { return busy_; }
    bool passphraseLinked() const { return account_ && account_->me() && account_->me()->hasPassphrase; }
    bool emailLinked() const { return account_ && account_->me() && account_->me()->hasPassword; }
    QString emailSubtitle() const { return emailLinked() ? account_->me()->email : QString(); }
    bool googleLinked() const
    {
        return account_ && account_->me() && account_->me()->oauthProvider == u"google";
    }

    // The e-mail form's checks, on the text as typed; "" when valid.
    Q_INVOKABLE static QString emailError(const QString &email);
    Q_INVOKABLE static QString passwordError(const QString &password);

    // Each returns false, sending nothing, while another request runs (or the form is not valid).
    Q_INVOKABLE bool linkEmail(const QString &email, const QString &password);
    Q_INVOKABLE bool deleteEmail();
    Q_INVOKABLE bool createPassphrase();
    Q_INVOKABLE bool deletePassphrase();
    // The user confirmed the disclosure of a created passphrase: the page is free again.
    Q_INVOKABLE void disclosureClosed();
    // The disclosure was closed without the user's answer (a lock): the passphrase is parked for the
    // page's next showing, and the page is free again.
    Q_INVOKABLE void disclosureInterrupted();
    // Shows again a passphrase whose disclosure a lock closed before the user confirmed it (the page
    // calls it once it is up). False when none is kept for this session.
    Q_INVOKABLE bool resumeDisclosure();
    Q_INVOKABLE void copy(const QString &text);

    // The message for a failed login-method request.
    static QString errorText(const AppLocalizations &texts, std::exception_ptr error);

signals:
    // The account and data objects set from QML.
    void changed();
    // The methods the account record says are linked.
    void methodsChanged();
    void busyChanged();
    // Shown to the user once; the page stays busy until disclosureClosed().
    void passphraseCreated(const QString &passphrase);

private:
    enum class Request { LinkEmail, DeleteEmail, DeletePassphrase };
    bool start();
    QCoro::Task<> run(Request request, QString email, QString password);
    QCoro::Task<> runCreatePassphrase();
    void setBusy(bool busy);
    // A passphrase being disclosed waits in the hold for the page's next showing.
    void parkDisclosure();

    QPointer<AccountProvider> account_;
    QPointer<AccountData> accountData_;
    bool busy_ = false;
    // Being disclosed and not yet confirmed: a page closed now (a lock) parks it.
    std::optional<QString> disclosing_;
};
