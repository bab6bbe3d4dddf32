/*
 * Sends the sign-in, session, QR login and web hand-off requests of the account API and turns
 * replies into records or exceptions. A typical call builds a JSON body, sends it through the
 * shared HTTP client and picks out the statuses that have their own error code. ensureOk() then
 * rejects what is left outside 2xx, so those status checks must come before it. The body of a good
 * reply goes through bodyText() and a JSON decoder to the fromJson() of a record. The object holds
 * just the base address and the client, so no call relies on an earlier one.
 */
#include "account_service.h"

#include "platform/timings.h"

#include "services/http/backend_error.h"
#include "services/http/failover_http_client.h"
#include "services/http/url_codec.h"
#include "services/http/user_agent_client.h"
#include "util/bounded_json.h"

#include <build_config.h>

#include <QRegularExpression>
#include <QStringDecoder>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Keys go out in the order they were assigned, because ordered_json keeps insertion order.
QByteArray encode(const ordered_json &body)
{
    return QByteArray::fromStdString(body.dump());
}

std::string str(const QString &text)
{
    return text.toStdString();
}

// Works on its own copy of the body. An identity field replaces a body field of the same name in
// place; new names are appended after the existing ones.
ordered_json withIdentity(ordered_json body, const DeviceIdentity &identity)
{
    // Must be a named local: items() only refers to the object, and a temporary inside the loop
    // header could be gone before the first pass.
    const ordered_json fields = identity.toJson();
    for (const auto &[key, value] : fields.items())
        body[key] = value;
    return body;
}

// The reply text for an error message; never fails.
QString lossyText(const HttpResponse &response)
{
    // A body that breaks its declared charset, such as a stray 0xFF under charset=utf-8, is read
    // again as UTF-8 with replacement characters, so the HTTP error is reported instead of a
    // FormatError.
    try {
        return AccountService::bodyText(response);
    } catch (const FormatError &) {
        return QString::fromUtf8(response.body);
    }
}

} // namespace

// baseUrl_ is declared before client_ and so is initialised first. buildClient() has to read the
// member, since the parameter has already been moved from.
AccountService::AccountService(QString baseUrl, const QStringList &fronts)
    : baseUrl_(std::move(baseUrl)),
      client_(buildClient(std::make_shared<UserAgentClient>(), baseUrl_, fronts))
{}

AccountService::AccountService(QString baseUrl, std::shared_ptr<HttpClient> client)
    : baseUrl_(std::move(baseUrl)), client_(std::move(client))
{}

QStringList AccountService::splitFronts(const QString &setting)
{
    // "a, b;a" gives the pieces "a", " b" and "a"; dedupe() does the tidying.
    return FailoverHttpClient::dedupe(setting.split(QRegularExpression(QStringLiteral("[,;]"))));
}

QStringList AccountService::builtFronts()
{
    return splitFronts(QString::fromUtf8(build::serverFronts));
}

std::shared_ptr<HttpClient> AccountService::buildClient(std::shared_ptr<UserAgentClient> inner,
                                                        const QString &baseUrl, const QStringList &fronts)
{
    // Blank entries are dropped here too, because the list may come straight from a constructor
    // argument and not through splitFronts(). The trimming only serves the test: entries are kept
    // as they were given.
    QStringList kept;
    for (const QString &front : fronts) {
        if (!front.trimmed().isEmpty()) kept.append(front);
    }
    // With no usable front, for example {"", " "}, the inner client is returned itself and
    // requests have no failover layer around them.
    if (kept.isEmpty()) return inner;
    return std::make_shared<FailoverHttpClient>(kept, std::move(inner), baseUrl);
}

QUrl AccountService::url(const QString &path, const QString &query) const
{
    // The parts are joined as they are: the path must bring its leading slash, and the query must
    // already be encoded. An empty query adds no "?".
    return QUrl(baseUrl_ + path + (query.isEmpty() ? QString() : QLatin1Char('?') + query));
}

HttpHeaders AccountService::jsonHeaders()
{
    return {{"Content-Type", "application/json"}};
}

