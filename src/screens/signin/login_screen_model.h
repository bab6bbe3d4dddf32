#pragma once

#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

#include <qcoro/qcorotask.h>

// The sign-in screen's logic: the two tabs, the checks of both forms, the banner's message for the
// account state's last sign-in error, and the sign-in and sign-up calls. Success shows through the
// root gate; the screen never navigates by itself.
class LoginScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountProvider *account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    Q_PROPERTY(QString signInEmailError READ signInEmailError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString signInPasswordError READ signInPasswordError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString signUpEmailError READ signUpEmailError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString signUpPasswordError READ signUpPasswordError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(QString signUpReferralError READ signUpReferralError NOTIFY fieldErrorsChanged)
    Q_PROPERTY(bool googleOffered READ googleOffered CONSTANT)
public:
    explicit LoginScreenModel(QObject *parent = nullptr);
    ~LoginScreenModel() override;

    AccountProvider *account() const { return account_; }
    void setAccount(AccountProvider *account);

    int tab() const { return tab_; }
    bool busy() const;
    // The banner's message; "" while the account state holds no sign-in error.
    QString errorText() const;
    QString signInEmailError() const { return signInEmailError_; }
    QString signInPasswordError() const { return signInPasswordError_; }
    QString signUpEmailError() const { return signUpEmailError_; }
    QString signUpPasswordError() const { return signUpPasswordError_; }
    QString signUpReferralError() const { return signUpReferralError_; }
    // Only hosts with the mobile tunnel offer Google sign-in; this one does not.
    static bool googleOffered();

    // A change of tab clears the shared sign-in error; selecting the current tab changes nothing.
    Q_INVOKABLE void selectTab(int index);
    // Both return false when a check failed (the messages show under the fields) or a call runs.
    Q_INVOKABLE bool submitSignIn(const QString &email, const QString &password);
    Q_INVOKABLE bool submitSignUp(const QString &email, const QString &password, const QString &referral);
    // `referral` is the sign-up tab's invite code.
    Q_INVOKABLE void signInWithGoogle(const QString &referral);
    // After the first frame: puts the built-in server address back when none is set.
    Q_INVOKABLE void shown();

    // ---- rules shared by the sign-in views
    // The language the sign-in requests carry: the interface language's code when the back end
    // knows it, else "".
    static QString requestLanguage();
    static QString requestLanguage(l10n::Language language);
    static QString errorText(const AppLocalizations &texts, const QString &code);
    // The form checks: the message, or "" when the text passes.
    static QString checkEmail(const QString &text);
    static QString checkSignInPassword(const QString &text);
    static QString checkSignUpPassword(const AppLocalizations &texts, const QString &text);
    // A password's length in characters (code points), the one measure every password check uses.
    static qsizetype passwordLength(const QString &text) { return text.toUcs4().size(); }

    // ---- whose the account state's sign-in error is: the screen whose attempt left it shows it, no
    // other (an attempt not made has no error). One no attempt left (a session the back end ended) is
    // the first screen's. A sign-in screen that opens starts clean.
    static void attemptStarted(const QObject *screen);
    static void screenOpened(AccountProvider *account);
    // A screen that goes takes its error with it.
    static void screenClosed(const QObject *screen, AccountProvider *account);
    static bool showsError(const QObject *screen, bool firstScreen);

signals:
    void accountChanged();
    void tabChanged();
    // busy and the banner: what the account state says, in the interface language.
    void statusChanged();
    // The messages under the fields, set by the form checks.
    void fieldErrorsChanged();
    // A transient message for the bottom of the window.
    void message(const QString &text);

private:
    QCoro::Task<> runSignIn(QString email, QString password);
    QCoro::Task<> runSignUp(QString email, QString password, QString referral);
    QCoro::Task<> runGoogle(QString referral);

    QPointer<AccountProvider> account_;
    int tab_ = 0;
    QString signInEmailError_;
    QString signInPasswordError_;
    QString signUpEmailError_;
    QString signUpPasswordError_;
    QString signUpReferralError_;
};
