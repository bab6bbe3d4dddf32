// Sign-in and session endpoints.
#include "dev_backend.h"

using nlohmann::ordered_json;

namespace {

// Sign-in, refresh and QR polling all build their reply here, so a client can read the same four
// fields from each. The strings are copies, so the JSON does not depend on the session afterwards.
// Callers pass the lifetime in seconds.
ordered_json sessionJson(const DevSession &s, int lifetime)
{
    return {{"access_token", s.accessToken.toStdString()},
            {"refresh_token", s.refreshToken.toStdString()},
            {"token_type", "Bearer"},
            {"expires_in", lifetime}};
}

// Registers the device and opens a session, or answers 403 when the account has no room.
DevReply signIn(DevCall &call, DevAccount &account, ordered_json extra = ordered_json::object())
{
    // The model is preferred as the device name and the label is the fallback, while the session
    // further down takes the label in either case. Registration comes first, so a refused device
    // never gets a session.
    const QString deviceId = call.bodyText("device_id");
    const QString label = call.bodyText("device_label");
    const QString model = call.bodyText("device_model");
    if (!call.state.registerDevice(account, deviceId, model.isEmpty() ? label : model))
        return DevReply::error(403, QStringLiteral("device_limit_reached"));
    const DevSession &s = call.state.issueSession(account, label, deviceId, call.request.peer,
                                                  QString::fromUtf8(call.request.header("User-Agent")));
    // Extra fields are written after the session fields, so an extra key with the same name would
    // replace a token field. Passphrase sign-up uses this to add its credentials.
    ordered_json reply = sessionJson(s, call.state.accessTokenLifetimeSeconds);
    for (const auto &[key, value] : extra.items())
        reply[key] = value;
    return DevReply::json(200, reply);
}

// An unknown code or the account's own code is ignored without an error, so a bad referral never
// blocks a sign-up. The /v1/me/referral route reports these cases instead.
void applyReferral(DevState &state, DevAccount &account, const QString &code)
{
    if (DevAccount *referrer = state.accountByReferralCode(code); referrer && referrer->id != account.id)
        account.referredBy = referrer->id;
}

} // namespace

