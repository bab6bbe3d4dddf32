/*
 * Runs the account's back-end operations as coroutines that borrow the provider's service and
 * access token. Most follow one path: copy the provider pointer, check the session, wrap the
 * service call in a lambda, and let withToken() supply the token. What differs is how trouble is
 * reported: list and usage pages get empty answers, yes-or-no actions get false, and redemptions,
 * the web handoff and login-method changes throw. The fetch variants let failures through, and
 * their get and list counterparts wrap them in orElse(). Login-method changes refresh the
 * provider's account record afterwards, and a policy change is passed on to the tunnel core once
 * the server has taken it.
 */
#include "account_data.h"

#include "account_provider.h"
#include "account_service.h"

#include <QDebug>

namespace {

// Built on the client without a request, with the 401 status a server would use, so callers can
// handle signed out and rejected alike.
ApiException notAuthenticated()
{
    return ApiException(QStringLiteral("not_authenticated"), 401);
}

// Needs all three: a living provider, a service (there is none while the server address is empty)
// and a session. It says nothing of the token's expiry.
bool signedIn(const AccountProvider *account)
{
    return account && account->service() && account->session();
}

// The login-method and policy changes report a missing server address as such; a missing session
// reaches them from the token use.
AccountProvider &requireService(const QPointer<AccountProvider> &account)
{
    // The returned reference is only good until the caller's next wait, after which the QPointer
    // has to be checked again.
    if (!account) throw StateError(QStringLiteral("account_state_gone"));
    if (!account->service()) throw StateError(QStringLiteral("server_url_missing"));
    return *account;
}

// One call `call(service, token)` through the provider's token use. The service is held for the
// whole call, so a change of server address meanwhile does not pull it away.
template <typename Call> auto withToken(AccountProvider &account, Call call)
{
    // The lambda owns a share of the service, so the object behind the reference given to `call`
    // lives as long as the provider keeps the lambda.
    std::shared_ptr<AccountService> service = account.sharedService();
    return account.withAccessToken(
        [service, call](QString token) { return call(*service, std::move(token)); });
}

// The pages that only show what they load take any failure as the empty answer.
template <typename T> QCoro::Task<T> orElse(QCoro::Task<T> task, T fallback)
{
    // The fallback is built by the caller before the task is awaited, so it cannot depend on the
    // error. The exception itself is dropped and not logged.
    try {
        co_return co_await std::move(task);
    } catch (...) {
        co_return fallback;
    }
}

// Turns a task without a result into true when it finished and false when it threw; callers cannot
// tell a refusal by the server from a lost connection.
QCoro::Task<bool> succeeded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Keeps the requested period in the report, so a page asking for one period gets an empty report
// for that same period and not one without a label.
UsageReport emptyUsage(const QString &period)
{
    UsageReport empty;
    empty.period = period;
    return empty;
}

} // namespace

AccountData::AccountData(AccountProvider &account, QObject *parent) : QObject(parent), account_(&account) {}

AccountData::~AccountData() = default;

// Every operation copies the provider pointer before its first wait and never touches `this` after
// it, so that a call may outlive this object. Calls and tasks are bound to locals before they are
// awaited: this compiler mishandles such temporaries inside a co_await expression.