HttpHeaders AccountService::authHeaders(const QString &token)
{
    return {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
}

// Picks the charset from Content-Type, then decodes strictly where that charset is known. For
// `text/html; charset="UTF-8"` the parameter is trimmed, the 8 characters of "charset=" are cut
// off, and the quotes and upper case are removed, leaving utf-8. If the parameter is repeated, the
// last one counts.
QString AccountService::bodyText(const HttpResponse &response)
{
    const QByteArray contentType = response.header("Content-Type");
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts.at(i).trimmed();
        if (param.toLower().startsWith("charset="))
            charset = param.mid(8).trimmed().replace('"', "").toLower();
    }
    // Only the exact type application/json gets this default. A type such as
    // application/problem+json without a charset ends at the Latin-1 fallback.
    if (charset.isEmpty() && mediaType == "application/json") charset = "utf-8";
    if (charset == "us-ascii" || charset == "ascii") {
        for (const char c : response.body) {
            // The cast matters where char is signed: 0xE9 would be negative there and pass as less
            // than 0x7F.
            if (static_cast<unsigned char>(c) > 0x7F)
                throw FormatError(QStringLiteral("reply is not valid us-ascii"));
        }
        return QString::fromLatin1(response.body);
    }
    if (!charset.isEmpty()) {
        // Stateless makes a sequence cut off at the end of the body count as an error, instead of
        // being held back for a next call.
        QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
        if (decoder.isValid()) {
            // decode() returns a lazy object, and converting it to QString does the work. With
            // auto here, hasError() would be asked before anything was decoded.
            QString text = decoder.decode(response.body);
            if (decoder.hasError())
                throw FormatError(QStringLiteral("reply is not valid %1").arg(QString::fromLatin1(charset)));
            return text;
        }
    }
    // Reached with no charset or one Qt has no decoder for. Latin-1 maps each byte to one
    // character, so this cannot fail.
    return QString::fromLatin1(response.body);
}

json AccountService::decodeJson(const HttpResponse &response)
{
    // Outside the try, as bodyText() already reports its own FormatError. The try turns the JSON
    // library's exceptions into the same kind, so callers needn't know that library.
    const QString text = bodyText(response);
    try {
        return boundedjson::parse(text.toStdString());
    } catch (const json::exception &) {
        throw FormatError(QStringLiteral("reply is not valid JSON"));
    }
}

json AccountService::decodeObject(const HttpResponse &response)
{
    json value = decodeJson(response);
    // Valid JSON of the wrong shape, such as [] or null, is a TypeError; text that does not parse
    // has already left as a FormatError.
    if (!value.is_object()) throw TypeError(QStringLiteral("reply is not a JSON object"));
    return value;
}

ordered_json AccountService::decodeOrderedObject(const HttpResponse &response)
{
    // Parses the text afresh instead of converting the result of decodeJson(): plain json sorts
    // its keys, so the order of the reply would be lost by then.
    const QString text = bodyText(response);
    ordered_json value;
    try {
        value = boundedjson::parse<ordered_json>(text.toStdString());
    } catch (const ordered_json::exception &) {
        throw FormatError(QStringLiteral("reply is not valid JSON"));
    }
    if (!value.is_object()) throw TypeError(QStringLiteral("reply is not a JSON object"));
    return value;
}

void AccountService::ensureOk(const HttpResponse &response)
{
    if (response.status >= 200 && response.status <= 299) return;
    // The body is filled in last, so a "%1" inside it stays plain text and is not replaced by the
    // status. Redirects and 304 count as failures too, so a caller that expects one must test for
    // it first.
    throw ApiException(QStringLiteral("HTTP %1: %2").arg(response.status).arg(lossyText(response)),
                       response.status);
}

// Used while an error is being reported, so a bad body must not raise another one. {"code": " used
// "} gives "used"; {"code": 7}, a blank code, an array or broken JSON gives the fallback.
QString AccountService::errorCodeOf(const HttpResponse &response)
{
    try {
        const json value = decodeJson(response);
        if (value.is_object()) {
            const auto it = value.find("code");
            if (it != value.end() && it->is_string()) {
                const QString code = QString::fromStdString(it->get<std::string>()).trimmed();
                if (!code.isEmpty()) return code;
            }
        }
    } catch (const BackendError &) {
    }
    return QStringLiteral("referral_conflict");
}

