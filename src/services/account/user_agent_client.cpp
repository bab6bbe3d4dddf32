/*
 * Sends one HTTP request and returns once the response head is in, leaving the body to be read
 * through the returned stream. A ReplyWatch follows the reply and wakes the waiting loop, which
 * then looks at the state afresh. Any HTTP status counts as an answer, error statuses included;
 * only a failure without one becomes a TransportError, carrying a shortened URL and whether the
 * request may have reached the server.
 */
#include "user_agent_client.h"

#include "backend_error.h"
#include "user_agent.h"

#include "platform/timings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcorosignal.h>

namespace {

// Errors raised before the request reached the server.
bool sentBeforeFailure(QNetworkReply::NetworkError error)
{
    // Errors not listed count as sent, so a request the server may have acted on is not reported
    // as one that never left.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return false;
    default:
        return true;
    }
}

// The URL as it may appear in an error text: no query (it can hold a nonce), no user info.
QUrl displayUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

} // namespace

UserAgentClient::UserAgentClient() : inner_(std::make_unique<QNetworkAccessManager>()) {}

// Defined here, where QNetworkAccessManager is a complete type, as deleting it through a
// unique_ptr requires.
UserAgentClient::~UserAgentClient() = default;

QCoro::Task<std::unique_ptr<HttpStream>> UserAgentClient::send(HttpRequest request)
{
    // A User-Agent set by the caller wins; the default is added only when there is none.
    if (!hasHeader(request.headers, "User-Agent"))
        request.headers.append({"User-Agent", UserAgent::value().toUtf8()});

    QNetworkRequest req(request.url);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    // Qt's default follows up to 50 redirects and carries Authorization to other origins.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    req.setMaximumRedirectsAllowed(kMaxRedirects);

    // A POST or PUT with an empty body still takes the overload with a body, so it goes out as a
    // request carrying zero bytes.
    const bool withBody = !request.body.isEmpty() || request.method == "POST" || request.method == "PUT";
    QNetworkReply *reply = withBody ? inner_->sendCustomRequest(req, request.method, request.body)
                                    : inner_->sendCustomRequest(req, request.method);
    auto watch = std::make_unique<ReplyWatch>(reply, Timings::current().httpHeadTimeout, kMaxRedirects);
    const QUrl shownUrl = displayUrl(request.url);

    // The order of the checks matters: the reply may be gone after a wait, so that is tested
    // before it is used, and a head that has arrived wins over a timer that has also run out.
    for (;;) {
        QNetworkReply *r = watch->reply;
        if (!r)
            throw TransportError(QStringLiteral("request aborted, uri=%1").arg(shownUrl.toString()), shownUrl,
                                 true);
        if (watch->headArrived) break;
        if (watch->headTimedOut)
            throw TransportError(
                QStringLiteral("request timed out after 15s \u2014 check network / DNS, uri=%1")
                    .arg(shownUrl.toString()),
                shownUrl, true);
        if (r->isFinished()) {
            // A 404 sets an error on the reply but is still an answer, so it leaves the loop like
            // a 200 does.
            const bool answered = r->error() == QNetworkReply::NoError || isHttpStatusError(r->error());
            if (answered && r->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) break;
            QString message = r->errorString();
            // Qt's error text can quote the full URL, so it is replaced by the short form:
            // "/p?nonce=1" becomes "/p".
            message.replace(request.url.toString(), shownUrl.toString());
            throw TransportError(QStringLiteral("%1, uri=%2").arg(message, shownUrl.toString()), shownUrl,
                                 sentBeforeFailure(r->error()));
        }
        co_await qCoro(watch.get(), &ReplyWatch::poke);
    }

    // Without this the head's time limit would go on running while the body is being read.
    watch->stopHeadTimer();
    QNetworkReply *r = watch->reply;
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    HttpHeaders headers;
    for (const auto &pair : r->rawHeaderPairs())
        headers.append({pair.first, pair.second});
    // Differs from the requested URL after a redirect. It is read before the watch moves into the
    // stream.
    const QUrl finalUrl = r->url();
    co_return std::make_unique<HttpStream>(std::move(watch), status, std::move(headers), finalUrl);
}