QCoro::Task<std::optional<ReferralsInfo>> AccountData::getReferrals()
{
    // Signed out and failed both give nullopt, so the page cannot tell them apart.
    const QPointer<AccountProvider> account = account_;
    if (!signedIn(account)) co_return std::nullopt;
    try {
        auto call = [](AccountService &s, QString token) { return s.getReferrals(token); };
        auto task = withToken(*account, std::move(call));
        co_return co_await std::move(task);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<WebHandoff> AccountData::createWebHandoff(QString returnPath)
{
    const QPointer<AccountProvider> account = account_;
    // Thrown inside a coroutine, so the caller receives it when it awaits the task and not at the
    // call itself.
    if (!signedIn(account)) throw notAuthenticated();
    auto call = [returnPath](AccountService &s, QString token) {
        return s.createWebHandoff(token, returnPath);
    };
    auto task = withToken(*account, std::move(call));
    co_return co_await std::move(task);
}

QCoro::Task<PromoRedemption> AccountData::redeemPromo(QString code)
{
    const QPointer<AccountProvider> account = account_;
    if (!signedIn(account)) throw notAuthenticated();
    // The code is captured by value, since the lambda may run after a wait for a fresh token.
    auto call = [code](AccountService &s, QString token) { return s.redeemPromo(token, code); };
    auto task = withToken(*account, std::move(call));
    co_return co_await std::move(task);
}

QCoro::Task<> AccountData::redeemReferral(QString code)
{
    const QPointer<AccountProvider> account = account_;
    if (!signedIn(account)) throw notAuthenticated();
    auto call = [code](AccountService &s, QString token) { return s.redeemReferral(token, code); };
    auto task = withToken(*account, std::move(call));
    // There is no result to return; finishing without an exception is the success.
    co_await std::move(task);
}

QCoro::Task<std::optional<ReferralPreview>> AccountData::previewReferral(QString code)
{
    const QPointer<AccountProvider> account = account_;
    // Needs only a server address, not a session: a referral code can be looked up before anyone
    // has signed in, and so the call goes out without a token.
    if (!account || !account->service()) {
        qDebug().noquote() << "[account] referral preview skipped: no server URL set";
        co_return std::nullopt;
    }
    // Held in the coroutine's frame through the wait, because the provider may replace its service
    // while the answer is on its way.
    std::shared_ptr<AccountService> service = account->sharedService();
    try {
        co_return co_await service->previewReferral(code);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[account] referral preview failed for \"%1\": %2")
                                  .arg(code, QString::fromUtf8(e.what()));
    } catch (...) {
        qDebug().noquote()
            << QStringLiteral("[account] referral preview failed for \"%1\": unknown failure").arg(code);
    }
    // Reached from both handlers: a failed preview looks to the caller like no preview, and only
    // the log tells the difference.
    co_return std::nullopt;
}

QCoro::Task<bool> AccountData::approveQrLogin(QString deviceLabel, QString nonce)
{
    const QPointer<AccountProvider> account = account_;
    // Signed out gives the same false as a refused or failed approval.
    if (!signedIn(account)) co_return false;
    auto call = [deviceLabel, nonce](AccountService &s, QString token) {
        return s.qrApprove(token, deviceLabel, nonce);
    };
    auto task = withToken(*account, std::move(call));
    auto guarded = succeeded(std::move(task));
    co_return co_await std::move(guarded);
}

QCoro::Task<QList<TunnelDevice>> AccountData::listDevices()
{
    const QPointer<AccountProvider> account = account_;
    // Signed out is an empty list, but a failed request throws; unlike sessions and payments,
    // devices have no variant that hides the failure.
    if (!signedIn(account)) co_return {};
    auto call = [](AccountService &s, QString token) { return s.listDevices(token); };
    auto task = withToken(*account, std::move(call));
    co_return co_await std::move(task);
}

QCoro::Task<bool> AccountData::deleteDevice(QString deviceId)
{
    const QPointer<AccountProvider> account = account_;
    if (!signedIn(account)) co_return false;
    auto call = [deviceId](AccountService &s, QString token) { return s.deleteDevice(token, deviceId); };
    auto task = withToken(*account, std::move(call));
    // succeeded() sits outside withToken(), so a failure to get a token gives false just as a
    // failed delete does.
    auto guarded = succeeded(std::move(task));
    co_return co_await std::move(guarded);
}

QCoro::Task<QList<DeviceSession>> AccountData::fetchSessions()
{
    const QPointer<AccountProvider> account = account_;
    // No session means no request at all; a page that must tell signed out from an empty list has
    // to ask the provider.
    if (!signedIn(account)) co_return {};
    auto call = [](AccountService &s, QString token) { return s.listSessions(token); };
    auto task = withToken(*account, std::move(call));
    co_return co_await std::move(task);
}

QCoro::Task<QList<DeviceSession>> AccountData::listSessions()
{
    auto task = fetchSessions();
    // Only the failures are replaced here; the signed-out answer already comes from
    // fetchSessions().
    auto guarded = orElse(std::move(task), QList<DeviceSession>{});
    co_return co_await std::move(guarded);
}

QCoro::Task<bool> AccountData::revokeSession(QString sessionId)
{
    const QPointer<AccountProvider> account = account_;
    if (!signedIn(account)) co_return false;
    auto call = [sessionId](AccountService &s, QString token) {
        return s.revokeSession(token, sessionId);
    };
    auto task = withToken(*account, std::move(call));
    auto guarded = succeeded(std::move(task));
    co_return co_await std::move(guarded);
}

QCoro::Task<QList<PaymentRecord>> AccountData::fetchPayments()
{
    const QPointer<AccountProvider> account = account_;
    // An empty list here means signed out or no payments; a failed request is thrown.
    if (!signedIn(account)) co_return {};
    auto call = [](AccountService &s, QString token) { return s.listPayments(token); };
    auto task = withToken(*account, std::move(call));
    co_return co_await std::move(task);
}

QCoro::Task<QList<PaymentRecord>> AccountData::listPayments()
{
    auto task = fetchPayments();
    auto guarded = orElse(std::move(task), QList<PaymentRecord>{});
    co_return co_await std::move(guarded);
}

QCoro::Task<UsageReport> AccountData::fetchUsage(QString period)
{
    const QPointer<AccountProvider> account = account_;
    // The signed-out report carries the period too, so it has the same form as the one getUsage()
    // gives on failure.
    if (!signedIn(account)) co_return emptyUsage(period);
    auto call = [period](AccountService &s, QString token) { return s.getUsage(token, period); };
    auto task = withToken(*account, std::move(call));
    co_return co_await std::move(task);
}

QCoro::Task<UsageReport> AccountData::getUsage(QString period)
{
    auto task = fetchUsage(period);
    // The period is used twice, for the request and for the fallback, which is why fetchUsage()
    // gets a copy and it is not moved away above.
    auto guarded = orElse(std::move(task), emptyUsage(period));
    co_return co_await std::move(guarded);
}

QCoro::Task<QList<UsageByNode>> AccountData::fetchUsageByNode(QString period)
{
    const QPointer<AccountProvider> account = account_;
    if (!signedIn(account)) co_return {};
    auto call = [period](AccountService &s, QString token) { return s.getUsageByNode(token, period); };
    auto task = withToken(*account, std::move(call));
    co_return co_await std::move(task);
}

QCoro::Task<QList<UsageByNode>> AccountData::getUsageByNode(QString period)
{
    auto task = fetchUsageByNode(period);
    // A failure becomes an empty list, the same answer as for a period without traffic.
    auto guarded = orElse(std::move(task), QList<UsageByNode>{});
    co_return co_await std::move(guarded);
}

// ---- login methods

QCoro::Task<> AccountData::attachEmail(QString email, QString password)
{
    const QPointer<AccountProvider> account = account_;
    auto call = [email, password](AccountService &s, QString token) {
        return s.attachEmail(token, email, password);
    };
    // requireService() throws before anything is sent if the provider or the address is missing.
    // The session is not checked here; withAccessToken() deals with that.
    auto task = withToken(requireService(account), std::move(call));
    co_await std::move(task);
    // The provider may have gone during the request. The server has made the change by then, so
    // the method finishes normally without the refresh.
    if (account) co_await account->refreshMe();
}

QCoro::Task<> AccountData::detachEmail()
{
    const QPointer<AccountProvider> account = account_;
    auto call = [](AccountService &s, QString token) { return s.detachEmail(token); };
    auto task = withToken(requireService(account), std::move(call));
    co_await std::move(task);
    if (account) co_await account->refreshMe();
}

QCoro::Task<QString> AccountData::attachPassphrase()
{
    const QPointer<AccountProvider> account = account_;
    auto call = [](AccountService &s, QString token) { return s.attachPassphrase(token); };
    auto task = withToken(requireService(account), std::move(call));
    // Kept in a local across the refresh, since it is this method's result and is not stored in
    // this object.
    QString passphrase = co_await std::move(task);
    if (account) co_await account->refreshMe();
    co_return passphrase;
}

QCoro::Task<> AccountData::detachPassphrase()
{
    const QPointer<AccountProvider> account = account_;
    auto call = [](AccountService &s, QString token) { return s.detachPassphrase(token); };
    auto task = withToken(requireService(account), std::move(call));
    co_await std::move(task);
    if (account) co_await account->refreshMe();
}

// ---- traffic-policy preference

QCoro::Task<std::optional<nlohmann::ordered_json>> AccountData::fetchPolicyPref()
{
    const QPointer<AccountProvider> account = account_;
    // Signed out gives nullopt, while a failed read is thrown, so a page can avoid showing an
    // unread policy as an empty one.
    if (!signedIn(account)) co_return std::nullopt;
    auto call = [](AccountService &s, QString token) { return s.getPolicy(token); };
    auto task = withToken(*account, std::move(call));
    co_return co_await std::move(task);
}

QCoro::Task<> AccountData::savePolicyOverlay(nlohmann::ordered_json overlay)
{
    const QPointer<AccountProvider> account = account_;
    // Used up to the first wait only; afterwards the provider is reached through `account`, which
    // turns null if it is destroyed.
    AccountProvider &provider = requireService(account);
    // Both calls go to the same server.
    std::shared_ptr<AccountService> service = provider.sharedService();
    auto readPolicy = [service](QString token) { return service->getPolicy(std::move(token)); };
    // The update call takes all three parts at once, so the other two must first be read. If this
    // read fails, the exception ends the method and nothing is written.
    const nlohmann::ordered_json current = co_await provider.withAccessToken(std::move(readPolicy));
    if (!account) throw StateError(QStringLiteral("account_state_gone"));
    // Only the overlay changes: the profile and the switch go back as they were.
    const auto profileIt = current.find("override_profile");
    // A missing or non-text profile becomes a null string. With {"override_profile": "p1",
    // "disabled": true} the write sends "p1", true and the new overlay.
    const QString profile = profileIt != current.end() && profileIt->is_string()
                                ? QString::fromStdString(profileIt->get<std::string>())
                                : QString();
    const auto disabledIt = current.find("disabled");
    // The type is checked before get<bool>(), which would throw on another type; a missing or odd
    // value counts as not disabled.
    const bool disabled = disabledIt != current.end() && disabledIt->is_boolean() && disabledIt->get<bool>();
    auto writePolicy = [service, profile, disabled, overlay](QString token) {
        return service->updatePolicy(std::move(token), profile, disabled, overlay);
    };
    co_await account->withAccessToken(std::move(writePolicy));
    // Reached only after the server accepted the update, so the tunnel core never gets an overlay
    // the server refused. pushOverlay may be unset, and then the core is simply not told.
    if (account && account->coreAccess().pushOverlay)
        account->coreAccess().pushOverlay(disabled, QString::fromStdString(overlay.dump()));
}