// Parameters of the coroutines are taken by value, because a reference could dangle once the call
// is suspended.
QCoro::Task<Session> AccountService::login(DeviceIdentity identity, QString email, QString language,
                                           QString password)
{
    // The local copy keeps the HTTP client alive while the request is under way, even if the
    // service is destroyed. After the co_await only static helpers are used, so the object is not
    // touched again. The other coroutines begin the same way.
    auto client = client_;
    ordered_json body;
    body["email"] = str(email);
    body["password"] = str(password);
    body["device_label"] = kDeviceLabel;
    body["language"] = str(language);
    const auto r =
        co_await client->post(url("/v1/auth/login"), jsonHeaders(), encode(withIdentity(body, identity)));
    // These two become AuthException with a code the caller can act on; ensureOk() would make them
    // a plain ApiException.
    if (r.status == 401) throw AuthException(QStringLiteral("invalid_credentials"), 401);
    if (r.status == 403) throw AuthException(QStringLiteral("device_limit_reached"), 403);
    ensureOk(r);
    co_return Session::fromJson(decodeObject(r));
}

QCoro::Task<Session> AccountService::registerAccount(DeviceIdentity identity, QString email, QString language,
                                                     QString password, QString referralCode)
{
    auto client = client_;
    ordered_json body;
    body["email"] = str(email);
    body["password"] = str(password);
    body["device_label"] = kDeviceLabel;
    body["language"] = str(language);
    body["referral_code"] = str(referralCode);
    const auto r =
        co_await client->post(url("/v1/auth/register"), jsonHeaders(), encode(withIdentity(body, identity)));
    if (r.status == 409) throw AuthException(QStringLiteral("email_taken"), 409);
    if (r.status == 400) {
        // Status 400 covers several mistakes, told apart by the word "password" in any letter
        // case: "Password too short" gives weak_password, "bad email" gives invalid_input.
        // lossyText() is used so that an undecodable body still ends in one of the two.
        const bool aboutPassword = lossyText(r).toLower().contains(QLatin1String("password"));
        throw AuthException(aboutPassword ? QStringLiteral("weak_password") : QStringLiteral("invalid_input"),
                            400);
    }
    if (r.status == 403) throw AuthException(QStringLiteral("device_limit_reached"), 403);
    ensureOk(r);
    co_return Session::fromJson(decodeObject(r));
}

QCoro::Task<Session> AccountService::passphraseLogin(QString accountNumber, DeviceIdentity identity,
                                                     QString language, QString passphrase)
{
    auto client = client_;
    ordered_json body;
    body["account_number"] = str(accountNumber);
    body["passphrase"] = str(passphrase);
    body["device_label"] = kDeviceLabel;
    body["language"] = str(language);
    const auto r = co_await client->post(url("/v1/auth/passphrase/login"), jsonHeaders(),
                                         encode(withIdentity(body, identity)));
    if (r.status == 401) throw AuthException(QStringLiteral("invalid_credentials"), 401);
    if (r.status == 403) throw AuthException(QStringLiteral("device_limit_reached"), 403);
    ensureOk(r);
    co_return Session::fromJson(decodeObject(r));
}

QCoro::Task<PassphraseSignupResult> AccountService::passphraseSignup(DeviceIdentity identity,
                                                                     QString language, QString referralCode)
{
    auto client = client_;
    ordered_json body;
    body["passphrase"] = "";
    body["device_label"] = kDeviceLabel;
    body["language"] = str(language);
    body["referral_code"] = str(referralCode);
    const auto r = co_await client->post(url("/v1/auth/passphrase/signup"), jsonHeaders(),
                                         encode(withIdentity(body, identity)));
    // The one status with its own code here. A 400, for instance, arrives as an ApiException from
    // ensureOk().
    if (r.status == 403) throw AuthException(QStringLiteral("device_limit_reached"), 403);
    ensureOk(r);
    co_return PassphraseSignupResult::fromJson(decodeObject(r));
}

QCoro::Task<Session> AccountService::oauthGoogle(DeviceIdentity identity, QString idToken, QString language,
                                                 QString referralCode)
{
    auto client = client_;
    ordered_json body;
    body["id_token"] = str(idToken);
    body["device_label"] = kDeviceLabel;
    body["language"] = str(language);
    body["referral_code"] = str(referralCode);
    const auto r = co_await client->post(url("/v1/auth/oauth/google"), jsonHeaders(),
                                         encode(withIdentity(body, identity)));
    if (r.status == 401) throw AuthException(QStringLiteral("invalid_credentials"), 401);
    if (r.status == 403) throw AuthException(QStringLiteral("device_limit_reached"), 403);
    // Has its own code only for this sign-in; the others leave a 503 to ensureOk().
    if (r.status == 503) throw AuthException(QStringLiteral("google_signin_unavailable"), 503);
    ensureOk(r);
    co_return Session::fromJson(decodeObject(r));
}

