#include "sign_out.h"

#include "account_provider.h"

#include "platform/timings.h"
#include "services/core/naveth_bridge.h"
#include "services/http/failure_code.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/client_log.h"
#include "services/tunnel/task_timeout.h"
#include "services/tunnel/tunnel_provider.h"

#include <QPointer>

#include <exception>

namespace {

const QString kTag = QStringLiteral("[sign_out] ");

QString timedOut(std::chrono::milliseconds limit)
{
    return QStringLiteral("timed out after %1 ms").arg(limit.count());
}

// Waits for `task` at most `limit`; the text of its failure or of the time-out, absent on success.
QCoro::Task<std::optional<QString>> boundedStep(QCoro::Task<> task, std::chrono::milliseconds limit)
{
    try {
        auto waiting = awaitWithin(std::move(task), limit);
        const bool finished = co_await std::move(waiting);
        if (!finished) co_return timedOut(limit);
    } catch (...) {
        co_return failureText(std::current_exception());
    }
    co_return std::nullopt;
}

// Marks the account as signing out for as long as the sequence runs, whichever way it ends.
class SigningOut {
public:
    explicit SigningOut(const QPointer<AccountProvider> &account) : account_(account)
    {
        if (account_) account_->beginSignOut();
    }
    ~SigningOut()
    {
        if (account_) account_->endSignOut();
    }
    SigningOut(const SigningOut &) = delete;
    SigningOut &operator=(const SigningOut &) = delete;

private:
    QPointer<AccountProvider> account_;
};

enum class Road { user, forced };

QCoro::Task<> runSignOut(AccountProvider &accountRef, TunnelProvider &tunnelRef, LockProvider *lockPtr,
                         Road road)
{
    // The providers live for the process; the guards only keep a late step from touching one that a
    // shutdown has already destroyed.
    const QPointer<AccountProvider> account(&accountRef);
    const QPointer<TunnelProvider> tunnel(&tunnelRef);
    const QPointer<LockProvider> lock(lockPtr);
    const bool withLock = lockPtr != nullptr;
    const auto limit = Timings::current().signOutStepTimeout;
    // The sign-out already under way takes this session down as well.
    if (road == Road::forced && account->signingOut()) co_return;
    // Before the tunnel is touched: the binder must not put the account's servers back while they go.
    const SigningOut marker(account);

    // Before anything is removed: a run that ends before every removal has landed (quit, log off,
    // a store that answers late) leaves this behind, and the next start finishes the sign-out.
    const bool recorded = account->recordSignOutPending(withLock);
    const TunnelState state = tunnel->state();
    if (road == Road::forced) clientLog(kTag + QStringLiteral("the back end ended the session"));
    clientLog(kTag + QStringLiteral("starting — connected=") +
              QLatin1String(state == TunnelState::connected ? "true" : "false") +
              QStringLiteral(" state=TunnelState.") + tunnelStateName(state));
    if (!recorded) clientLog(kTag + QStringLiteral("could not record the sign-out for the next start"));

    // A stop that never returns must not keep the user signed in; it may still finish later.
    // GCC 12 mishandles temporaries inside co_await expressions: each task is made first, then awaited.
    auto stop = boundedStep(tunnel->leaveAccount(), limit);
    const std::optional<QString> stopError = co_await std::move(stop);
    if (stopError) clientLog(kTag + QStringLiteral("disconnect failed, continuing: ") + clientLogExcerpt(*stopError));

    // A desktop host has no system VPN profile: the call answers at once, so it needs no bound here.
    try {
        if (const auto reason = NavethBridge::removeVpnConfiguration())
            clientLog(kTag + QStringLiteral("VPN profile NOT removed: ") + clientLogExcerpt(*reason));
    } catch (...) {
        clientLog(kTag + QStringLiteral("VPN profile removal failed: ") +
                  clientLogExcerpt(failureText(std::current_exception())));
    }

    if (tunnel) {
        try {
            auto reset = tunnel->resetAccountState();
            co_await std::move(reset);
        } catch (...) {
            clientLog(kTag + QStringLiteral("resetAccountState failed: ") +
                      clientLogExcerpt(failureText(std::current_exception())));
        }
    }

    std::exception_ptr accountFailure;
    try {
        if (account) {
            // The back end has forgotten a session it ended: only the user's road tells it.
            auto logout = road == Road::user ? account->logout() : account->endRejectedSession();
            co_await std::move(logout);
        }
    } catch (...) {
        accountFailure = std::current_exception();
        clientLog(kTag + QStringLiteral("account sign-out failed: ") + clientLogExcerpt(failureText(accountFailure)));
    }

    // The forgotten-PIN path resets the lock even after a failed account step, so a PIN nobody
    // remembers cannot keep the user out of a half-signed-out client.
    if (withLock && lock) {
        try {
            auto reset = lock->reset();
            co_await std::move(reset);
        } catch (...) {
            clientLog(kTag + QStringLiteral("lock reset failed: ") + failureText(std::current_exception()));
        }
    }

    // Each removal read back: the record goes only when none of the account is left in either store.
    if (account) {
        auto settling = account->settleSignOut();
        const bool proven = co_await std::move(settling);
        if (!proven) clientLog(kTag + QStringLiteral("not every removal has landed; the next start finishes them"));
    }

    if (accountFailure) std::rethrow_exception(accountFailure);
    clientLog(kTag + QStringLiteral("done"));
}

} // namespace

QCoro::Task<> performSignOut(AccountProvider &account, TunnelProvider &tunnel, LockProvider *lock)
{
    return runSignOut(account, tunnel, lock, Road::user);
}

QCoro::Task<> performForcedSignOut(AccountProvider &account, TunnelProvider &tunnel)
{
    try {
        auto run = runSignOut(account, tunnel, nullptr, Road::forced);
        co_await std::move(run);
    } catch (...) {
        // Written to the log by the step that failed; the rule that started this waits for nothing.
    }
}

void signOutWholeOnRejection(AccountProvider &account, TunnelProvider &tunnelRef)
{
    const QPointer<TunnelProvider> tunnel(&tunnelRef);
    // Not a coroutine itself: the task it hands back holds everything it needs.
    account.setRejectedSignOut([&account, tunnel] {
        return tunnel ? performForcedSignOut(account, *tunnel) : account.endRejectedSession();
    });
}
