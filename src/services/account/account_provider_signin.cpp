// Sign-ins: e-mail, passphrase, Google, and the adoption of a session approved by QR.
#include "account_provider.h"

#include "account_service.h"
#include "device_id_service.h"
#include "services/http/failure_code.h"

#include <QDebug>

#include <type_traits>

namespace {

Session sessionOf(const Session &session)
{
    return session;
}

Session sessionOf(const PassphraseSignupResult &result)
{
    return result.session;
}

} // namespace

template <typename Result, typename Call>
QCoro::Task<std::optional<Result>> AccountProvider::signIn(const char *label, Call call)
{
    if (!service_) {
        loginError_ = QStringLiteral("server_url_missing");
        emit changed();
        co_return std::nullopt;
    }
    QPointer<AccountProvider> self(this);
    busy_ = true;
    loginError_.reset();
    emit changed();

    auto service = service_;
    std::optional<Result> result;
    std::exception_ptr failure;
    try {
        const DeviceIdentity identity = co_await DeviceIdService::instance().get();
        result.emplace(co_await call(*service, identity));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return std::nullopt;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const AuthException &e) {
            loginError_ = e.code;
        } catch (...) {
            qDebug().noquote() << "[account]" << label << "failed:" << failureText(failure);
            loginError_ = failureCode(failure, WrongShape::Unexpected);
        }
        busy_ = false;
        emit changed();
        co_return std::nullopt;
    }

    // Whole or not at all: the local steps that fail are logged and the fetches still run.
    bool whole = false;
    bool threw = false;
    try {
        auto finishing = finishSignIn(sessionOf(*result));
        whole = co_await std::move(finishing);
    } catch (...) {
        threw = true;
        qDebug().noquote() << "[account]" << label << "failed after the sign-in:" << failureText(std::current_exception());
    }
    if (!self) co_return std::nullopt;
    busy_ = false;
    if (threw) dropUnfinishedSession();
    if (!whole) loginError_ = QStringLiteral("unexpected_error");
    emit changed();
    // A new passphrase account shows its credentials once: they reach the screen whatever failed after.
    if constexpr (!std::is_same_v<Result, PassphraseSignupResult>) {
        if (!whole) co_return std::nullopt;
    }
    co_return result;
}

QCoro::Task<bool> AccountProvider::finishSignIn(Session session)
{
    QPointer<AccountProvider> self(this);
    // An earlier account's sign-out that has not finished goes first: nothing of it may stay under
    // this session.
    if (signOutUnfinished_ || signOutRecorded()) {
        auto finishing = finishPendingSignOut();
        co_await std::move(finishing);
        if (!self) co_return false;
    }
    // A new session: whatever the previous one still has on the wire is dropped.
    ++epoch_;
    const quint64 epoch = epoch_;
    refreshInFlight_.reset();
    session_ = session;
    // The sign-out before dropped the location list with the rest of the account.
    prefetchLocations();
    // Each local step that fails is written down and the rest runs (none of them throws).
    auto storing = tryStoreSession(std::move(session));
    co_await std::move(storing);
    if (!self) co_return false;
    auto resetting = resetConfigCache();
    co_await std::move(resetting);
    if (!self) co_return false;
    auto me = refreshMe();
    co_await std::move(me);
    if (!self) co_return false;
    auto config = refreshConfig();
    co_await std::move(config);
    // A sign-out meanwhile took this session away: it did not end signed in.
    co_return self && epoch == epoch_ && session_.has_value();
}

void AccountProvider::dropUnfinishedSession()
{
    if (!session_) return;
    // Never left in memory unannounced; what reached secure storage goes at the next sign-out.
    ++epoch_;
    session_.reset();
    refreshInFlight_.reset();
    publishAccessToken(QString());
}

QCoro::Task<bool> AccountProvider::login(QString email, QString language, QString password)
{
    auto call = [=](AccountService &s, DeviceIdentity id) {
        return s.login(std::move(id), email, language, password);
    };
    const auto r = co_await signIn<Session>("login", std::move(call));
    co_return r.has_value();
}

QCoro::Task<bool> AccountProvider::registerAccount(QString email, QString language, QString password,
                                                   QString referralCode)
{
    auto call = [=](AccountService &s, DeviceIdentity id) {
        return s.registerAccount(std::move(id), email, language, password, referralCode);
    };
    const auto r = co_await signIn<Session>("register", std::move(call));
    co_return r.has_value();
}

QCoro::Task<bool> AccountProvider::passphraseLogin(QString accountNumber, QString language,
                                                   QString passphrase)
{
    auto call = [=](AccountService &s, DeviceIdentity id) {
        return s.passphraseLogin(accountNumber, std::move(id), language, passphrase);
    };
    const auto r = co_await signIn<Session>("passphrase_login", std::move(call));
    co_return r.has_value();
}

QCoro::Task<std::optional<PassphraseSignupResult>> AccountProvider::passphraseSignup(QString language,
                                                                                     QString referralCode)
{
    auto call = [=](AccountService &s, DeviceIdentity id) {
        return s.passphraseSignup(std::move(id), language, referralCode);
    };
    co_return co_await signIn<PassphraseSignupResult>("passphrase_signup", std::move(call));
}

QCoro::Task<bool> AccountProvider::oauthGoogleLogin(QString idToken, QString language, QString referralCode)
{
    auto call = [=](AccountService &s, DeviceIdentity id) {
        return s.oauthGoogle(std::move(id), idToken, language, referralCode);
    };
    const auto r = co_await signIn<Session>("oauth_google", std::move(call));
    co_return r.has_value();
}

QCoro::Task<bool> AccountProvider::adoptSession(Session session)
{
    QPointer<AccountProvider> self(this);
    bool whole = false;
    bool threw = false;
    try {
        auto finishing = finishSignIn(std::move(session));
        whole = co_await std::move(finishing);
    } catch (...) {
        threw = true;
        qDebug().noquote() << "[account] adopting the session failed:" << failureText(std::current_exception());
    }
    if (!self) co_return false;
    // A session taken away meanwhile belongs to whoever took it; one this step left half made goes.
    if (threw) dropUnfinishedSession();
    emit changed();
    co_return whole;
}

void AccountProvider::clearLoginError()
{
    if (!loginError_) return;
    loginError_.reset();
    emit changed();
}
