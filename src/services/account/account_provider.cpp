// Fields, server address, stored session, token use and the local sign-out.
#include "account_provider.h"

#include "account_keys.h"
#include "account_service.h"
#include "device_policy_scope.h"
#include "storage_error.h"

#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/timings.h"
#include "services/core/naveth_bridge.h"
#include "services/tunnel/tunnel_config.h"

#include <QDebug>
#include <QTimer>

#include <build_config.h>

namespace {

// A value stored under another type counts as missing, so one odd preference cannot stop the
// session from being read.
std::optional<QString> prefText(const Preferences &prefs, const QString &key)
{
    try {
        return prefs.getString(key);
    } catch (const PreferencesTypeError &) {
        return std::nullopt;
    }
}

// Takes the time from Clock, in UTC, so that expiry times are compared on the same clock that set
// them.
QDateTime nowPlus(std::chrono::milliseconds by)
{
    return Clock::instance().nowUtc().addMSecs(by.count());
}

} // namespace

AccountProvider::AccountProvider(Preferences &preferences, QStringList fronts, QObject *parent,
                                 QString apiBase)
    : QObject(parent), preferences_(preferences),
      apiBase_(apiBase.isNull() ? QString::fromUtf8(build::apiBase) : std::move(apiBase)),
      fronts_(std::move(fronts))
{
    // The core is reached through replaceable functions; these defaults go to the bridge, and
    // other code here calls only core_.
    core_.connectionState = [] { return NavethBridge::getConnectionState(); };
    core_.pushOverlay = [](bool disabled, const QString &overlay) {
        NavethBridge::setUserPolicyOverlay(disabled, overlay);
    };
    configStreamReconnectTimer_ = new QTimer(this);
    configStreamReconnectTimer_->setObjectName(QStringLiteral("configStreamReconnectTimer"));
    // One timeout opens the stream once; a further attempt needs the timer started again. The
    // timer is a child of the provider and goes with it.
    configStreamReconnectTimer_->setSingleShot(true);
    connect(configStreamReconnectTimer_, &QTimer::timeout, this, [this] { openConfigStream(); });
}

AccountProvider::~AccountProvider() = default;

QString AccountProvider::webOrigin() const
{
    // Before a server address is set, the built-in or given base is used. A trailing "/api" is
    // four characters, hence chop(4); an address without it is returned unchanged.
    QString base = serverUrl_ ? *serverUrl_ : apiBase_;
    if (base.endsWith(QLatin1String("/api"))) base.chop(4);
    return base;
}

bool AccountProvider::authRejectionIsGenuineForState(const QString &state)
{
    // While the tunnel reconnects, a rejection is not counted against the session. Every other
    // state, including one not known here, counts as genuine.
    return state != QLatin1String("reconnecting");
}

void AccountProvider::publishAccessToken(const QString &token)
{
    currentAccessToken = token;
}

void AccountProvider::noteSecureWriteFailure(const QString &message)
{
    // Each refresh and each retry may fail in the same way; once the flag is set, further messages
    // are dropped to keep the log readable.
    if (secureWriteFailureNoted_) return;
    secureWriteFailureNoted_ = true;
    qDebug().noquote() << message;
}

void AccountProvider::makeService(const QString &url)
{
    // An empty address leaves no service, which the rest of the code reads as not configured.
    // Calls that hold the old shared pointer finish on the old service.
    service_ = url.isEmpty() ? nullptr : std::make_shared<AccountService>(url, fronts_);
}

