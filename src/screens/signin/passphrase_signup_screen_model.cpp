/*
 * Drives one sign-up page from an invite code to credentials on show, and lets the user copy them
 * or save them to a text file. generate() checks the code and starts runGenerate(), which awaits
 * the account call and hands the result to show(); the error banner is read from the account
 * instead. Credentials not yet confirmed as saved outlive the page through
 * PassphraseSignupScreenHold: the destructor or a late reply parks them, and the next constructor
 * takes them back. Both network and file work run as coroutines that may outlast the object, so
 * each tests a QPointer to itself before touching members.
 */
#include "screens/signin/passphrase_signup_screen_model.h"

#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/worker_pool.h"
#include "screens/common/screen_texts.h"
#include "screens/signin/login_screen_model.h"
#include "screens/signin/passphrase_signup_screen_hold.h"
#include "screens/signin/referral_code_field_model.h"
#include "services/account/account_provider.h"
#include "widgets/strings_object.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

#include <optional>
#include <stdexcept>

PassphraseSignupScreenModel::PassphraseSignupScreenModel(QObject *parent)
    : QObject(parent), folders_(&PassphraseSignupScreenModel::platformFolders)
{
    // errorText() builds its text at each read, so a language change has only to announce
    // statusChanged for the banner to be read again.
    if (StringsObject *strings = StringsObject::current())
        connect(strings, &StringsObject::changed, this, &PassphraseSignupScreenModel::statusChanged);
    // Credentials whose page was closed by a lock are shown again, here.
    if (auto parked = PassphraseSignupScreenHold::instance().take())
        show(std::move(parked->accountNumber), std::move(parked->passphrase));
}

PassphraseSignupScreenModel::~PassphraseSignupScreenModel()
{
    LoginScreenModel::screenClosed(this, account_);
    // After release() hasResult_ is false and nothing is parked; a confirmed save also leaves the
    // hold alone. The condition is the same as leaveNeedsConfirmation().
    if (hasResult_ && !savedConfirmed_)
        PassphraseSignupScreenHold::instance().park({accountNumber_, passphrase_});
}

void PassphraseSignupScreenModel::setAccount(AccountProvider *account)
{
    // The early return also keeps screenOpened() from running twice for one account, which would
    // count as a second opening of the page.
    if (account == account_) return;
    // Without this the old account would go on raising statusChanged here after the switch.
    if (account_) disconnect(account_, nullptr, this, nullptr);
    account_ = account;
    // This screen opening: an error another one left is not this screen's.
    LoginScreenModel::screenOpened(account_);
    if (account_) connect(account_, &AccountProvider::changed, this, &PassphraseSignupScreenModel::statusChanged);
    emit accountChanged();
    emit statusChanged();
}

bool PassphraseSignupScreenModel::busy() const
{
    return account_ && account_->busy();
}

QString PassphraseSignupScreenModel::errorText() const
{
    // Three conditions must hold: an account, an error in it, and the consent of LoginScreenModel,
    // because the error lives in the account that other screens use too.
    if (!account_ || !account_->loginError() || !LoginScreenModel::showsError(this, false)) return {};
    return errorText(screenCatalogue(), *account_->loginError());
}

void PassphraseSignupScreenModel::setSavedConfirmed(bool confirmed)
{
    if (confirmed == savedConfirmed_) return;
    savedConfirmed_ = confirmed;
    // resultChanged is also the notifier of leaveNeedsConfirmation, which flips together with this
    // flag.
    emit resultChanged();
}

bool PassphraseSignupScreenModel::generate(const QString &referral)
{
    // The check comes before the other refusals, so the field's message is brought up to date even
    // when no call is started. Empty text passes, as the code is optional.
    referralError_ = ReferralCodeFieldModel().check(referral);
    emit fieldErrorsChanged();
    // hasResult_ blocks a second account: its reply would overwrite credentials that the user may
    // not have saved yet.
    if (!referralError_.isEmpty() || hasResult_ || !account_ || busy()) return false;
    // Must precede runGenerate(): a QCoro task runs at once up to its first suspension, so the
    // account may report changes before the call returns here.
    LoginScreenModel::attemptStarted(this);
    runGenerate(ReferralCodeFieldModel::codeOf(referral));
    return true;
}

