// Account, billing and data endpoints of AccountService.
#include "account_service.h"

#include "services/http/backend_error.h"
#include "services/http/json_reader.h"
#include "services/http/url_codec.h"

#include "platform/timings.h"
#include "platform/worker_pool.h"

#include <algorithm>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// A separate copy from the one in account_service.cpp, because names in an unnamed namespace are
// visible only within their own source file.
QByteArray encode(const ordered_json &body)
{
    return QByteArray::fromStdString(body.dump());
}

// The items of `key`, each of which must be an object, read by Record::fromJson.
template <typename Record> QList<Record> readList(const json &reply, const char *key)
{
    // Items keep the order of the reply. An exception from one item leaves the function, so the
    // caller gets the complete list or none of it.
    QList<Record> out;
    for (const json &item : jsonread::array(reply, key))
        out.append(Record::fromJson(jsonread::itemObject(item, key)));
    return out;
}

// An id as one path segment. "", "." and ".." would address the collection or its parent instead.
QString idSegment(const QString &id, const char *what)
{
    // Only these exact values are refused; "..." or ".a" goes on to be encoded. The callers run
    // this while building the address, so a refused id means no request is sent. `what` only names
    // the kind in the message, as in "unusable device id".
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw InvalidRequestError(QStringLiteral("unusable %1 id").arg(QLatin1String(what)));
    return urlcodec::segment(id);
}

// The configuration and the locations can be large: a GET with their own size and time limits.
HttpRequest largeGet(QUrl url, HttpHeaders headers = {})
{
    // The last two members start empty; the limits are then set by name. They are read from
    // current() at each call, so a changed setting applies to the next request.
    HttpRequest request{"GET", std::move(url), std::move(headers), {}, {}};
    request.bodyLimit = ReplyLimits::current().largeReplyBytes;
    request.timeLimit = Timings::current().largeRequestTimeout;
    return request;
}

} // namespace

QCoro::Task<MeResponse> AccountService::getMe(QString token)
{
    auto client = client_;
    const auto r = co_await client->get(url("/v1/me"), authHeaders(token));
    // No status has its own code here: an expired token's 401 comes out as an ApiException
    // carrying 401, which lets the account state tell it from other failures.
    ensureOk(r);
    co_return MeResponse::fromJson(decodeObject(r));
}

QCoro::Task<ClientConfigBlob> AccountService::getConfig(QString token, LocationSelection location,
                                                        std::optional<QString> etag)
{
    auto client = client_;
    HttpHeaders headers = authHeaders(token);
    // Without a known etag the header is left out and the request is unconditional.
    if (etag) headers.append({QByteArray("If-None-Match"), etag->toUtf8()});
    // Pointers avoid copying the optionals. They point into `location`, which lives in the
    // coroutine's frame.
    const std::pair<const char *, const std::optional<QString> *> keys[] = {
        {"country", &location.country},      {"city", &location.city},
        {"server_id", &location.server},     {"entry_country", &location.entryCountry},
        {"entry_city", &location.entryCity}, {"entry_server_id", &location.entryServer}};
    QStringList query;
    for (const auto &[key, value] : keys) {
        // Unset and empty both mean no preference and are left out. Country "de", city "" and
        // server "7" give country=de&server_id=7; with nothing set the query is empty and url()
        // adds no "?".
        if (*value && !(*value)->isEmpty())
            query.append(QLatin1String(key) + QLatin1Char('=') + urlcodec::queryValue(**value));
    }
    auto fetching = client->fetch(largeGet(url("/v1/me/config", query.join(QLatin1Char('&'))), headers));
    const auto r = co_await std::move(fetching);
    // Must come before ensureOk(), which rejects 304. A missing config tells the caller that its
    // stored copy still holds, and its own etag is handed back with it.
    if (r.status == 304) co_return ClientConfigBlob{std::nullopt, etag};
    ensureOk(r);
    ClientConfigBlob blob;
    // Up to 16 MiB: read off the UI thread, so the window keeps drawing.
    auto decoding = runOnWorker([r] { return decodeOrderedObject(r); });
    // The lambda holds its own copy of the reply, so the worker does not read from this
    // coroutine's frame. Key order is kept by decodeOrderedObject().
    blob.config = co_await std::move(decoding);
    // A reply without the header leaves the etag unset, so that a caller passing it back makes an
    // unconditional request next time.
    if (hasHeader(r.headers, "etag")) blob.etag = QString::fromLatin1(r.header("etag"));
    co_return blob;
}

std::unique_ptr<ConfigEventStream> AccountService::streamConfigEvents(const QString &token) const
{
    // An ordinary function, not a coroutine, so taking the token by reference is enough: it is
    // used up before the return. The stream is given the shared client pointer, and the caller
    // owns the stream.
    HttpRequest request{"GET", url("/v1/me/config/stream"), authHeaders(token), {}, {}};
    request.headers.append({QByteArray("Accept"), QByteArray("text/event-stream")});
    request.headers.append({QByteArray("Cache-Control"), QByteArray("no-cache")});
    return std::make_unique<ConfigEventStream>(client_, std::move(request));
}

