#pragma once

#include "account_records.h"
#include "location_records.h"
#include "services/http/backend_error.h"
#include "session_file_store.h"
#include "session_records.h"
#include "shared_flight.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class AccountService;
class ConfigEventStream;
class Preferences;
class QTimer;
class SecureStore;

// The account as the whole client sees it: the back end it talks to, the signed-in session, the cached
// account record, subscription, configuration and location tree, the location choice and the state of
// the sign-in screens. One lives for the whole process. Every authenticated back-end call goes through
// withAccessToken, which keeps the token fresh.
//
// Session epoch: a counter bumped by every local sign-out and every newly adopted session. A back-end
// result that completes under another epoch than the one it started in belongs to a session that is
// gone, and is dropped.
class AccountProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString loginError READ loginErrorText NOTIFY changed)
    Q_PROPERTY(bool configLoaded READ configLoaded NOTIFY changed)
    Q_PROPERTY(bool hasServerUrl READ hasServerUrl NOTIFY changed)
    Q_PROPERTY(QString webOrigin READ webOrigin NOTIFY changed)
    Q_PROPERTY(bool secretStoreUnanswered READ secretStoreUnanswered NOTIFY changed)
    Q_PROPERTY(bool signOutUnfinished READ signOutUnfinished NOTIFY changed)
    Q_PROPERTY(bool sessionUnkept READ sessionUnkept NOTIFY changed)
    Q_PROPERTY(bool secretStoreLocked READ secretStoreLocked NOTIFY changed)