QCoro::Task<> AccountProvider::setServerUrl()
{
    const QString address = apiBase_.trimmed();
    // An unchanged address returns before the sign-out below; without this check, setting the same
    // address again would end the session.
    if (serverUrl_ == address) co_return;
    QPointer<AccountProvider> self(this);
    std::exception_ptr failure;
    try {
        // A session belongs to the server that issued it, so it is cleared before the address
        // changes. A failed removal is kept for later: the new address is applied first and the
        // failure is thrown at the end.
        co_await clearSessionLocal();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    serverUrl_ = address;
    makeService(address);
    if (!preferences_.setString(account_keys::serverUrl, address))
        qDebug().noquote() << "[account] could not store the server address";
    emit changed();
    if (failure) std::rethrow_exception(failure);
}

// ---- token use

QString AccountProvider::accessToken() const
{
    // A sign-out while a call waited on the network: the call must not go on as someone else.
    if (!session_) throw StateError(QStringLiteral("signed_out"));
    return session_->accessToken;
}

QCoro::Task<> AccountProvider::ensureFreshToken()
{
    // Checked together, since a token without a service is of no use. The 401 makes this look to
    // callers like a rejected sign-in.
    if (!session_ || !service_) throw AuthException(QStringLiteral("not_logged_in"), 401);
    // A session whose last write failed is written again at each chance until it lands.
    if (sessionUnstored_) detach([this] { return storeSessionAgain(); });
    // The token is renewed shortly before it runs out. With a margin of 60 seconds, a token with
    // 45 seconds left is refreshed and one with 90 seconds left is used as it is.
    if (session_->expiresAt < nowPlus(Timings::current().tokenRefreshMargin)) {
        try {
            // A rejected refresh token is passed on, because the caller has to judge whether the
            // session is over; other failures are swallowed.
            co_await refreshSession();
        } catch (const AuthException &) {
            throw;
        } catch (...) {
            // A refresh that did not get through: the token may still be good for this call.
        }
    }
}

QCoro::Task<> AccountProvider::refreshAfterRejection(quint64 epoch)
{
    // The epoch is the one in which the rejected call began. If a sign-out has raised it since,
    // refreshing would renew a session the call never belonged to. It is checked again after the
    // wait for the same reason.
    if (epoch != epoch_) throw StateError(QStringLiteral("session_changed"));
    co_await refreshSession();
    if (epoch != epoch_) throw StateError(QStringLiteral("session_changed"));
}

void AccountProvider::noteAuthorisedSuccess(quint64 epoch, quint64 rejectionsBefore)
{
    // A success clears the suspicion only if no rejection was counted while the call ran. With a
    // count of 3 before and 4 now, the later rejection still stands and its time is kept.
    if (epoch == epoch_ && rejectionsBefore == authRejections_) firstAuthRejectionAt_.reset();
}

// Callers share one refresh: the first starts it, and those who come while it runs wait for the
// same result. Two refreshes with one token could make the second fail where the back end rotates
// tokens.
QCoro::Task<Session> AccountProvider::refreshSession()
{
    auto flight = refreshInFlight_;
    if (!flight) {
        if (!session_) throw StateError(QStringLiteral("no_session"));
        flight = std::make_shared<SharedFlight<Session>>();
        // Stored before runRefresh() starts, because a run that fails at once clears the field
        // again; the local `flight` still holds the outcome for the wait below.
        refreshInFlight_ = flight;
        runRefresh(flight, session_->refreshToken, epoch_);
    }
    co_return co_await SharedFlight<Session>::wait(flight);
}

QCoro::Task<> AccountProvider::runRefresh(std::shared_ptr<SharedFlight<Session>> flight, QString refreshToken,
                                          quint64 epoch)
{
    // The service, token and epoch are fixed at the start, and after each wait the epoch is
    // compared. Say it starts in epoch 4 and a sign-out makes it 5: the answer is dropped, and the
    // waiters get session_changed.
    QPointer<AccountProvider> self(this);
    try {
        auto service = service_;
        if (!service) throw StateError(QStringLiteral("server_url_missing"));
        Session fresh = co_await refreshWithRecovery(service, refreshToken, epoch);
        if (!self || epoch != epoch_) throw StateError(QStringLiteral("session_changed"));
        // The session is written before waiters are released, so a call that goes on with the new
        // token does so after the store was tried. A failed write does not fail the refresh.
        co_await storeSession(fresh, epoch);
        if (!self || epoch != epoch_) throw StateError(QStringLiteral("session_changed"));
        session_ = fresh;
        // Cleared only if it is still this flight, since a sign-out may have made room for a newer
        // one. It comes before resolve(), so a waiter that needs another refresh starts a new one.
        if (refreshInFlight_ == flight) refreshInFlight_.reset();
        flight->resolve(std::move(fresh));
    } catch (...) {
        if (self && refreshInFlight_ == flight) refreshInFlight_.reset();
        // Every way out settles the flight; a path that did neither would leave its waiters
        // hanging.
        flight->reject(std::current_exception());
    }
}

QCoro::Task<Session> AccountProvider::refreshWithRecovery(std::shared_ptr<AccountService> service,
                                                          QString refreshToken, quint64 epoch)
{
    QPointer<AccountProvider> self(this);
    // The rejection is copied out of the handler because C++ does not allow co_await inside a
    // catch block, and the recovery below has to wait.
    std::optional<AuthException> rejection;
    try {
        co_return co_await service->refresh(refreshToken);
    } catch (const AuthException &e) {
        rejection = e;
    }
    if (!self || epoch != epoch_) throw *rejection;
    // Another run of the client may have refreshed and stored a newer session meanwhile.
    const auto stored = co_await readStoredSession();
    // The same refresh token in the store means nobody has renewed it, so the first rejection
    // stands. If R1 was rejected and the store holds R2, R2 is tried once, and its own failure
    // goes to the caller.
    if (!self || epoch != epoch_ || !stored || stored->refreshToken == refreshToken) throw *rejection;
    publishAccessToken(stored->accessToken);
    co_return co_await service->refresh(stored->refreshToken);
}

// ---- the rejection rule

bool AccountProvider::authRejectionShouldLogout()
{
    // If the connection state cannot be read, the rejection counts, so a failing bridge cannot
    // keep a dead session alive for good.
    bool genuine = true;
    try {
        genuine = authRejectionIsGenuineForState(core_.connectionState());
    } catch (...) {
        genuine = true;
    }
    if (!genuine) return false;
    ++authRejections_;
    const auto now = Clock::instance().monotonic();
    // Two rejections at least rejectionWindow apart end the session, unless a success between them
    // cleared the first. With a window of 60 seconds, rejections at 0 and 20 are absorbed and one
    // at 60 signs out. The monotonic clock keeps a changed system time out of this.
    if (firstAuthRejectionAt_ && now - *firstAuthRejectionAt_ >= Timings::current().rejectionWindow) {
        firstAuthRejectionAt_.reset();
        qDebug().noquote() << "[account] auth rejection re-confirmed on a later cycle — logging out";
        return true;
    }
    // Only the first rejection sets the time. Moving it on with each one would let frequent
    // rejections postpone the sign-out without end.
    if (!firstAuthRejectionAt_) firstAuthRejectionAt_ = now;
    qDebug().noquote() << "[account] auth rejection absorbed, awaiting re-confirmation before logout";
    return false;
}

QCoro::Task<> AccountProvider::signOutAfterRejection()
{
    // A sign-out under way ends this session already.
    if (signingOut()) co_return;
    // rejectedSignOut_, when set, replaces the plain local sign-out altogether;
    // endRejectedSession() is then not run.
    auto run = rejectedSignOut_ ? rejectedSignOut_() : endRejectedSession();
    co_await std::move(run);
}

QCoro::Task<> AccountProvider::endRejectedSession()
{
    QPointer<AccountProvider> self(this);
    try {
        // The session in memory is gone even when a stored key could not be removed, so the
        // failure is logged and the user is still sent to sign in.
        co_await clearSessionLocal();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[account] local sign-out incomplete:" << e.what();
    }
    if (!self) co_return;
    // The sign-in screen says why the user is back there.
    loginError_ = QStringLiteral("refresh_rejected");
    emit changed();
}

// ---- stored session

QCoro::Task<std::optional<Session>> AccountProvider::readStoredSession(SecureRead *outcome)
{
    // Looks in secure storage, then the preferences, then the session file, and takes the first
    // that has both tokens. A plain copy is then moved into secure storage. `outcome` is written
    // only when the secure read fails, so the caller must set it beforehand.
    QPointer<AccountProvider> self(this);
    SecureStore &secure = SecureStore::instance();
    std::optional<QString> access, refresh, expires;
    try {
        access = co_await secure.read(account_keys::accessToken);
        refresh = co_await secure.read(account_keys::refreshToken);
        expires = co_await secure.read(account_keys::accessExpiresAt);
    } catch (const SecureStoreUnanswered &e) {
        // Nothing is known of what it holds: the older copies are not taken over either.
        qDebug().noquote().nospace() << "AccountProvider: secure_storage read failed: " << e.what();
        if (outcome)
            *outcome = dynamic_cast<const SecureStoreLocked *>(&e) ? SecureRead::Locked : SecureRead::Unanswered;
        co_return std::nullopt;
    } catch (const std::exception &e) {
        qDebug().noquote().nospace() << "AccountProvider: secure_storage read failed: " << e.what();
        // Values read before the failure are thrown away too, so that tokens from different
        // sources are never paired. Unlike an unanswered read, this one goes on to the older
        // copies.
        access = refresh = expires = std::nullopt;
        if (outcome) *outcome = SecureRead::Failed;
    }
    if (!self) co_return std::nullopt;
    bool older = false;
    // Half a pair is no session. If only the access token is found, all three values are replaced
    // from the next source and not just the missing one.
    if (!access || !refresh) {
        access = prefText(preferences_, account_keys::accessToken);
        refresh = prefText(preferences_, account_keys::refreshToken);
        expires = prefText(preferences_, account_keys::accessExpiresAt);
        older = access && refresh;
    }
    if (!access || !refresh) {
        const auto record = co_await sessionFile_.read();
        if (!self) co_return std::nullopt;
        if (record) {
            access = record->accessToken;
            refresh = record->refreshToken;
            expires = record->expiresAt ? std::optional(SessionFileStore::formatExpiry(*record->expiresAt))
                                        : std::nullopt;
            older = true;
        }
    }
    if (!access || !refresh) co_return std::nullopt;

    if (older) {
        // Move the plain copies into secure storage; they stay where they are if that fails.
        bool moved = false;
        try {
            // The turn is taken so these writes cannot mix with a sign-out's deletes; it ends with
            // the try block, before the plain copies are removed.
            auto turn = co_await secureQueue_.enter();
            if (!self) co_return std::nullopt;
            co_await secure.write(account_keys::accessToken, *access);
            co_await secure.write(account_keys::refreshToken, *refresh);
            if (expires) co_await secure.write(account_keys::accessExpiresAt, *expires);
            moved = true;
        } catch (const std::exception &e) {
            noteSecureWriteFailure(QStringLiteral("[account] secure storage write failed: ") + QString::fromUtf8(e.what()));
        }
        if (!self) co_return std::nullopt;
        // The plain copies go only after every write went through. Removing them earlier could
        // lose the session if a write failed.
        if (moved) {
            Preferences &prefs = preferences_;
            for (const QString &key :
                 {account_keys::accessToken, account_keys::refreshToken, account_keys::accessExpiresAt}) {
                if (!prefs.remove(key))
                    qDebug().noquote() << "[account] could not remove an older session copy";
            }
            // A copy in the coroutine's frame, so the removal does not depend on the provider
            // living through the wait.
            SessionFileStore file = sessionFile_;
            co_await file.remove();
        }
    }

    std::optional<QDateTime> expiry = expires ? SessionFileStore::parseExpiry(*expires) : std::nullopt;
    // A missing or unreadable expiry is taken as 900 seconds, a quarter of an hour, from now. The
    // tokens are used all the same, and a wrong guess leads to a rejection and a refresh.
    co_return Session{*access, *refresh, expiry.value_or(nowPlus(std::chrono::seconds(900)))};
}

QCoro::Task<> AccountProvider::storeSession(Session session, quint64 epoch)
{
    QPointer<AccountProvider> self(this);
    // Serialised with the sign-out's deletes, so a late write can never land after them.
    auto turn = co_await secureQueue_.enter();
    // A sign-out may have passed while this waited for its turn; its tokens must then be neither
    // published nor written.
    if (!self || epoch != epoch_) co_return;
    publishAccessToken(session.accessToken);
    std::exception_ptr failure;
    // Failures come back through the pointer and not as an exception. The local it points to
    // outlives the write because this coroutine awaits it.
    auto writing = writeSession(session, epoch, &failure);
    co_await std::move(writing);
    if (!self || !failure) co_return;
    // The refreshed session is used all the same; it lives in memory until a later write lands.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        noteSecureWriteFailure(QStringLiteral("[account] secure storage write failed: ") + QString::fromUtf8(e.what()));
    }
}

