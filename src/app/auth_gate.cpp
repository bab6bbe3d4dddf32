#include "app/auth_gate.h"

#include "services/account/account_provider.h"
#include "services/tunnel/lock_provider.h"

AuthGate::AuthGate(AccountProvider &account, LockProvider &lock, TunnelProvider &tunnel,
                   ReporterFactory reporters, QObject *parent)
    : QObject(parent), account_(account), lock_(lock), tunnel_(tunnel), reporters_(std::move(reporters))
{
    connect(&account_, &AccountProvider::changed, this, &AuthGate::onAccountChanged);
    connect(&lock_, &LockProvider::changed, this, &AuthGate::update);
    onAccountChanged();
}

AuthGate::View AuthGate::decide(bool accountLoaded, bool hasSession, bool lockLoaded, bool hasPin,
                                bool locked)
{
    if (!accountLoaded) return View::Loading;
    if (!hasSession) return View::Login;
    if (!lockLoaded) return View::Loading;
    if (hasPin && locked) return View::PinLock;
    return View::Main;
}

void AuthGate::onAccountChanged()
{
    // A new reporter (with a new HTTP client) on every notification with a session; the hook stays in
    // place after sign-out, where a reporter without a session sends nothing.
    if (account_.loaded() && account_.signedIn() && reporters_) tunnel_.onConnectError = reporters_(account_);
    update();
}

void AuthGate::update()
{
    const View next =
        decide(account_.loaded(), account_.signedIn(), lock_.loaded(), lock_.hasPin(), lock_.locked());
    if (next == view_) return;
    const bool wasMain = view_ == View::Main;
    view_ = next;
    if (wasMain) emit leftMain();
    emit viewChanged();
}
