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

    if (!session_) {
        auto adopting = adoptJournalBesideSecrets();
        co_await std::move(adopting);
        if (!self) co_return;
    }
    if (signOutRecorded() && !session_ && !journalUnwritten_) {
        // A sign-in after the sign-out stored its own session: the record ends the one it names
        // only. Its lock part (a forgotten PIN) still goes.
        auto checking = signOutEndsStoredSession(preferences_, SecureStore::instance());
        const bool ends = co_await std::move(checking);
        if (!self) co_return;
        if (!ends) {
            qDebug().noquote() << "[account] the unfinished sign-out was of an earlier session: the stored one stays";
            auto lockPart = finishLockPart();
            const bool lockDone = co_await std::move(lockPart);
            if (!self) co_return;
            if (lockDone) clearSignOutJournal();
        }
    }
    if (signOutRecorded() && !session_) {
        // A sign-out that did not finish: its session is dropped unused, and nothing of the account
        // comes back, its servers included, until every removal is proven.
        auto finishing = finishPendingSignOut();
        const bool finished = co_await std::move(finishing);
        if (!self) co_return;
        if (!finished && !session_) {
            qDebug().noquote() << "[account] the unfinished sign-out cannot finish yet: start-up waits";
            // The screen says which: a locked store answers at once.
            auto asking = SecureStore::instance().ask(account_keys::refreshToken);
            const SecureAnswer answer = co_await std::move(asking);
            if (!self) co_return;
            secretStoreLocked_ = answer.kind == SecureAnswer::locked;
            secretStoreUnanswered_ = true;
            emit changed();
            co_return;
        }
    }

    const quint64 epoch = epoch_;
    SecureRead secure = SecureRead::Answered;
    auto stored = co_await readStoredSession(&secure);
    if (!self) co_return;
    if ((secure == SecureRead::Unanswered || secure == SecureRead::Locked) && !session_ && epoch == epoch_) {
        // A keyring that is slow or locked is not empty: the start-up screen stays, saying which, and
        // nothing of the stored account is touched until it answers.
        qDebug().noquote() << "[account] secret service does not answer: start-up waits";
        secretStoreLocked_ = secure == SecureRead::Locked;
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
    // A locked keyring answers only once the user unlocks it: the service may ask them to, and their
    // answer is followed by a new read, so that one Retry is enough.
    SecureStore::instance().askToUnlock([self = QPointer<AccountProvider>(this)] {
        if (self) self->readStoreAgain();
    });
    readStoreAgain();
}

void AccountProvider::readStoreAgain()
{
    if (loaded_) return;
    if (loading_) {
        loadAgain_ = true; // the read under way may have asked before the unlock
        return;
    }
    if (!secretStoreUnanswered_) return;
    secretStoreUnanswered_ = false;
    emit changed();
    detach([this]() -> QCoro::Task<> {
        QPointer<AccountProvider> self(this);
        loading_ = true;
        loadAgain_ = false;
        std::exception_ptr failure;
        try {
            auto loading = load();
            co_await std::move(loading);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        loading_ = false;
        if (std::exchange(loadAgain_, false) && secretStoreUnanswered_ && !loaded_) readStoreAgain();
        if (failure) std::rethrow_exception(failure);
    });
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
    // The device-local data stays: only a sign-out's own record removes it (finishPendingSignOut), and
    // a run whose session never reached the store did not sign out. The account takes it back at its
    // next sign-in.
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
