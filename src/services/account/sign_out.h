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

// The same sequence when the back end has ended the session: no logout is sent (the session is gone
// already), the app lock stays as it is, and the sign-in screen is told why ("refresh_rejected").
// Nothing is added while another sign-out runs; no failure reaches the caller.
QCoro::Task<> performForcedSignOut(AccountProvider &account, TunnelProvider &tunnel);

// Makes every sign-out that the account's rejection rule decides run performForcedSignOut, so that a
// revoked account's tunnel and servers go with its session.
void signOutWholeOnRejection(AccountProvider &account, TunnelProvider &tunnel);
