// Start-up, the account record with its stored copy, the subscription and the location tree.
#include "account_provider.h"

#include "account_keys.h"
#include "account_service.h"
#include "device_policy_scope.h"
#include "location_selection.h"

#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "services/tunnel/tunnel_config.h"
#include "util/bounded_json.h"

#include <QDebug>

namespace {

std::optional<QString> prefText(const Preferences &prefs, const QString &key)
{
    try {
        return prefs.getString(key);
    } catch (const PreferencesTypeError &) {
        return std::nullopt;
    }
}

std::optional<nlohmann::json> storedObject(const Preferences &prefs, const QString &key)
{
    const auto text = prefText(prefs, key);
    if (!text) return std::nullopt;
    auto value = boundedjson::tryParse(text->toStdString());
    if (!value.is_object()) return std::nullopt;
    return value;
}

} // namespace

QCoro::Task<> AccountProvider::load()
{
    QPointer<AccountProvider> self(this);
    serverUrl_ = prefText(preferences_, account_keys::serverUrl);
    const QString builtIn = apiBase_.trimmed();
    if (!builtIn.isEmpty() && serverUrl_ != builtIn) {
        serverUrl_ = builtIn;
        if (!preferences_.setString(account_keys::serverUrl, builtIn))
            qDebug().noquote() << "[account] could not store the server address";
    }
    if (hasServerUrl()) makeService(*serverUrl_);

    if (signOutRecorded() && !session_) {
        // A sign-out that did not finish: its session is dropped unused, and nothing of the account
        // comes back, its servers included, until every removal is proven.
        auto finishing = finishPendingSignOut();
        const bool finished = co_await std::move(finishing);
        if (!self) co_return;
        if (!finished && !session_) {
            qDebug().noquote() << "[account] the unfinished sign-out cannot finish yet: start-up waits";
            secretStoreUnanswered_ = true;
            emit changed();
            co_return;
        }
    }

    const quint64 epoch = epoch_;
    SecureRead secure = SecureRead::Answered;
    auto stored = co_await readStoredSession(&secure);
    if (!self) co_return;
    if (secure == SecureRead::Unanswered && !session_ && epoch == epoch_) {
        // A keyring that is slow is not empty: the start-up screen stays, saying so, and nothing of
        // the stored account is touched until it answers.
        qDebug().noquote() << "[account] secret service does not answer: start-up waits";
        secretStoreUnanswered_ = true;
        emit changed();
        co_return;
    }
    // A sign-in that finished while the stored copy was being read wins over the copy.
    if (stored && epoch == epoch_) {
        publishAccessToken(stored->accessToken);
        session_ = std::move(*stored);
    }

    if (!session_ && epoch == epoch_) {
        // Nobody is signed in. A run whose secrets could not be stored, or whose sign-out could not
        // finish, leaves its account record, document, location choice and servers behind; they
        // must not come back without their session. A keyring that could not be read may still hold
        // that session: then everything stays for a later start.
        if (secure == SecureRead::Failed) {
            qDebug().noquote() << "[account] secure storage unreadable: signed out, the stored account kept";
        } else {
            co_await dropSignedOutLeftovers();
            if (!self) co_return;
        }
    } else {
        if (const auto cached = storedObject(preferences_, account_keys::meCache)) {
            try {
                me_ = MeResponse::fromJson(*cached);
            } catch (const std::exception &) {
                me_.reset();
            }
        }

        co_await loadConfigCache();
        if (!self) co_return;

        if (const auto cached = storedObject(preferences_, account_keys::locationSelection)) {
            try {
                locationSelection_ = location_selection::fromJson(*cached);
            } catch (const std::exception &) {
                locationSelection_ = {};
            }
        }
    }

    loaded_ = true;
    emit changed();

    if (session_ && service_) detach([this] { return refreshMe(); });
    prefetchLocations();
}

void AccountProvider::prefetchLocations()
{
    if (service_ && !locations_) detach([this]() -> QCoro::Task<> { co_await ensureLocations(); });
}

void AccountProvider::retryLoad()
{
    if (!secretStoreUnanswered_ || loaded_) return;
    // A locked keyring answers only once the user unlocks it: the service may ask them to.
    SecureStore::instance().askToUnlock();
    secretStoreUnanswered_ = false;
    emit changed();
    detach([this] { return load(); });
}

