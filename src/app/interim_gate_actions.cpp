#include "app/interim_gate_actions.h"

#include "app/naveth_app.h"

#include <QPointer>

namespace {

// The sign-in requests carry the interface language when the back end knows it, else "".
QString signInLanguage(const NavethApp &app)
{
    const QString code = app.languageCode();
    static const QStringList known{QStringLiteral("ru"), QStringLiteral("en"), QStringLiteral("zh"),
                                   QStringLiteral("fa")};
    return known.contains(code) ? code : QString();
}

} // namespace

InterimGateActions::InterimGateActions(QObject *parent) : QObject(parent) {}

void InterimGateActions::signIn(const QString &email, const QString &password)
{
    if (busy_) return;
    runSignIn(email.trimmed(), password);
}

void InterimGateActions::unlock(const QString &pin)
{
    if (busy_) return;
    runUnlock(pin);
}

QCoro::Task<> InterimGateActions::runSignIn(QString email, QString password)
{
    NavethApp *app = NavethApp::current();
    if (!app) co_return;
    QPointer<InterimGateActions> self(this);
    busy_ = true;
    error_.clear();
    emit changed();
    AccountProvider *account = app->account();
    bool ok = false;
    try {
        ok = co_await account->login(email, signInLanguage(*app), password);
    } catch (...) {
    }
    if (!self) co_return;
    busy_ = false;
    error_ = ok ? QString() : account->loginErrorText();
    if (!ok && error_.isEmpty()) error_ = QStringLiteral("unexpected_error");
    emit changed();
}

QCoro::Task<> InterimGateActions::runUnlock(QString pin)
{
    NavethApp *app = NavethApp::current();
    if (!app) co_return;
    QPointer<InterimGateActions> self(this);
    busy_ = true;
    error_.clear();
    emit changed();
    bool ok = false;
    try {
        ok = co_await app->lock()->tryUnlockWithPin(pin);
    } catch (...) {
    }
    if (!self) co_return;
    busy_ = false;
    error_ = ok ? QString() : QStringLiteral("wrong_pin");
    emit changed();
}