public:
    // The core calls the account state makes; tests put their own in place.
    struct CoreAccess {
        std::function<QString()> connectionState;                               // may throw
        std::function<void(bool disabled, const QString &overlay)> pushOverlay; // started, not awaited
    };

    enum class ConfigRefresh { Updated, Unchanged, Failed };
    Q_ENUM(ConfigRefresh)

    struct LocationPath {
        LocationCity city;
        LocationCountry country;
        LocationServer server;
    };

    // The server address, the account record, the location choice and the plain copies of older runs
    // are kept in `preferences`. `apiBase` is the built-in account API base address; only tests pass
    // another one.
    explicit AccountProvider(Preferences &preferences, QStringList fronts = {}, QObject *parent = nullptr,
                             QString apiBase = {});
    ~AccountProvider() override;

    void setCoreAccess(CoreAccess access) { core_ = std::move(access); }
    const CoreAccess &coreAccess() const { return core_; }

    // ---- fields (read-only to everyone else)
    AccountService *service() const { return service_.get(); }
    // The same, kept alive for a caller whose call may outlast a change of server address.
    std::shared_ptr<AccountService> sharedService() const { return service_; }
    const std::optional<Session> &session() const { return session_; }
    const std::optional<MeResponse> &me() const { return me_; }
    const std::optional<SubscriptionInfo> &subscription() const { return subscription_; }
    const std::optional<nlohmann::json> &configCache() const { return configCache_; }
    // Moves on whenever configCache() is replaced, so a reader can tell an unchanged document without
    // comparing it.
    quint64 configRevision() const { return configRevision_; }
    const std::optional<QString> &configEtag() const { return configEtag_; }
    const std::optional<QString> &serverUrl() const { return serverUrl_; }
    const LocationSelection &locationSelection() const { return locationSelection_; }
    const std::optional<QList<LocationCountry>> &locations() const { return locations_; }
    bool loaded() const { return loaded_; }
    // The start-up found a secret service that has not answered within its limit: nothing is loaded
    // (and nothing removed) until retryLoad finds it answering.
    bool secretStoreUnanswered() const { return secretStoreUnanswered_; }
    // Of that: the store answered that it is locked (rather than nothing at all).
    bool secretStoreLocked() const { return secretStoreUnanswered_ && secretStoreLocked_; }
    bool signedIn() const { return session_.has_value(); }
    // The last sign-out left something of the account in a store: the sign-in screen says so, and
    // the next start finishes it.
    bool signOutUnfinished() const { return signOutUnfinished_; }
    // Signed in, but the secret store did not take the session: this sign-in is not remembered on
    // this device until keepSession() lands it.
    bool sessionUnkept() const { return session_.has_value() && sessionUnstored_; }
    // Retry: asks the store to unlock, then writes the session again.
    Q_INVOKABLE void keepSession();
    bool busy() const { return busy_; }
    const std::optional<QString> &loginError() const { return loginError_; }
    QString loginErrorText() const { return loginError_.value_or(QString()); }
    bool configLoaded() const { return configLoaded_; }
    quint64 sessionEpoch() const { return epoch_; }
    // A sign-out sequence is taking the account's state down: nothing may build it up again
    // meanwhile (the configuration binder holds still). Sequences may overlap; each begin has its end.
    bool signingOut() const { return signOutsRunning_ > 0; }
    void beginSignOut() { ++signOutsRunning_; }
    void endSignOut() { if (signOutsRunning_ > 0) --signOutsRunning_; }

    bool hasServerUrl() const { return serverUrl_ && !serverUrl_->isEmpty(); }
    // The service's web pages: the server address (or the built-in one) without a trailing "/api".
    QString webOrigin() const;

    // ---- session and token use (account_provider.cpp)
    // Points the provider at the built-in account API base address; a change signs out locally.
    QCoro::Task<> setServerUrl();
    // Runs `operation(accessToken)` (a callable returning QCoro::Task<R>) with a valid access token:
    // refreshes first when the token expires within the refresh margin, and retries once after a 401.
    // Fails with AuthException "not_logged_in" (401) when nobody is signed in.
    template <typename Operation>
    auto withAccessToken(Operation operation) -> std::invoke_result_t<Operation, QString>;
    // The user's sign-out: local sign-out, notification, then the back end told without waiting.
    QCoro::Task<> logout();
    // The account's step when the back end has ended the session: the local sign-out, loginError
    // "refresh_rejected" and the notification; the back end is not told. A failed removal is printed,
    // not thrown.
    QCoro::Task<> endRejectedSession();
    // What runs when the rejection rule signs out (the whole sign-out sequence); without one, only
    // endRejectedSession.
    void setRejectedSignOut(std::function<QCoro::Task<>()> run) { rejectedSignOut_ = std::move(run); }
    // What else a start without a session removes of a signed-out run (the tunnel's servers), only
    // when secure storage answered and keeps its secrets across runs.
    void setSignedOutCleanup(std::function<QCoro::Task<>()> run) { signedOutCleanup_ = std::move(run); }

    // ---- the sign-out's record (account_provider_signout.cpp)
    // Stored before a sign-out removes anything, naming the session it ends and, with `withLock`, the
    // lock's PIN; false when the preferences refused it (then it is written again while the run
    // lasts, until it lands or the sign-out is proven).
    bool recordSignOutPending(bool withLock = false);
    // What a finished forgotten-PIN sign-out runs for the lock (its reset); without one, the PIN's
    // keys are removed from secure storage directly.
    void setSignedOutLockReset(std::function<QCoro::Task<>()> run) { signedOutLockReset_ = std::move(run); }
    // Whether a recorded sign-out ends what the store holds: false only when the store holds the
    // session of a later sign-in (the record names another one), which the record must not touch.
    // A store that cannot be read may hold the recorded session: true.
    static QCoro::Task<bool> signOutEndsStoredSession(const Preferences &preferences, SecureStore &store);
    // Reads every stored key of the account back; true when nothing of it is left, and then the
    // record is cleared. Otherwise signOutUnfinished() holds until a later proof. Never throws.
    QCoro::Task<bool> settleSignOut();

    // ---- start-up and account record (account_provider_startup.cpp)
    QCoro::Task<> load();
    // After a start-up that found the secret service silent: asks it again.
    Q_INVOKABLE void retryLoad();
    QCoro::Task<> refreshMe();
    QCoro::Task<> refreshSubscription();
    QCoro::Task<std::optional<SubscriptionInfo>> getSubscription();
    QCoro::Task<QList<LocationCountry>> ensureLocations(bool force = false);

    // ---- sign-ins (account_provider_signin.cpp)
    QCoro::Task<bool> login(QString email, QString language, QString password);
    QCoro::Task<bool> registerAccount(QString email, QString language, QString password,
                                      QString referralCode);
    QCoro::Task<bool> passphraseLogin(QString accountNumber, QString language, QString passphrase);
    QCoro::Task<std::optional<PassphraseSignupResult>> passphraseSignup(QString language,
                                                                        QString referralCode);
    QCoro::Task<bool> oauthGoogleLogin(QString idToken, QString language, QString referralCode);
    QCoro::Task<bool> adoptSession(Session session);
    Q_INVOKABLE void clearLoginError();

    // ---- configuration and event stream (account_provider_config.cpp)
    // Never throws; says whether the document changed, stayed or could not be fetched.
    QCoro::Task<ConfigRefresh> refreshConfig();
    void startConfigStream();
    void stopConfigStream();

    // ---- location choice (account_provider_location.cpp); the data operations are AccountData's
    // Throws StorageError when the choice cannot be stored (it is then still in memory).
    QCoro::Task<> setLocationSelection(LocationSelection selection);
    std::optional<LocationPath> lookupLocationPathByHost(const QString &host) const;

    // Whether a rejection of the session counts: not while the core reports "reconnecting".
    static bool authRejectionIsGenuineForState(const QString &state);