// The caller must hold a turn in secureQueue_, as all callers here do; this method does not take
// one itself.
QCoro::Task<> AccountProvider::writeSession(Session session, quint64 epoch, std::exception_ptr *failed)
{
    QPointer<AccountProvider> self(this);
    SecureStore &secure = SecureStore::instance();
    // Every write is tried, in this order: a refresh token the back end has rotated must reach the
    // store even when the access token's write fails. What failed is written again, whole, at the
    // next authorised call.
    std::exception_ptr failure;
    const std::pair<QString, QString> writes[] = {
        {account_keys::accessToken, session.accessToken},
        {account_keys::refreshToken, session.refreshToken},
        {account_keys::accessExpiresAt, SessionFileStore::formatExpiry(session.expiresAt)},
    };
    for (const auto &[key, value] : writes) {
        try {
            co_await secure.write(key, value);
        } catch (...) {
            // Only the first failure is kept. If the access token's write fails and the other two
            // land, the session still counts as unstored and all three are written again later.
            if (!failure) failure = std::current_exception();
        }
        // After a sign-out the remaining values are not written, and sessionUnstored_ is left
        // alone because it now describes another epoch.
        if (!self || epoch != epoch_) {
            *failed = failure;
            co_return;
        }
    }
    sessionUnstored_ = bool(failure);
    *failed = failure;
}