QCoro::Task<std::optional<SubscriptionInfo>> AccountService::getSubscription(QString token)
{
    auto client = client_;
    const auto r = co_await client->get(url("/v1/me/billing/subscription"), authHeaders(token));
    ensureOk(r);
    // A named local, because `it` and the loop below refer into it.
    const json reply = decodeObject(r);
    const auto it = reply.find("subscriptions");
    // Gentler than readList(): a missing or wrongly typed list means no subscription, and items
    // that aren't objects are skipped. HTTP errors have already thrown, so nullopt does not hide a
    // failed request.
    if (it == reply.end() || !it->is_array()) co_return std::nullopt;
    QList<SubscriptionInfo> subscriptions;
    for (const json &item : *it) {
        if (item.is_object()) subscriptions.append(SubscriptionInfo::fromJson(item));
    }
    if (subscriptions.isEmpty()) co_return std::nullopt;
    // Lowest rank first, then the greater startAt; full ties keep the server's order because the
    // sort is stable. With A (rank 1, start 30), B (rank 0, start 10) and C (rank 0, start 20) the
    // order is C, B, A, and C is returned.
    std::stable_sort(subscriptions.begin(), subscriptions.end(), [](const auto &a, const auto &b) {
        const int ra = SubscriptionInfo::rankOf(a.status), rb = SubscriptionInfo::rankOf(b.status);
        return ra != rb ? ra < rb : a.startAt > b.startAt;
    });
    co_return subscriptions.first();
}

QCoro::Task<QList<PaymentRecord>> AccountService::listPayments(QString token)
{
    auto client = client_;
    const auto r = co_await client->get(url("/v1/me/billing/payments"), authHeaders(token));
    ensureOk(r);
    co_return readList<PaymentRecord>(decodeObject(r), "payments");
}

QCoro::Task<QList<TunnelDevice>> AccountService::listDevices(QString token)
{
    auto client = client_;
    const auto r = co_await client->get(url("/v1/me/devices"), authHeaders(token));
    ensureOk(r);
    co_return readList<TunnelDevice>(decodeObject(r), "devices");
}

QCoro::Task<> AccountService::deleteDevice(QString token, QString deviceId)
{
    auto client = client_;
    // The reply body is not read: any 2xx counts as deleted, including a 204 with no content.
    const auto r =
        co_await client->del(url("/v1/me/devices/" + idSegment(deviceId, "device")), authHeaders(token));
    ensureOk(r);
}

QCoro::Task<QList<DeviceSession>> AccountService::listSessions(QString token)
{
    auto client = client_;
    const auto r = co_await client->get(url("/v1/me/sessions"), authHeaders(token));
    ensureOk(r);
    co_return readList<DeviceSession>(decodeObject(r), "sessions");
}

QCoro::Task<> AccountService::revokeSession(QString token, QString sessionId)
{
    auto client = client_;
    const auto r =
        co_await client->del(url("/v1/me/sessions/" + idSegment(sessionId, "session")), authHeaders(token));
    ensureOk(r);
}

QCoro::Task<UsageReport> AccountService::getUsage(QString token, QString period)
{
    auto client = client_;
    // The period is encoded but not checked here, so an unknown one is for the server to refuse
    // and would arrive as an ApiException.
    const auto r = co_await client->get(url("/v1/me/usage", "period=" + urlcodec::queryValue(period)),
                                        authHeaders(token));
    ensureOk(r);
    co_return UsageReport::fromJson(decodeObject(r));
}

QCoro::Task<QList<UsageByNode>> AccountService::getUsageByNode(QString token, QString period)
{
    auto client = client_;
    const auto r = co_await client->get(url("/v1/me/usage/by-node", "period=" + urlcodec::queryValue(period)),
                                        authHeaders(token));
    ensureOk(r);
    // Unlike getUsage(), which reads the whole object as one record, this takes the list under
    // "rows".
    co_return readList<UsageByNode>(decodeObject(r), "rows");
}

QCoro::Task<ReferralsInfo> AccountService::getReferrals(QString token)
{
    auto client = client_;
    const auto r = co_await client->get(url("/v1/me/referrals"), authHeaders(token));
    ensureOk(r);
    co_return ReferralsInfo::fromJson(decodeObject(r));
}

QCoro::Task<ReferralPreview> AccountService::previewReferral(QString code)
{
    auto client = client_;
    // Sent without a token, so it can be used before sign-in. The code is part of the path and
    // therefore goes through idSegment(), which throws for an empty one before anything is sent.
    const auto r = co_await client->get(url("/v1/referrals/preview/" + idSegment(code, "referral")));
    ensureOk(r);
    co_return ReferralPreview::fromJson(decodeObject(r));
}