QCoro::Task<> AccountProvider::dropSignedOutLeftovers()
{
    Preferences &prefs = preferences_;
    bool any = false;
    for (const QString &key : {account_keys::meCache, account_keys::configCache, account_keys::configEtag,
                               account_keys::locationSelection}) {
        if (prefs.contains(key)) {
            any = true;
            prefs.remove(key);
        }
    }
    // With the account's own record left behind, its sign-out could not finish its removals: the
    // device-local data that account owns goes too (data of nobody stays, and an account may still
    // take back its own data when no such trace says it signed out).
    if (any && !DevicePolicyScope::readOwner(prefs).value_or(QString()).isEmpty()) {
        try {
            DevicePolicyScope::clearAll(prefs);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[account] could not drop the signed-out account's device-local data:" << e.what();
        }
    }
    if (any) qDebug().noquote() << "[account] dropped what a signed-out run left of its account";
    QPointer<AccountProvider> self(this);
    try {
        auto turn = co_await secureQueue_.enter();
        co_await SecureStore::instance().remove(account_keys::configCache);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[account] secure storage delete failed:" << e.what();
    }
    // The servers of that account, with their credentials, in memory and in both stores. A store
    // that keeps this run's secrets in memory cannot say that an earlier run's session is gone.
    if (!self || !signedOutCleanup_ || !SecureStore::instance().keepsAcrossRuns()) co_return;
    try {
        auto cleanup = signedOutCleanup_();
        co_await std::move(cleanup);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[account] could not drop the signed-out run's servers:" << e.what();
    }
}

void AccountProvider::storeMeCache(const MeResponse &me)
{
    nlohmann::ordered_json copy;
    copy["account_id"] = me.accountId.toStdString();
    copy["email"] = me.email.toStdString();
    copy["plan"] = me.plan.toStdString();
    copy["email_verified"] = me.emailVerified;
    copy["device_count"] = me.deviceCount;
    copy["is_trial"] = me.isTrial;
    copy["trial_ends_at"] =
        me.trialEndsAt ? nlohmann::ordered_json(me.trialEndsAt->toString(Qt::ISODateWithMs).toStdString())
                       : nlohmann::ordered_json(nullptr);
    copy["trial_days_left"] = me.trialDaysLeft;
    if (!preferences_.setString(account_keys::meCache, QString::fromStdString(copy.dump())))
        qDebug().noquote() << "[account] could not store the account record";
}

QCoro::Task<> AccountProvider::refreshMe()
{
    if (!service_ || !session_) co_return;
    QPointer<AccountProvider> self(this);
    const quint64 epoch = epoch_;
    auto service = service_;
    bool rejected = false;
    try {
        auto call = [service](QString token) { return service->getMe(std::move(token)); };
        MeResponse fresh = co_await withAccessToken(std::move(call));
        if (!self || epoch != epoch_) co_return; // the session it belongs to is gone
        me_ = std::move(fresh);
        storeMeCache(*me_);
        emit changed();
        detach([this] { return refreshSubscription(); });
        co_return;
    } catch (const AuthException &) {
        rejected = true;
    } catch (...) {
        co_return;
    }
    if (rejected && self && epoch == epoch_ && authRejectionShouldLogout()) co_await signOutAfterRejection();
}

QCoro::Task<> AccountProvider::refreshSubscription()
{
    if (!service_ || !session_) co_return;
    QPointer<AccountProvider> self(this);
    const quint64 epoch = epoch_;
    auto service = service_;
    try {
        auto call = [service](QString token) { return service->getSubscription(std::move(token)); };
        auto fresh = co_await withAccessToken(std::move(call));
        if (!self || epoch != epoch_) co_return;
        subscription_ = std::move(fresh);
    } catch (...) {
        // A network blip must not show a paying user the free plan: the last known one stays.
        if (!self || epoch != epoch_) co_return;
    }
    emit changed();
}

QCoro::Task<std::optional<SubscriptionInfo>> AccountProvider::getSubscription()
{
    if (!service_ || !session_) co_return std::nullopt;
    auto service = service_;
    try {
        auto call = [service](QString token) { return service->getSubscription(std::move(token)); };
        co_return co_await withAccessToken(std::move(call));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<QList<LocationCountry>> AccountProvider::ensureLocations(bool force)
{
    if (!force && locations_) {
        // A copy: GCC 12 moves a member named in co_return out of the object, emptying the tree.
        QList<LocationCountry> tree = *locations_;
        co_return tree;
    }
    if (!service_) co_return {};
    auto flight = locationsInFlight_;
    if (!flight) {
        flight = std::make_shared<SharedFlight<QList<LocationCountry>>>();
        locationsInFlight_ = flight;
        runEnsureLocations(flight);
    }
    co_return co_await SharedFlight<QList<LocationCountry>>::wait(flight);
}

QCoro::Task<>
AccountProvider::runEnsureLocations(std::shared_ptr<SharedFlight<QList<LocationCountry>>> flight)
{
    QPointer<AccountProvider> self(this);
    auto service = service_;
    try {
        auto countries = co_await service->getLocations();
        // A sign-out meanwhile dropped this request; the tree is public, but the caller still gets it.
        if (self && locationsInFlight_ == flight) {
            locations_ = countries;
            locationsInFlight_.reset();
            emit changed();
        }
        flight->resolve(std::move(countries));
    } catch (...) {
        if (self && locationsInFlight_ == flight) locationsInFlight_.reset();
        flight->reject(std::current_exception());
    }
}