QCoro::Task<> AccountProvider::storeSessionAgain()
{
    // rewritingSession_ keeps parallel calls from queueing one rewrite each, as every authorised
    // call comes past here while a write is outstanding.
    if (!sessionUnstored_ || !session_ || rewritingSession_) co_return;
    QPointer<AccountProvider> self(this);
    rewritingSession_ = true;
    const quint64 epoch = epoch_;
    auto turn = co_await secureQueue_.enter();
    // Everything is checked again after the wait: a refresh may have stored the session meanwhile,
    // or a sign-out ended it. What is written is the session as it is now, not as it was when the
    // retry was asked for.
    if (self && epoch == epoch_ && session_ && sessionUnstored_) {
        std::exception_ptr failure;
        auto writing = writeSession(*session_, epoch, &failure);
        co_await std::move(writing);
        if (self && !failure) qDebug().noquote() << "[account] session stored again";
    }
    if (!self) co_return;
    // Reset whether or not the write landed or the epoch changed; otherwise no later retry would
    // get past the check at the top.
    rewritingSession_ = false;
    emit changed();
}

void AccountProvider::keepSession()
{
    if (!sessionUnkept()) return;
    // Asks for the store to be unlocked and starts the rewrite without waiting for either. If the
    // write fails again, the session stays marked as unstored.
    SecureStore::instance().askToUnlock();
    detach([this] { return storeSessionAgain(); });
}