QCoro::Task<> PassphraseSignupScreenModel::runGenerate(QString referral)
{
    // The object can be deleted while the call is pending. Parameters and locals live in the
    // coroutine frame, but members do not, hence the copies taken before the first co_await.
    QPointer<PassphraseSignupScreenModel> self(this);
    QPointer<AccountProvider> account = account_;
    std::optional<PassphraseSignupResult> result;
    try {
        const QString language = LoginScreenModel::requestLanguage();
        result = co_await account->passphraseSignup(language, referral);
    } catch (...) {
    }
    // A failed call ends here with no message of its own; the page shows what loginError() of the
    // account says.
    if (!result) co_return;
    if (!self) {
        // The page went away while the account was being made: keep the only copy for the next one.
        PassphraseSignupScreenHold::instance().park({result->accountNumber, result->passphrase});
        co_return;
    }
    show(result->accountNumber, result->passphrase);
}

void PassphraseSignupScreenModel::show(QString accountNumber, QString passphrase)
{
    hasResult_ = true;
    accountNumber_ = std::move(accountNumber);
    passphrase_ = std::move(passphrase);
    // Every new showing starts unconfirmed. The signal follows once all four fields are set, so a
    // handler cannot see a number paired with an older passphrase.
    savedConfirmed_ = false;
    emit resultChanged();
}

void PassphraseSignupScreenModel::copy(const QString &value)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(value);
    emit message(screenCatalogue().referralCopied());
}

void PassphraseSignupScreenModel::copyBoth()
{
    if (!hasResult_) return;
    const AppLocalizations texts = screenCatalogue();
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(texts.passphraseFileBody(accountNumber_, passphrase_));
    emit message(texts.passphraseBothCopied());
}

void PassphraseSignupScreenModel::saveFile()
{
    if (!hasResult_) return;
    // Number and body are built now and passed by value, so a release() during the write does not
    // empty the file's content.
    runSave(accountNumber_, screenCatalogue().passphraseFileBody(accountNumber_, passphrase_));
}

QCoro::Task<> PassphraseSignupScreenModel::runSave(QString accountNumber, QString content)
{
    QPointer<PassphraseSignupScreenModel> self(this);
    // The function is copied because the worker calls it later, when this object may be gone. Both
    // the folder lookup and the write happen on the worker, so a replacement given to setFolders()
    // must be callable from there.
    auto folders = folders_;
    QString path;
    // Two kinds of failure are kept apart: a text to show as it is, and an empty string when the
    // exception brought no text.
    std::optional<QString> failure; // absent: saved
    try {
        // Built outside the co_await: GCC 12 destroys a lambda made inside one twice.
        auto write = [folders, accountNumber, content] {
            return writeAccountFile(folders(), accountNumber, content);
        };
        path = co_await runOnWorker(std::move(write));
    } catch (const SaveError &e) {
        failure = saveErrorText(screenCatalogue(), e);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QString();
    }
    // The handlers above use only locals and free functions, so this is the first point where the
    // object is needed. If the page has gone, the file stays written and no message is sent.
    if (!self) co_return;
    const AppLocalizations texts = screenCatalogue();
    if (!failure) {
        emit message(texts.passphraseFileSaved(path));
        co_return;
    }
    // A failure without a text of its own is told in the interface language.
    emit message(texts.passphraseFileSaveFailed(failure->isEmpty() ? texts.errUnexpectedError() : *failure));
}

void PassphraseSignupScreenModel::release()
{
    // Clearing this flag is what makes leaving free of questions and keeps the destructor from
    // parking. savedConfirmed_ may stay true, since show() resets it.
    hasResult_ = false;
    accountNumber_.clear();
    passphrase_.clear();
    emit resultChanged();
}

