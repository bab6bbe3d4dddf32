// Account record, configuration and its event stream, policy, devices, sessions, login methods.
#include "dev_backend.h"

using nlohmann::ordered_json;

namespace {

// The JSON library takes std::string, and toStdString() gives it the UTF-8 it expects.
std::string s(const QString &text)
{
    return text.toStdString();
}

// Counts the ways to log in: a password and a passphrase without a provider make 2. The email
// address itself does not count, only its password. The routes that remove a method refuse at 1,
// so an account cannot lock itself out through them.
int authMethods(const DevAccount &a)
{
    return int(!a.password.isEmpty()) + int(!a.passphrase.isEmpty()) + int(!a.oauthProvider.isEmpty());
}

// The secrets themselves stay out; the client learns only whether they are set. A default-made
// ordered_json is null, so an absent provider or email is sent as null and not as an empty string.
ordered_json meJson(const DevAccount &a)
{
    ordered_json j = {
        {"account_id", s(a.id)},
        {"account_number", s(a.accountNumber)},
        {"has_passphrase", !a.passphrase.isEmpty()},
        {"has_password", !a.password.isEmpty()},
        {"oauth_provider", a.oauthProvider.isEmpty() ? ordered_json() : ordered_json(s(a.oauthProvider))},
        {"email", a.email.isEmpty() ? ordered_json() : ordered_json(s(a.email))},
        {"plan", s(a.plan)},
        {"email_verified", a.emailVerified},
        {"device_count", a.devices.size()},
        {"is_trial", a.isTrial}};
    if (a.isTrial && a.trialEndsAt) {
        j["trial_ends_at"] = s(DevState::iso(*a.trialEndsAt));
        // daysTo() counts midnights, not spans of 24 hours: from 23:00 to 01:00 the next day is 1.
        // A trial that is over would give a negative number, which is raised to 0.
        j["trial_days_left"] = std::max<qint64>(0, DevState::now().daysTo(*a.trialEndsAt));
    }
    return j;
}

} // namespace

