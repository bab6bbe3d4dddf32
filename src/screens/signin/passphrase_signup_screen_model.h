#pragma once

#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

// The anonymous sign-up page: the Generate call, then the one showing of the new account number and
// passphrase with the copy buttons, the account file and the saved-confirmation. The credentials
// live only in memory; a page that goes away without the user's consent (the application locked)
// parks them so that the next disclosure page shows them again.
class PassphraseSignupScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    Q_PROPERTY(QString referralError READ referralError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY resultChanged)
    Q_PROPERTY(QString accountNumber READ accountNumber NOTIFY resultChanged)
    Q_PROPERTY(QString passphrase READ passphrase NOTIFY resultChanged)
    Q_PROPERTY(bool savedConfirmed READ savedConfirmed WRITE setSavedConfirmed NOTIFY resultChanged)
    Q_PROPERTY(bool leaveNeedsConfirmation READ leaveNeedsConfirmation NOTIFY resultChanged)
public:
    // Where the account file may go: an existing Downloads folder ("" when none) and the documents
    // folder (created when missing).
    struct Folders {
        QString downloads;
        QString documents;
    };

    explicit PassphraseSignupScreenModel(QObject *parent = nullptr);
    ~PassphraseSignupScreenModel() override;

    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);
    // Tests point the account file elsewhere.
    void setFolders(std::function<Folders()> folders) { folders_ = std::move(folders); }

    bool busy() const;
    QString errorText() const;
    QString referralError() const { return referralError_; }
    bool hasResult() const { return hasResult_; }
    QString accountNumber() const { return accountNumber_; }
    QString passphrase() const { return passphrase_; }
    bool savedConfirmed() const { return savedConfirmed_; }
    void setSavedConfirmed(bool confirmed);
    // Leaving now would lose the only showing of the credentials: ask the user first.
    bool leaveNeedsConfirmation() const { return hasResult_ && !savedConfirmed_; }

    // False when the invite code fails its check or a call runs.
    Q_INVOKABLE bool generate(const QString &referral);
    Q_INVOKABLE void copy(const QString &value);
    Q_INVOKABLE void copyBoth();
    Q_INVOKABLE void saveFile();
    // The user leaves with consent (Continue, or a confirmed back): the credentials are dropped.
    Q_INVOKABLE void release();

    static QString errorText(const AppLocalizations &texts, const QString &code);
    // "naveth-account-" + the number with all but ASCII letters, digits and "-" removed + ".txt";
    // "" when nothing of the number is left.
    static QString accountFileName(const QString &accountNumber);
    // Why the account file was not written; `detail` is the folder that could not be made, or the
    // file system's own text for `System`.
    struct SaveError : std::runtime_error {
        enum class Reason { NoAccountNumber, NoDocumentsFolder, CannotCreate, System };
        SaveError(Reason reason, QString detail, const char *what);
        Reason reason;
        QString detail;
    };
    // Writes the file atomically, readable only by the user; returns its path. Throws SaveError.
    static QString writeAccountFile(const Folders &folders, const QString &accountNumber,
                                    const QString &content);
    static Folders platformFolders();
    // Removes the copies of account files that a save killed midway left in either folder (at start).
    static void removeAccountFileLeftovers(const Folders &folders);
    // The failure in the interface language; the file system's own text stays as it is.
    static QString saveErrorText(const AppLocalizations &texts, const SaveError &error);

signals:
    void accountChanged();
    // busy and the banner: what the account state says, in the interface language.
    void statusChanged();
    // The invite code's message, set by its check.
    void fieldErrorsChanged();
    // The credentials shown and whether the user confirmed saving them.
    void resultChanged();
    // A transient message for the bottom of the window.
    void message(const QString &text);

private:
    QCoro::Task<> runGenerate(QString referral);
    QCoro::Task<> runSave(QString accountNumber, QString content);
    void show(QString accountNumber, QString passphrase);

    QPointer<AccountProvider> account_;
    std::function<Folders()> folders_;
    QString referralError_;
    bool hasResult_ = false;
    QString accountNumber_;
    QString passphrase_;
    bool savedConfirmed_ = false;
};