// Unlike storeSession(), this tells the caller whether the writes failed. It does not set
// session_, and false also covers a sign-out that came before its turn.
QCoro::Task<bool> AccountProvider::tryStoreSession(Session session)
{
    QPointer<AccountProvider> self(this);
    const quint64 epoch = epoch_;
    auto turn = co_await secureQueue_.enter();
    // The epoch was read before waiting, so a sign-out during the wait shows here and nothing is
    // published.
    if (!self || epoch != epoch_) co_return false;
    publishAccessToken(session.accessToken);
    std::exception_ptr failure;
    auto writing = writeSession(session, epoch, &failure);
    co_await std::move(writing);
    if (!failure) co_return true;
    if (!self) co_return false;
    try {
        std::rethrow_exception(failure);
    } catch (const SecureStoreError &e) {
        noteSecureWriteFailure(QStringLiteral("[account] secure storage write failed: ") + QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        noteSecureWriteFailure(QStringLiteral("[account] secure storage write failed (unexpected): ") +
                               QString::fromUtf8(e.what()));
    }
    co_return false;
}

// ---- local sign-out

QCoro::Task<> AccountProvider::clearSessionLocal()
{
    QPointer<AccountProvider> self(this);
    // Raised before anything else, so that work started for the old session sees a different
    // number at its next check. All fields are then cleared without a wait between, and no other
    // code sees half a session.
    ++epoch_;
    stopConfigStream();
    session_.reset();
    me_.reset();
    subscription_.reset();
    replaceConfigCache(std::nullopt);
    configEtag_.reset();
    configLoaded_ = false;
    publishAccessToken(QString());
    // A refresh still on the wire belongs to the old session; its result is dropped by the epoch.
    refreshInFlight_.reset();
    sessionUnstored_ = false;
    locationSelection_ = {};
    locations_.reset();
    locationsInFlight_.reset();
    streamFetchPending_ = false;

    // Every removal is attempted, so one stuck key cannot leave the others behind; the first failure
    // reaches the caller once all have been tried.
    std::exception_ptr failure;
    // From the first wait on, only locals are used, so the removals go on even if the provider is
    // destroyed meanwhile. The Preferences object must outlive them.
    const SessionFileStore file = sessionFile_;
    Preferences &prefs = preferences_;
    {
        // Waits for a write in progress and then deletes after it. A write queued behind this one
        // finds the epoch changed and gives up.
        auto turn = co_await secureQueue_.enter();
        SecureStore &secure = SecureStore::instance();
        for (const QString &key : {account_keys::accessToken, account_keys::refreshToken,
                                   account_keys::accessExpiresAt, account_keys::configCache}) {
            try {
                co_await secure.remove(key);
            } catch (const std::exception &e) {
                qDebug().noquote() << "[account] secure storage delete failed:" << e.what();
                if (!failure) failure = std::current_exception();
            }
        }
    }
    co_await file.remove();

    for (const QString &key :
         {account_keys::accessToken, account_keys::refreshToken, account_keys::accessExpiresAt,
          account_keys::meCache, account_keys::configCache, account_keys::configEtag,
          account_keys::locationSelection}) {
        // remove() stands first in the condition so that it runs for every key; with the operands
        // swapped, the keys after the first failure would stay behind.
        if (!prefs.remove(key) && !failure)
            failure = std::make_exception_ptr(StorageError(QStringLiteral("could not remove ") + key));
    }
    try {
        DevicePolicyScope::clearAll(prefs);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

void AccountProvider::stopConfigStream()
{
    configStreamWanted_ = false;
    // A reconnect already timed has to be stopped as well, since its timeout calls
    // openConfigStream().
    configStreamReconnectTimer_->stop();
    dropConfigStream();
}

QCoro::Task<> AccountProvider::logout()
{
    // The service and refresh token are copied first, because clearSessionLocal() drops the
    // session and the back end still needs the token to end it.
    auto service = service_;
    const std::optional<QString> refreshToken =
        session_ ? std::optional(session_->refreshToken) : std::nullopt;
    QPointer<AccountProvider> self(this);
    std::exception_ptr failure;
    try {
        co_await clearSessionLocal();
    } catch (...) {
        failure = std::current_exception();
    }
    // Sent even when a removal failed, as the session in memory is gone either way and the screens
    // must show that.
    if (self) emit changed();
    if (service && refreshToken) {
        // Never waited for: the back end forgets the refresh token when it can.
        [](std::shared_ptr<AccountService> service, QString token) -> QCoro::Task<> {
            try {
                co_await service->logout(token);
            } catch (...) {
            }
        }(service, *refreshToken);
    }
    // Thrown last, so a stuck local key does not keep the back end from being told.
    if (failure) std::rethrow_exception(failure);
}