signals:
    void changed();

private:
    friend class AccountProviderTestAccess;

    // account_provider.cpp
    QCoro::Task<> ensureFreshToken();
    QCoro::Task<> refreshAfterRejection(quint64 epoch);
    // A success ends the rejection window, unless a rejection came after the call was made: its
    // reply says nothing of the session since. `rejectionsBefore` is authRejections_ at the call.
    void noteAuthorisedSuccess(quint64 epoch, quint64 rejectionsBefore);
    QString accessToken() const;
    QCoro::Task<Session> refreshSession();
    QCoro::Task<> runRefresh(std::shared_ptr<SharedFlight<Session>> flight, QString refreshToken,
                             quint64 epoch);
    QCoro::Task<Session> refreshWithRecovery(std::shared_ptr<AccountService> service, QString refreshToken,
                                             quint64 epoch);
    // How the secure read went: only an answered one says that an absent session is absent.
    enum class SecureRead { Answered, Failed, Unanswered, Locked };
    QCoro::Task<std::optional<Session>> readStoredSession(SecureRead *outcome = nullptr);
    QCoro::Task<> storeSession(Session session, quint64 epoch);
    // The three secret writes, each tried; `failed` gets the first failure, or null. Inside the
    // secure queue.
    QCoro::Task<> writeSession(Session session, quint64 epoch, std::exception_ptr *failed);
    // Writes the current session once more when its last write failed.
    QCoro::Task<> storeSessionAgain();
    QCoro::Task<bool> tryStoreSession(Session session);
    bool authRejectionShouldLogout();
    QCoro::Task<> clearSessionLocal();
    // The rule's sign-out: nothing while a sign-out runs, else the one set by setRejectedSignOut.
    QCoro::Task<> signOutAfterRejection();
    void makeService(const QString &url);
    static void publishAccessToken(const QString &token);
    // Every change of the cached document goes through here, so that configRevision() moves with it.
    void replaceConfigCache(std::optional<nlohmann::json> document)
    {
        configCache_ = std::move(document);
        ++configRevision_;
    }
    // A secret service that refuses writes refuses every one of them: printed once per run.
    void noteSecureWriteFailure(const QString &message);

    // account_provider_signout.cpp
    bool signOutRecorded() const;
    // The journal's lock part: the PIN goes with the sign-out.
    bool signOutTakesLock() const;
    // The journal names a session other than `refreshToken`'s: a later sign-in replaced the one it ends.
    bool signOutNamesAnother(const QString &refreshToken) const;
    bool writeSignOutJournal();
    void clearSignOutJournal();
    // Removes the PIN when the journal says so; true when it is gone (or was not to go).
    QCoro::Task<bool> finishLockPart();
    QCoro::Task<bool> nothingOfTheAccountStored();
    // Runs the removals of a sign-out that an earlier run (or this one) did not finish, then the
    // proof. Never throws.
    QCoro::Task<bool> finishPendingSignOut();

    // account_provider_startup.cpp
    QCoro::Task<> runRefreshSubscription();
    QCoro::Task<> runEnsureLocations(std::shared_ptr<SharedFlight<QList<LocationCountry>>> flight);
    // Fetches the public location list when none is held, without waiting: the location chip and the
    // trust card name a node's location from it.
    void prefetchLocations();
    void storeMeCache(const MeResponse &me);
    QCoro::Task<> dropSignedOutLeftovers();

    // account_provider_signin.cpp
    template <typename Result, typename Call>
    QCoro::Task<std::optional<Result>> signIn(const char *label, Call call);
    // The session taken over, stored, and the record and configuration fetched; false when a
    // sign-out took it away meanwhile.
    QCoro::Task<bool> finishSignIn(Session session);
    void dropUnfinishedSession();
    // Never throws: the in-memory cache goes whatever the stores say.
    QCoro::Task<> resetConfigCache();

    // account_provider_config.cpp
    QCoro::Task<> loadConfigCache();
    void setConfigLoaded();
    QCoro::Task<> openConfigStream();
    void scheduleConfigStreamReconnect();
    void dropConfigStream();
    void onConfigStreamEvent();
    QCoro::Task<> runStreamFetches();

    // Detached work: runs without anyone waiting, never lets a failure escape.
    template <typename Work> void detach(Work work);

    Preferences &preferences_;
    QString apiBase_;
    CoreAccess core_;
    std::function<QCoro::Task<>()> rejectedSignOut_;
    std::function<QCoro::Task<>()> signedOutCleanup_;
    std::function<QCoro::Task<>()> signedOutLockReset_;
    // The journal to write while the preferences refuse it (empty session: none named).
    struct SignOutJournal {
        QString session;
        bool lock = false;
    };
    std::optional<SignOutJournal> journalUnwritten_;
    // A copy of the record went beside the secrets (the preferences refused it): it goes with the record.
    bool journalBesideSecrets_ = false;
    // A copy beside the secrets that an earlier run left becomes the record again.
    QCoro::Task<> adoptJournalBesideSecrets();
    // Loads again after a start-up the store did not answer (once more if it answers meanwhile).
    void readStoreAgain();
    bool loading_ = false;
    bool loadAgain_ = false;
    QTimer *journalRetry_ = nullptr;

    std::optional<QList<LocationCountry>> locations_;
    std::shared_ptr<SharedFlight<QList<LocationCountry>>> locationsInFlight_;
    std::shared_ptr<SharedFlight<Session>> refreshInFlight_;
    std::optional<std::chrono::steady_clock::time_point> firstAuthRejectionAt_;
    quint64 authRejections_ = 0; // the genuine ones the rule has seen
    QStringList fronts_;
    SessionFileStore sessionFile_;
    std::shared_ptr<AccountService> service_;
    std::optional<Session> session_;
    std::optional<MeResponse> me_;
    std::optional<SubscriptionInfo> subscription_;
    std::optional<nlohmann::json> configCache_;
    quint64 configRevision_ = 0;
    std::optional<QString> configEtag_;
    std::optional<QString> serverUrl_;
    LocationSelection locationSelection_;
    bool loaded_ = false;
    bool secretStoreUnanswered_ = false;
    bool secretStoreLocked_ = false;
    bool signOutUnfinished_ = false;
    bool busy_ = false;
    std::optional<QString> loginError_;
    bool configLoaded_ = false;

    std::unique_ptr<ConfigEventStream> configStream_;
    QTimer *configStreamReconnectTimer_ = nullptr;
    bool configStreamWanted_ = false;
    bool configStreamOpening_ = false;
    int configStreamBackoffStep_ = 0;
    bool streamFetchRunning_ = false;
    bool streamFetchPending_ = false;
    QDeadlineTimer nextStreamFetch_; // the earliest start of the next event-driven fetch

    SerialQueue secureQueue_;
    quint64 epoch_ = 0;
    int signOutsRunning_ = 0;
    bool secureWriteFailureNoted_ = false;
    bool sessionUnstored_ = false;   // the session in memory did not wholly reach secure storage
    bool rewritingSession_ = false;
    quint64 configFetchesStarted_ = 0;
    quint64 configFetchApplied_ = 0;
};