QCoro::Task<Session> AccountService::refresh(QString refreshToken)
{
    auto client = client_;
    ordered_json body;
    body["refresh_token"] = str(refreshToken);
    const auto r = co_await client->post(url("/v1/auth/refresh"), jsonHeaders(), encode(body));
    // Sets a refused token apart from a passing failure: a 500 is an ApiException, so a caller
    // need not treat it as the end of the session.
    if (r.status == 401) throw AuthException(QStringLiteral("refresh_rejected"), 401);
    ensureOk(r);
    co_return Session::fromJson(decodeObject(r));
}

QCoro::Task<> AccountService::logout(QString refreshToken)
{
    auto client = client_;
    ordered_json body;
    body["refresh_token"] = str(refreshToken);
    // Filled in field by field so that headLimit can be set before fetch().
    HttpRequest request;
    request.method = "POST";
    request.url = url("/v1/auth/logout");
    request.headers = jsonHeaders();
    request.body = encode(body);
    // Nobody waits for it: the bound is what keeps it from running on in the background.
    request.headLimit = Timings::current().logoutTimeout;
    // Catches everything, not just BackendError. The reply's status is not looked at either, so a
    // 500 ends the same way as a 200.
    try {
        auto sending = client->fetch(std::move(request));
        co_await std::move(sending);
    } catch (...) {
        // Signing out goes on locally whatever the server says.
    }
}

QCoro::Task<QrLoginStart> AccountService::qrStart()
{
    auto client = client_;
    ordered_json body;
    body["device_label"] = kDeviceLabel;
    const auto r = co_await client->post(url("/v1/auth/qr/start"), jsonHeaders(), encode(body));
    // Neither case concerns credentials, so both are ApiException and not AuthException.
    if (r.status == 429) throw ApiException(QStringLiteral("qr_start_rate_limited"), 429);
    if (r.status == 404) throw ApiException(QStringLiteral("qr_not_supported"), 404);
    ensureOk(r);
    co_return QrLoginStart::fromJson(decodeObject(r));
}

QCoro::Task<QrLoginPoll> AccountService::qrPoll(QString nonce)
{
    auto client = client_;
    const auto r =
        co_await client->get(url("/v1/auth/qr/poll", "nonce=" + urlcodec::queryValue(nonce)), jsonHeaders());
    // Outcomes of the login are returned, not thrown, so a polling loop handles them as values.
    // Only 200 carries a session; another 2xx, such as 202, passes ensureOk() and means pending. A
    // 500 throws.
    if (r.status == 200) co_return QrLoginPoll::approved(Session::fromJson(decodeObject(r)));
    if (r.status == 401) co_return QrLoginPoll::rejected();
    if (r.status == 410) co_return QrLoginPoll::expired();
    ensureOk(r);
    co_return QrLoginPoll::pending();
}

QCoro::Task<> AccountService::qrApprove(QString accessToken, QString deviceLabel, QString nonce)
{
    auto client = client_;
    ordered_json body;
    body["nonce"] = str(nonce);
    // The label comes from the caller here, unlike the sign-in calls, which send kDeviceLabel.
    body["device_label"] = str(deviceLabel);
    const auto r = co_await client->post(url("/v1/auth/qr/approve"), authHeaders(accessToken), encode(body));
    // Used and expired are kept apart by status, 409 and 410. On success there is nothing to
    // return, so the body is not read.
    if (r.status == 409) throw ApiException(QStringLiteral("qr_nonce_used"), 409);
    if (r.status == 410) throw ApiException(QStringLiteral("qr_nonce_expired"), 410);
    if (r.status == 429) throw ApiException(QStringLiteral("qr_approve_rate_limited"), 429);
    ensureOk(r);
}

QCoro::Task<WebHandoff> AccountService::createWebHandoff(QString accessToken, QString returnTo)
{
    auto client = client_;
    ordered_json body;
    body["return_to"] = str(returnTo);
    const auto r = co_await client->post(url("/v1/auth/web-handoff"), authHeaders(accessToken), encode(body));
    ensureOk(r);
    co_return WebHandoff::fromJson(decodeObject(r));
}