QCoro::Task<> AccountService::redeemReferral(QString token, QString code)
{
    auto client = client_;
    ordered_json body;
    // In a JSON body the code needs no path check, so an empty one is sent and left to the server.
    body["code"] = code.toStdString();
    const auto r = co_await client->post(url("/v1/me/referral"), authHeaders(token), encode(body));
    // There is no default: statuses not listed, 2xx among them, go on to ensureOk().
    switch (r.status) {
    case 400:
        throw ApiException(QStringLiteral("referral_invalid"), 400);
    case 404:
        throw ApiException(QStringLiteral("referral_not_found"), 404);
    case 409:
        // The only case that reads the body, since a conflict can have several causes. Without a
        // usable "code" the result is "referral_conflict".
        throw ApiException(errorCodeOf(r), 409);
    case 503:
        throw ApiException(QStringLiteral("referral_unavailable"), 503);
    }
    ensureOk(r);
}

QCoro::Task<PromoRedemption> AccountService::redeemPromo(QString token, QString code)
{
    auto client = client_;
    ordered_json body;
    body["code"] = code.toStdString();
    const auto r = co_await client->post(url("/v1/me/promo/redeem"), authHeaders(token), encode(body));
    switch (r.status) {
    case 400:
        throw ApiException(QStringLiteral("promo_invalid"), 400);
    case 404:
        throw ApiException(QStringLiteral("promo_not_found"), 404);
    case 409:
        // A fixed code, unlike the 409 of redeemReferral(): the body is not consulted.
        throw ApiException(QStringLiteral("promo_already_used"), 409);
    case 410:
        throw ApiException(QStringLiteral("promo_unavailable"), 410);
    }
    ensureOk(r);
    co_return PromoRedemption::fromJson(decodeObject(r));
}

QCoro::Task<> AccountService::attachEmail(QString token, QString email, QString password)
{
    auto client = client_;
    ordered_json body;
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    const auto r = co_await client->post(url("/v1/me/auth/email"), authHeaders(token), encode(body));
    // Same code as in registerAccount(), but as an ApiException, so a handler for AuthException
    // alone will not see it.
    if (r.status == 409) throw ApiException(QStringLiteral("email_taken"), 409);
    ensureOk(r);
}

QCoro::Task<> AccountService::detachEmail(QString token)
{
    auto client = client_;
    const auto r = co_await client->del(url("/v1/me/auth/email"), authHeaders(token));
    // A 409 here becomes the code for the last way to sign in; detachPassphrase() uses the same
    // one, so callers can handle both alike.
    if (r.status == 409) throw ApiException(QStringLiteral("last_auth_method"), 409);
    ensureOk(r);
}

QCoro::Task<QString> AccountService::attachPassphrase(QString token)
{
    auto client = client_;
    ordered_json body;
    body["passphrase"] = "";
    const auto r = co_await client->post(url("/v1/me/auth/passphrase"), authHeaders(token), encode(body));
    ensureOk(r);
    // The passphrase is taken from the reply and not kept by the service, so the caller must use
    // the returned value.
    co_return jsonread::text(decodeObject(r), "passphrase");
}

QCoro::Task<> AccountService::detachPassphrase(QString token)
{
    auto client = client_;
    const auto r = co_await client->del(url("/v1/me/auth/passphrase"), authHeaders(token));
    if (r.status == 409) throw ApiException(QStringLiteral("last_auth_method"), 409);
    ensureOk(r);
}

QCoro::Task<nlohmann::ordered_json> AccountService::getPolicy(QString token)
{
    auto client = client_;
    const auto r = co_await client->get(url("/v1/me/policy"), authHeaders(token));
    ensureOk(r);
    // Keeps the key order of the reply, which plain json would replace with sorted keys.
    co_return decodeOrderedObject(r);
}

QCoro::Task<> AccountService::updatePolicy(QString token, QString overrideProfile, bool disabled,
                                           nlohmann::ordered_json overlay)
{
    auto client = client_;
    ordered_json body;
    // All three fields are sent each time, even when the profile is empty or the overlay is null;
    // none is left out to mean "unchanged".
    body["override_profile"] = overrideProfile.toStdString();
    body["disabled"] = disabled;
    // Nested as a JSON value, not as text, with its own key order intact.
    body["overlay"] = overlay;
    const auto r = co_await client->put(url("/v1/me/policy"), authHeaders(token), encode(body));
    ensureOk(r);
}

QCoro::Task<QList<LocationCountry>> AccountService::getLocations()
{
    auto client = client_;
    // Needs no token. It goes through fetch() because largeGet() sets limits on the request
    // itself.
    auto fetching = client->fetch(largeGet(url("/v1/locations")));
    const auto r = co_await std::move(fetching);
    ensureOk(r);
    co_return readList<LocationCountry>(decodeObject(r), "countries");
}