template <typename Work> void AccountProvider::detach(Work work)
{
    [](QPointer<AccountProvider> self, Work work) -> QCoro::Task<> {
        try {
            if (self) co_await work();
        } catch (...) {
            // Nobody waits for this work; its failures have been handled where they matter.
        }
    }(QPointer<AccountProvider>(this), std::move(work));
}

template <typename Operation>
auto AccountProvider::withAccessToken(Operation operation) -> std::invoke_result_t<Operation, QString>
{
    using R = typename std::invoke_result_t<Operation, QString>::value_type;
    // The provider may be gone when a call resumes (a test tearing it down); never touch it then.
    const QPointer<AccountProvider> self(this);
    const auto gone = [] { return StateError(QStringLiteral("account_state_gone")); };
    co_await ensureFreshToken();
    if (!self) throw gone();
    const quint64 epoch = epoch_;
    bool rejected = false;
    try {
        const quint64 before = authRejections_;
        if constexpr (std::is_void_v<R>) {
            co_await operation(accessToken());
            if (self) noteAuthorisedSuccess(epoch, before);
            co_return;
        } else {
            R result = co_await operation(accessToken());
            if (self) noteAuthorisedSuccess(epoch, before);
            co_return result;
        }
    } catch (const ApiException &e) {
        if (e.statusCode != 401) throw;
        rejected = true;
    }
    Q_ASSERT(rejected);
    if (!self) throw gone();
    co_await refreshAfterRejection(epoch);
    if (!self) throw gone();
    const quint64 before = authRejections_;
    if constexpr (std::is_void_v<R>) {
        co_await operation(accessToken());
        if (self) noteAuthorisedSuccess(epoch, before);
    } else {
        R result = co_await operation(accessToken());
        if (self) noteAuthorisedSuccess(epoch, before);
        co_return result;
    }
}