// The handlers here find or create their account themselves, except for those registered with
// true. Of these, QR approval reads call.account without a null check, so it must keep that flag.
void addAuthRoutes(DevBackend &b)
{
    b.addRoute("POST", "/v1/auth/login", false, [](DevCall &call) {
        DevAccount *account = call.state.accountByEmail(call.bodyText("email"));
        // Accounts created through the passphrase or Google routes have no password. The isEmpty
        // test stops an empty password in the request from matching them. An unknown address and a
        // wrong password get the same answer.
        if (!account || account->password.isEmpty() || account->password != call.bodyText("password"))
            return DevReply::error(401, QStringLiteral("invalid_credentials"));
        return signIn(call, *account);
    });

    b.addRoute("POST", "/v1/auth/register", false, [](DevCall &call) {
        const QString email = call.bodyText("email").trimmed();
        const QString password = call.bodyText("password");
        if (!email.contains(QLatin1Char('@')))
            return DevReply::json(400, {{"error", "invalid e-mail address"}});
        if (password.size() < 8)
            return DevReply::json(400, {{"error", "password must have at least 8 characters"}});
        // The input checks and this duplicate test run before createAccount, so a request they
        // refuse leaves no half-filled account behind.
        if (call.state.accountByEmail(email)) return DevReply::error(409, QStringLiteral("email_taken"));
        DevAccount &account = call.state.createAccount();
        account.email = email;
        account.password = password;
        account.isTrial = true;
        account.trialEndsAt = DevState::now().addDays(7);
        applyReferral(call.state, account, call.bodyText("referral_code"));
        return signIn(call, account);
    });

    b.addRoute("POST", "/v1/auth/passphrase/login", false, [](DevCall &call) {
        DevAccount *account = call.state.accountByNumber(call.bodyText("account_number"));
        // Accounts registered by e-mail or Google have no passphrase, so an empty one must not
        // count as a match here either.
        if (!account || account->passphrase.isEmpty() || account->passphrase != call.bodyText("passphrase"))
            return DevReply::error(401, QStringLiteral("invalid_credentials"));
        return signIn(call, *account);
    });

    b.addRoute("POST", "/v1/auth/passphrase/signup", false, [](DevCall &call) {
        DevAccount &account = call.state.createAccount();
        // The client does not choose the passphrase. It learns it, together with the account
        // number, from the extra fields of this reply and needs both for the passphrase login.
        account.passphrase = DevState::generatePassphrase();
        account.isTrial = true;
        account.trialEndsAt = DevState::now().addDays(7);
        applyReferral(call.state, account, call.bodyText("referral_code"));
        return signIn(call, account,
                      {{"account_number", account.accountNumber.toStdString()},
                       {"passphrase", account.passphrase.toStdString()}});
    });

    b.addRoute("POST", "/v1/auth/oauth/google", false, [](DevCall &call) {
        // Development tokens name the e-mail address: "dev-google:<e-mail>".
        const QString token = call.bodyText("id_token");
        if (!token.startsWith(QLatin1String("dev-google:")) || !token.contains(QLatin1Char('@')))
            return DevReply::error(401, QStringLiteral("invalid_credentials"));
        const QString email = token.mid(11);
        DevAccount *account = call.state.accountByEmail(email);
        // An account that already has this address is signed in unchanged, whichever route created
        // it. The trial, provider and referral are set for new accounts only.
        if (!account) {
            account = &call.state.createAccount();
            account->email = email;
            account->emailVerified = true;
            account->oauthProvider = QStringLiteral("google");
            account->isTrial = true;
            account->trialEndsAt = DevState::now().addDays(7);
            applyReferral(call.state, *account, call.bodyText("referral_code"));
        }
        return signIn(call, *account);
    });

    b.addRoute("POST", "/v1/auth/refresh", false, [](DevCall &call) {
        // A null result means the token was not accepted. Otherwise the reply is built from the
        // session that rotate returns, so the client should take both tokens from it.
        DevSession *s = call.state.rotate(call.bodyText("refresh_token"));
        if (!s) return DevReply::error(401, QStringLiteral("refresh_rejected"));
        return DevReply::json(200, sessionJson(*s, call.state.accessTokenLifetimeSeconds));
    });

    b.addRoute("POST", "/v1/auth/logout", false, [](DevCall &call) {
        // The answer is 204 whatever the revocation does, so a client can finish its logout with a
        // token that is no longer known.
        call.state.revokeByRefreshToken(call.bodyText("refresh_token"));
        return DevReply::empty(204);
    });

    // QR sign-in takes three calls: start stores an entry under its nonce, approve writes an
    // account id into it, and poll turns that id into a session.
    b.addRoute("POST", "/v1/auth/qr/start", false, [](DevCall &call) {
        DevQrLogin qr;
        qr.nonce = DevState::randomToken("qr_", 18);
        qr.expiresAt = DevState::now().addSecs(call.state.qrLifetimeSeconds);
        call.state.qrLogins.insert(qr.nonce, qr);
        return DevReply::json(200, {{"nonce", qr.nonce.toStdString()},
                                    {"expires_at", qr.expiresAt.toSecsSinceEpoch()},
                                    {"ttl_seconds", call.state.qrLifetimeSeconds}});
    });

    b.addRoute("GET", "/v1/auth/qr/poll", false, [](DevCall &call) {
        auto it =
            call.state.qrLogins.find(call.request.queryValue(QStringLiteral("nonce")).value_or(QString()));
        // The order of the tests decides the answer: a used or expired entry gives 410 even if it
        // was approved, then rejection gives 401, and an entry without an approver gives 202 so
        // the client keeps polling. An entry counts as expired at the exact second of expiresAt.
        if (it == call.state.qrLogins.end() || it->consumed || it->expiresAt <= DevState::now())
            return DevReply::error(410, QStringLiteral("qr_expired"));
        if (it->rejected) return DevReply::error(401, QStringLiteral("qr_rejected"));
        if (it->approvedAccountId.isEmpty()) return DevReply::json(202, {{"status", "pending"}});
        DevAccount *account = call.state.accountById(it->approvedAccountId);
        // Set before the session is issued, so one approval yields at most one session and later
        // polls get 410. The account is looked up by id and may be gone since the approval.
        it->consumed = true;
        if (!account) return DevReply::error(410, QStringLiteral("qr_expired"));
        const DevSession &s =
            call.state.issueSession(*account, QStringLiteral("Windows (QR)"), {}, call.request.peer,
                                    QString::fromUtf8(call.request.header("User-Agent")));
        return DevReply::json(200, sessionJson(s, call.state.accessTokenLifetimeSeconds));
    });

    b.addRoute("POST", "/v1/auth/qr/approve", true, [](DevCall &call) {
        auto it = call.state.qrLogins.find(call.bodyText("nonce"));
        if (it == call.state.qrLogins.end() || it->expiresAt <= DevState::now())
            return DevReply::error(410, QStringLiteral("qr_nonce_expired"));
        // The first approval wins. A second one gets 409, even from the same account.
        if (!it->approvedAccountId.isEmpty() || it->consumed)
            return DevReply::error(409, QStringLiteral("qr_nonce_used"));
        // Only the id is recorded here. The session is opened by the next poll, with the peer and
        // user agent of the polling client.
        it->approvedAccountId = call.account->id;
        return DevReply::empty(204);
    });

    b.addRoute("POST", "/v1/auth/web-handoff", true, [](DevCall &call) {
        QString returnTo = call.bodyText("return_to");
        // Only a path starting with a slash is kept. "/app/billing" leads to that page on this
        // origin, while "billing" or an empty value leads to /app.
        if (!returnTo.startsWith(QLatin1Char('/'))) returnTo = QStringLiteral("/app");
        const QString url =
            call.backend.origin() + returnTo + QStringLiteral("?handoff=") + DevState::randomToken("wh_", 12);
        return DevReply::json(200, {{"handoff_url", url.toStdString()}, {"ttl_seconds", 60}});
    });
}