// Every route here is added with true, and the handlers use call.account or call.session without a
// null check, so they rely on both being set before they run.
void addAccountRoutes(DevBackend &b)
{
    b.addRoute("GET", "/v1/me", true,
               [](DevCall &call) { return DevReply::json(200, meJson(*call.account)); });

    b.addRoute("GET", "/v1/me/config", true, [](DevCall &call) {
        QHash<QString, QString> location;
        for (const char *key :
             {"country", "city", "server_id", "entry_country", "entry_city", "entry_server_id"}) {
            const auto value = call.request.queryValue(QLatin1String(key));
            // An empty parameter is treated like a missing one.
            if (value && !value->isEmpty()) location.insert(QLatin1String(key), *value);
        }
        const QString etag = call.state.configEtag(*call.account, call.request.query);
        // Compares the whole header text, so a list of tags or "*" does not match. On a match the
        // configuration is not built at all, and the 304 repeats the tag.
        if (QString::fromUtf8(call.request.header("If-None-Match")) == etag)
            return DevReply{304, {{"ETag", etag.toUtf8()}}, {}, false};
        DevReply reply = DevReply::json(200, call.state.configFor(*call.account, location));
        reply.headers.append({"ETag", etag.toUtf8()});
        return reply;
    });

    // Answers on the exchange directly and keeps it open for later events. The head and first line
    // go out before the backend gets the exchange, so no event can come ahead of them. The held
    // reply stands in for a normal one, as the answer has already begun.
    b.addRoute("GET", "/v1/me/config/stream", true, [](DevCall &call) {
        call.exchange->beginStream(200,
                                   {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
        // In an event stream a line that starts with a colon is a comment: clients ignore it, but
        // it shows at once that the stream is alive.
        call.exchange->write(": connected\n\n");
        call.backend.holdStream(*call.session, call.exchange);
        return DevReply::held();
    });

    b.addRoute("GET", "/v1/me/policy", true,
               [](DevCall &call) { return DevReply::json(200, call.account->policy); });

    b.addRoute("PUT", "/v1/me/policy", true, [](DevCall &call) {
        const ordered_json body = call.body();
        const auto profile = body.find("override_profile");
        const auto disabled = body.find("disabled");
        const auto overlay = body.find("overlay");
        // All three fields are checked before anything changes, so a bad request leaves the old
        // policy whole. find() on a value that is not an object gives end(), so such a body ends
        // here too.
        if (profile == body.end() || !profile->is_string() || disabled == body.end() ||
            !disabled->is_boolean() || overlay == body.end() || !overlay->is_array())
            return DevReply::error(400, QStringLiteral("invalid_policy"));
        // Built anew from the three checked fields, so other keys in the body are dropped.
        call.account->policy = {
            {"override_profile", *profile}, {"disabled", *disabled}, {"overlay", *overlay}};
        // Both calls follow the assignment, so what they read from the account is the new policy.
        call.backend.notifyAccount(call.account->id, QStringLiteral("policy_changed"));
        call.backend.touchConfig(*call.account);
        return DevReply::json(200, call.account->policy);
    });

    b.addRoute("GET", "/v1/me/devices", true, [](DevCall &call) {
        // Starts as an explicit array, so that no devices give [] and not null.
        ordered_json list = ordered_json::array();
        for (const DevDevice &d : call.account->devices)
            list.push_back({{"id", s(d.id)},
                            {"name", s(d.name)},
                            {"created_at", s(DevState::iso(d.createdAt))},
                            {"last_seen", s(DevState::iso(d.lastSeen))}});
        return DevReply::json(200, {{"devices", list}});
    });

    b.addRoute("DELETE", "/v1/me/devices/{id}", true, [](DevCall &call) {
        const QString id = call.params.at(0);
        auto &devices = call.account->devices;
        const auto it =
            std::find_if(devices.begin(), devices.end(), [&](const DevDevice &d) { return d.id == id; });
        if (it == devices.end()) return DevReply::error(404, QStringLiteral("device_not_found"));
        // Copied first, because erase() makes the iterator invalid.
        const QString hardwareId = it->hardwareId;
        devices.erase(it);
        // The device's sessions end with it.
        const QString accountId = call.account->id;
        // Sessions are tied to a device by its hardware id, not by the id in the URL. Without the
        // test for an empty one, such a device would also end every session of the account that
        // has no device id. The caller's own session can be among those removed, so call.session
        // must not be used after this.
        call.state.sessions.removeIf([&](const DevSession &x) {
            return x.accountId == accountId && !hardwareId.isEmpty() && x.deviceId == hardwareId;
        });
        return DevReply::empty(204);
    });

    b.addRoute("GET", "/v1/me/sessions", true, [](DevCall &call) {
        ordered_json list = ordered_json::array();
        for (const DevSession &x : call.state.sessions) {
            // The list holds the sessions of all accounts, so the others are passed over.
            if (x.accountId != call.account->id) continue;
            list.push_back({{"id", s(x.id)},
                            {"device_label", s(x.deviceLabel)},
                            {"ip_address", s(x.ipAddress)},
                            {"user_agent", s(x.userAgent)},
                            {"created_at", s(DevState::iso(x.createdAt))},
                            {"last_used_at", s(DevState::iso(x.lastUsedAt))},
                            {"expires_at", s(DevState::iso(x.expiresAt))},
                            {"current", x.id == call.session->id}});
        }
        return DevReply::json(200, {{"sessions", list}});
    });

    b.addRoute("DELETE", "/v1/me/sessions/{id}", true, [](DevCall &call) {
        const QString id = call.params.at(0);
        const QString accountId = call.account->id;
        // Id and account must both match, so a session of someone else gives the same 404 as an
        // unknown id. The caller may end its own session this way, so call.session is not to be
        // touched afterwards.
        const auto removed = call.state.sessions.removeIf(
            [&](const DevSession &x) { return x.id == id && x.accountId == accountId; });
        return removed ? DevReply::empty(204) : DevReply::error(404, QStringLiteral("session_not_found"));
    });

    // Sets or replaces address and password together. The address is trimmed but the password is
    // not, as blanks may belong to it; 7 characters are refused, 8 pass.
    b.addRoute("POST", "/v1/me/auth/email", true, [](DevCall &call) {
        const QString email = call.bodyText("email").trimmed();
        const QString password = call.bodyText("password");
        if (!email.contains(QLatin1Char('@')) || password.size() < 8)
            return DevReply::error(400, QStringLiteral("invalid_input"));
        // Finding the caller's own account is fine, which lets a user keep the address and change
        // only the password.
        if (DevAccount *other = call.state.accountByEmail(email); other && other != call.account)
            return DevReply::error(409, QStringLiteral("email_taken"));
        call.account->email = email;
        call.account->password = password;
        call.account->emailVerified = false;
        return DevReply::json(200, meJson(*call.account));
    });

    b.addRoute("DELETE", "/v1/me/auth/email", true, [](DevCall &call) {
        if (call.account->password.isEmpty()) return DevReply::error(404, QStringLiteral("no_email"));
        // The password is known to be set here, so the count is at least 1. With nothing else it
        // is exactly 1 and the answer is 409; with a passphrase as well it is 2 and the removal
        // goes ahead.
        if (authMethods(*call.account) <= 1) return DevReply::error(409, QStringLiteral("last_auth_method"));
        call.account->email.clear();
        call.account->password.clear();
        call.account->emailVerified = false;
        return DevReply::empty(204);
    });

    // Replaces an existing passphrase without asking, so the old one is lost. The reply carries
    // the new one in clear, while the account record tells only that there is one.
    b.addRoute("POST", "/v1/me/auth/passphrase", true, [](DevCall &call) {
        call.account->passphrase = DevState::generatePassphrase();
        return DevReply::json(200, {{"passphrase", s(call.account->passphrase)},
                                    {"account_number", s(call.account->accountNumber)}});
    });

    // Checks in the same order as for email: 404 when there is nothing to remove, then 409 when it
    // is the last way in.
    b.addRoute("DELETE", "/v1/me/auth/passphrase", true, [](DevCall &call) {
        if (call.account->passphrase.isEmpty()) return DevReply::error(404, QStringLiteral("no_passphrase"));
        if (authMethods(*call.account) <= 1) return DevReply::error(409, QStringLiteral("last_auth_method"));
        call.account->passphrase.clear();
        return DevReply::empty(204);
    });
}
