#include "app/auth_gate.h"

#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"

AuthGate::AuthGate(AccountProvider &account, LockProvider &lock, TunnelProvider &tunnel,
                   ReporterFactory reporters, BinderFactory binders, QObject *parent)
    : QObject(parent), account_(account), lock_(lock), tunnel_(tunnel), reporters_(std::move(reporters)),
      binders_(std::move(binders))
{
    connect(&account_, &AccountProvider::changed, this, &AuthGate::onAccountChanged);
    connect(&lock_, &LockProvider::changed, this, &AuthGate::update);
    onAccountChanged();
}

AuthGate::~AuthGate() = default;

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
    // The binder lives as long as the session is shown, locked or not: what keeps a revoked session
    // from staying (the configuration refresh, the event stream, the rejection rule) must run while
    // the lock screen hides the window. Only the main screen waits for the unlock.
    const bool keepsBinder = next == View::Main || next == View::PinLock;
    if (!keepsBinder)
        binder_.reset();
    else if (!binder_ && binders_)
        binder_ = binders_();
    if (wasMain) emit leftMain();
    emit viewChanged();
}
