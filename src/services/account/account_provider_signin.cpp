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

    // A cached configuration that cannot be dropped reaches the caller, after busy is cleared.
    try {
        co_await finishSignIn(sessionOf(*result));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return std::nullopt;
    busy_ = false;
    emit changed();
    if (failure) {
        // A new passphrase account shows its credentials once: they reach the screen whatever failed after.
        if constexpr (!std::is_same_v<Result, PassphraseSignupResult>)
            std::rethrow_exception(failure);
        qDebug().noquote() << "[account]" << label << "failed after the account was made:" << failureText(failure);
    }
    co_return result;
}

QCoro::Task<> AccountProvider::finishSignIn(Session session)
{
    QPointer<AccountProvider> self(this);
    // A new session: whatever the previous one still has on the wire is dropped.
    ++epoch_;
    refreshInFlight_.reset();
    session_ = session;
    co_await tryStoreSession(std::move(session));
    if (!self) co_return;
    co_await resetConfigCache();
    if (!self) co_return;
    co_await refreshMe();
    if (!self) co_return;
    co_await refreshConfig();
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
    co_await finishSignIn(std::move(session));
    if (self) emit changed();
    co_return true;
}

void AccountProvider::clearLoginError()
{
    if (!loginError_) return;
    loginError_.reset();
    emit changed();
}
