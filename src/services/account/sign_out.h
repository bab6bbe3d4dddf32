#pragma once

#include <qcoro/qcorotask.h>

class AccountProvider;
class LockProvider;
class TunnelProvider;

// The user's sign-out: the tunnel stopped (bounded in time), the system VPN profile removed (bounded),
// the account's tunnel configurations dropped, the account signed out locally and, when `lock` is
// given (the forgotten-PIN path), the app lock reset. Every step is written to the client log; only a
// failure of the account's own step reaches the caller, after the lock has been reset all the same.
QCoro::Task<> performSignOut(AccountProvider &account, TunnelProvider &tunnel, LockProvider *lock = nullptr);