QString PassphraseSignupScreenModel::errorText(const AppLocalizations &texts, const QString &code)
{
    if (code == u"server_url_missing") return texts.psuServerNotConfigured();
    if (code == u"network_error") return texts.psuNoServerConnection();
    if (code == u"server_error") return texts.psuErrorServer();
    if (code == u"device_limit_reached") return texts.psuErrorDeviceLimit();
    // A code without a text of its own is put into the generic message, so the user can still
    // quote it.
    return texts.psuErrorGeneric(code);
}

QString PassphraseSignupScreenModel::accountFileName(const QString &accountNumber)
{
    QString kept;
    // Dropping "/" and "." as well keeps the number from naming another folder or extension. For
    // example "AB 12/34-x" gives "naveth-account-AB1234-x.txt".
    for (const QChar c : accountNumber) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-')
            kept.append(c);
    }
    if (kept.isEmpty()) return {};
    return QStringLiteral("naveth-account-") + kept + QStringLiteral(".txt");
}

PassphraseSignupScreenModel::SaveError::SaveError(Reason reason, QString detail, const char *what)
    : std::runtime_error(what), reason(reason), detail(std::move(detail))
{
}

QString PassphraseSignupScreenModel::writeAccountFile(const Folders &folders, const QString &accountNumber,
                                                      const QString &content)
{
    using Reason = SaveError::Reason;
    // The name is made first, so an unusable number fails before a folder is created on disk.
    const QString name = accountFileName(accountNumber);
    // A number with nothing usable in it would give every such account the same file name.
    if (name.isEmpty()) throw SaveError(Reason::NoAccountNumber, {}, "the account number is empty");
    // Downloads is used only when it already exists. Otherwise folder stays empty and the
    // documents folder is taken, which mkpath() creates with its parents if needed.
    QString folder =
        !folders.downloads.isEmpty() && QDir(folders.downloads).exists() ? folders.downloads : QString();
    if (folder.isEmpty()) {
        folder = folders.documents;
        if (folder.isEmpty()) throw SaveError(Reason::NoDocumentsFolder, {}, "no documents folder");
        if (!QDir().mkpath(folder)) throw SaveError(Reason::CannotCreate, folder, "cannot create the folder");
    }
    const QString path = folder + u'/' + name;
    // The file holds a secret: the user alone may read it.
    QString error;
    // std::runtime_error copies the text, so the pointer into the temporary UTF-8 array has to
    // last only until the exception is built.
    if (!writeWholeFile(path, content.toUtf8(), FileAccess::UserOnly, &error))
        throw SaveError(Reason::System, error, error.toUtf8().constData());
    return path;
}

QString PassphraseSignupScreenModel::saveErrorText(const AppLocalizations &texts, const SaveError &error)
{
    switch (error.reason) {
    case SaveError::Reason::NoAccountNumber: return texts.passphraseFileNoAccountNumber();
    case SaveError::Reason::NoDocumentsFolder: return texts.passphraseFileNoDocumentsFolder();
    case SaveError::Reason::CannotCreate: return texts.passphraseFileCannotCreate(error.detail);
    // The file system's text is already readable and has no translation, so it falls through to
    // the plain detail below.
    case SaveError::Reason::System: break;
    }
    return error.detail;
}

void PassphraseSignupScreenModel::removeAccountFileLeftovers(const Folders &folders)
{
    // The pattern has to match the names accountFileName() gives; changing the prefix or extension
    // there without this one would leave the copies behind. An empty folder means there is none
    // and is skipped.
    for (const QString &folder : {folders.downloads, folders.documents}) {
        if (!folder.isEmpty()) removeWriteLeftovers(folder, QStringLiteral("naveth-account-*.txt"));
    }
}

PassphraseSignupScreenModel::Folders PassphraseSignupScreenModel::platformFolders()
{
    return {Paths::downloadsDir(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)};
}
