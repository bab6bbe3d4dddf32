// The account's data operations, each turning the signed-out case and failures into what its screen
// expects, and the location choice.
#include "account_provider.h"

#include "account_keys.h"
#include "account_service.h"
#include "location_selection.h"
#include "storage_error.h"

#include "platform/preferences.h"

#include <QDebug>

namespace {

// Sends the account's requests to the back end and decides what a caller gets when there is no
// session or a call fails. A typical method checks service_ and session_, copies the service
// pointer, and gives withAccessToken a lambda that makes one request with the token passed to it.
// A failure then either becomes false, nullopt or an empty value, or reaches the caller as an
// exception; sessions and usage offer both forms, one wrapping the other. Changes to login methods
// reload the account through refreshMe, and a new location choice drops the configuration tag
// before refreshConfig runs.
ApiException notAuthenticated()
{
    return ApiException(QStringLiteral("not_authenticated"), 401);
}

} // namespace

// No service, no session and a failed call all give nullopt, so the caller cannot tell them apart.
QCoro::Task<std::optional<ReferralsInfo>> AccountProvider::getReferrals()
{
    if (!service_ || !session_) co_return std::nullopt;
    auto service = service_;
    try {
        auto call = [service](QString token) { return service->getReferrals(std::move(token)); };
        // Awaited inside the try because a coroutine's failure surfaces at co_await; handed on
        // unawaited, it would pass the catch by.
        co_return co_await withAccessToken(std::move(call));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<WebHandoff> AccountProvider::createWebHandoff(QString returnPath)
{
    // Being signed out surfaces as a 401 ApiException when the caller awaits the task, before any
    // request is made.
    if (!service_ || !session_) throw notAuthenticated();
    auto service = service_;
    // The lambda holds its own copies of the service pointer and the path, so a change of service_
    // during the wait does not affect it. The path is not moved out, so it is still whole if the
    // lambda is called again.
    auto call = [service, returnPath](QString token) {
        return service->createWebHandoff(std::move(token), returnPath);
    };
    co_return co_await withAccessToken(std::move(call));
}

QCoro::Task<PromoRedemption> AccountProvider::redeemPromo(QString code)
{
    if (!service_ || !session_) throw notAuthenticated();
    auto service = service_;
    auto call = [service, code](QString token) { return service->redeemPromo(std::move(token), code); };
    co_return co_await withAccessToken(std::move(call));
}

QCoro::Task<> AccountProvider::redeemReferral(QString code)
{
    if (!service_ || !session_) throw notAuthenticated();
    auto service = service_;
    auto call = [service, code](QString token) { return service->redeemReferral(std::move(token), code); };
    // A normal return is the only sign of success; a failure leaves as the exception.
    co_await withAccessToken(std::move(call));
}

QCoro::Task<std::optional<ReferralPreview>> AccountProvider::previewReferral(QString code)
{
    // No session is needed: the preview calls the service directly, without a token, so it also
    // works before sign-in.
    if (!service_) {
        qDebug().noquote() << "[account] referral preview skipped: no server URL set";
        co_return std::nullopt;
    }
    auto service = service_;
    try {
        co_return co_await service->previewReferral(code);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[account] referral preview failed for \"%1\": %2")
                                  .arg(code, QString::fromUtf8(e.what()));
    } catch (...) {
        qDebug().noquote()
            << QStringLiteral("[account] referral preview failed for \"%1\": unknown failure").arg(code);
    }
    // Reached after either catch has logged the failure, so a failed preview looks to the caller
    // like a missing server URL.
    co_return std::nullopt;
}

QCoro::Task<bool> AccountProvider::approveQrLogin(QString deviceLabel, QString nonce)
{
    if (!service_ || !session_) co_return false;
    auto service = service_;
    try {
        auto call = [service, deviceLabel, nonce](QString token) {
            return service->qrApprove(std::move(token), deviceLabel, nonce);
        };
        co_await withAccessToken(std::move(call));
        // True means only that the call did not throw; its result is not looked at.
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Signed out gives an empty list, while a failed call throws, so a failure is not mistaken for an
// account without devices.
QCoro::Task<QList<TunnelDevice>> AccountProvider::listDevices()
{
    if (!service_ || !session_) co_return {};
    auto service = service_;
    auto call = [service](QString token) { return service->listDevices(std::move(token)); };
    co_return co_await withAccessToken(std::move(call));
}

QCoro::Task<bool> AccountProvider::deleteDevice(QString deviceId)
{
    if (!service_ || !session_) co_return false;
    auto service = service_;
    try {
        auto call = [service, deviceId](QString token) {
            return service->deleteDevice(std::move(token), deviceId);
        };
        co_await withAccessToken(std::move(call));
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// The throwing form: use it where a failed load must differ from an empty list. listSessions hides
// that difference.
QCoro::Task<QList<DeviceSession>> AccountProvider::fetchSessions()
{
    if (!service_ || !session_) co_return {};
    auto service = service_;
    auto call = [service](QString token) { return service->listSessions(std::move(token)); };
    co_return co_await withAccessToken(std::move(call));
}

QCoro::Task<QList<DeviceSession>> AccountProvider::listSessions()
{
    try {
        auto fetch = fetchSessions();
        co_return co_await fetch;
    } catch (...) {
        co_return {};
    }
}

QCoro::Task<bool> AccountProvider::revokeSession(QString sessionId)
{
    if (!service_ || !session_) co_return false;
    auto service = service_;
    try {
        auto call = [service, sessionId](QString token) {
            return service->revokeSession(std::move(token), sessionId);
        };
        co_await withAccessToken(std::move(call));
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<QList<PaymentRecord>> AccountProvider::listPayments()
{
    if (!service_ || !session_) co_return {};
    auto service = service_;
    try {
        auto call = [service](QString token) { return service->listPayments(std::move(token)); };
        co_return co_await withAccessToken(std::move(call));
    } catch (...) {
        co_return {};
    }
}

namespace {

UsageReport emptyUsage(const QString &period)
{
    UsageReport empty;
    // The period is filled in so that an empty report still says which period was asked for.
    empty.period = period;
    return empty;
}

} // namespace

QCoro::Task<UsageReport> AccountProvider::fetchUsage(QString period)
{
    if (!service_ || !session_) co_return emptyUsage(period);
    auto service = service_;
    auto call = [service, period](QString token) { return service->getUsage(std::move(token), period); };
    co_return co_await withAccessToken(std::move(call));
}

QCoro::Task<UsageReport> AccountProvider::getUsage(QString period)
{
    try {
        // The period is passed by copy, which leaves this one usable in the catch below.
        auto fetch = fetchUsage(period);
        co_return co_await fetch;
    } catch (...) {
        co_return emptyUsage(period);
    }
}

QCoro::Task<QList<UsageByNode>> AccountProvider::fetchUsageByNode(QString period)
{
    if (!service_ || !session_) co_return {};
    auto service = service_;
    auto call = [service, period](QString token) { return service->getUsageByNode(std::move(token), period); };
    co_return co_await withAccessToken(std::move(call));
}

QCoro::Task<QList<UsageByNode>> AccountProvider::getUsageByNode(QString period)
{
    try {
        auto fetch = fetchUsageByNode(period);
        co_return co_await fetch;
    } catch (...) {
        co_return {};
    }
}

// ---- login methods: the changed account record is fetched before returning

namespace {

void requireService(const std::shared_ptr<AccountService> &service)
{
    // Checks the service only; a missing session is left for withAccessToken to deal with.
    if (!service) throw StateError(QStringLiteral("server_url_missing"));
}

} // namespace

QCoro::Task<> AccountProvider::attachEmail(QString email, QString password)
{
    requireService(service_);
    QPointer<AccountProvider> self(this);
    auto service = service_;
    auto call = [service, email, password](QString token) {
        return service->attachEmail(std::move(token), email, password);
    };
    // If this throws, the reload below is skipped and the caller gets the failure.
    co_await withAccessToken(std::move(call));
    // The provider may have been destroyed during the request; self is then null and no member may
    // be touched.
    if (self) co_await refreshMe();
}

QCoro::Task<> AccountProvider::detachEmail()
{
    requireService(service_);
    QPointer<AccountProvider> self(this);
    auto service = service_;
    auto call = [service](QString token) { return service->detachEmail(std::move(token)); };
    co_await withAccessToken(std::move(call));
    if (self) co_await refreshMe();
}

QCoro::Task<QString> AccountProvider::attachPassphrase()
{
    requireService(service_);
    QPointer<AccountProvider> self(this);
    auto service = service_;
    auto call = [service](QString token) { return service->attachPassphrase(std::move(token)); };
    // Held in a local across the reload, so it can still be returned if the provider is gone by
    // then.
    QString passphrase = co_await withAccessToken(std::move(call));
    if (self) co_await refreshMe();
    co_return passphrase;
}

QCoro::Task<> AccountProvider::detachPassphrase()
{
    requireService(service_);
    QPointer<AccountProvider> self(this);
    auto service = service_;
    auto call = [service](QString token) { return service->detachPassphrase(std::move(token)); };
    co_await withAccessToken(std::move(call));
    if (self) co_await refreshMe();
}

// ---- traffic-policy preference

QCoro::Task<std::optional<nlohmann::ordered_json>> AccountProvider::fetchPolicyPref()
{
    if (!service_ || !session_) co_return std::nullopt;
    auto service = service_;
    auto call = [service](QString token) { return service->getPolicy(std::move(token)); };
    co_return co_await withAccessToken(std::move(call));
}

// Reads the stored policy, then writes it back with the new overlay, because updatePolicy takes
// all three parts together. If the read throws, nothing is written.
QCoro::Task<> AccountProvider::savePolicyOverlay(nlohmann::ordered_json overlay)
{
    requireService(service_);
    QPointer<AccountProvider> self(this);
    auto service = service_;
    auto readPolicy = [service](QString token) { return service->getPolicy(std::move(token)); };
    const nlohmann::ordered_json current = co_await withAccessToken(std::move(readPolicy));
    // Only the overlay changes: the profile and the switch go back as they were.
    const auto profileIt = current.find("override_profile");
    // A missing or non-string profile becomes an empty string. On a value that is not an object,
    // find returns end(), so that case lands here too.
    const QString profile = profileIt != current.end() && profileIt->is_string()
                                ? QString::fromStdString(profileIt->get<std::string>())
                                : QString();
    const auto disabledIt = current.find("disabled");
    // Only a real boolean true counts: {"disabled": true} gives true, while {"disabled": "true"},
    // null or no key gives false.
    const bool disabled = disabledIt != current.end() && disabledIt->is_boolean() && disabledIt->get<bool>();
    auto writePolicy = [service, profile, disabled, overlay](QString token) {
        return service->updatePolicy(std::move(token), profile, disabled, overlay);
    };
    co_await withAccessToken(std::move(writePolicy));
    // Pushed only after the back end accepted the write, so a refused overlay does not reach the
    // core.
    if (self && core_.pushOverlay) core_.pushOverlay(disabled, QString::fromStdString(overlay.dump()));
}

// ---- location choice

QCoro::Task<> AccountProvider::setLocationSelection(LocationSelection selection)
{
    // Set before the fetch below, since refreshConfig copies the choice when it starts.
    locationSelection_ = std::move(selection);
    Preferences &prefs = Preferences::instance();
    const bool stored =
        location_selection::isAutomatic(locationSelection_)
            ? prefs.remove(account_keys::locationSelection)
            : prefs.setString(account_keys::locationSelection,
                              QString::fromStdString(location_selection::toJson(locationSelection_).dump()));
    // The tag belongs to the document of the previous choice.
    configEtag_.reset();
    // Removed from the store as well, or the next start would load the old tag again.
    prefs.remove(account_keys::configEtag);
    emit changed();
    if (session_) detach([this]() -> QCoro::Task<> { co_await refreshConfig(); });
    // Thrown last: the new choice already holds in memory and listeners have been told, so a
    // storage failure means only that it was not saved.
    if (!stored) throw StorageError(QStringLiteral("could not store the location choice"));
    co_return;
}

// Walks the tree in order and returns the first server whose host matches exactly, case included.
// No list loaded and no match both give nullopt.
std::optional<AccountProvider::LocationPath>
AccountProvider::lookupLocationPathByHost(const QString &host) const
{
    if (!locations_) return std::nullopt;
    for (const LocationCountry &country : *locations_) {
        for (const LocationCity &city : country.cities) {
            for (const LocationServer &server : city.servers) {
                if (server.host == host) return LocationPath{city, country, server};
            }
        }
    }
    return std::nullopt;
}
