#include "user_agent_client.h"

#include "backend_error.h"
#include "user_agent.h"

#include "platform/timings.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// The URL as it may appear in an error text: no query (it can hold a nonce), no user info.
QUrl displayUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

} // namespace

UserAgentClient::UserAgentClient() : inner_(std::make_unique<QNetworkAccessManager>()) {}

UserAgentClient::~UserAgentClient() = default;

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

constexpr qint64 kReadAhead = 256 * 1024;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

QCoro::Task<std::unique_ptr<HttpStream>> UserAgentClient::send(HttpRequest request)
{
    if (!hasHeader(request.headers, "User-Agent"))
        request.headers.append({"User-Agent", UserAgent::value().toUtf8()});
    // Asked for here, Qt leaves the body as it came, and the stream checks the gzip's end itself.
    const bool decodeGzip = !hasHeader(request.headers, "Accept-Encoding");
    if (decodeGzip) request.headers.append({QByteArray("Accept-Encoding"), QByteArray("gzip")});

    QNetworkAccessManager *inner = inner_.get();
    const QUrl shownUrl = displayUrl(request.url);
    // One limit for the head, redirects included, counted from the hand-over. A buffered call's
    // whole-request limit starts here too, so a fail-over attempt never inherits an earlier one's wait;
    // when it ends before the head limit it cuts the wait with its own text.
    const auto headLimit = Timings::current().httpHeadTimeout;
    QDeadlineTimer headDeadline(std::min(headLimit, request.headLimit.value_or(headLimit)), Qt::PreciseTimer);
    std::optional<QDeadlineTimer> wholeDeadline;
    if (request.timeLimit) wholeDeadline = QDeadlineTimer(*request.timeLimit, Qt::PreciseTimer);
    const bool wholeFirst = wholeDeadline && wholeDeadline->deadlineNSecs() < headDeadline.deadlineNSecs();
    if (wholeFirst) headDeadline = *wholeDeadline;

    // Redirects are followed here, not by Qt: same origin only, at most kMaxRedirects.
    for (int hop = 0;; ++hop) {
        QNetworkRequest req(request.url);
        for (const auto &[name, value] : request.headers)
            req.setRawHeader(name, value);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        const bool withBody = !request.body.isEmpty() || request.method == "POST" || request.method == "PUT";
        QNetworkReply *reply = withBody ? inner->sendCustomRequest(req, request.method, request.body)
                                        : inner->sendCustomRequest(req, request.method);
        // Qt then reads no further ahead than this, so a reply nobody reads does not pile up in memory.
        reply->setReadBufferSize(kReadAhead);
        auto watch = std::make_unique<ReplyWatch>(
            reply, std::chrono::milliseconds(std::max<qint64>(0, headDeadline.remainingTime())));

        for (;;) {
            QNetworkReply *r = watch->reply;
            if (!r)
                throw TransportError(QStringLiteral("request aborted, uri=%1").arg(shownUrl.toString()),
                                     shownUrl, true);
            if (watch->headArrived) break;
            if (watch->headTimedOut)
                throw TransportError(
                    (wholeFirst ? QStringLiteral("request did not complete within its time limit, uri=%1")
                                : QStringLiteral("request timed out after 15s \u2014 check network / DNS, uri=%1"))
                        .arg(shownUrl.toString()),
                    shownUrl, hop > 0 || watch->requestSent);
            if (r->isFinished()) {
                const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (status.isValid() && (r->error() == QNetworkReply::NoError ||
                                         isHttpStatusError(r->error(), status.toInt())))
                    break;
                QString message = r->errorString();
                message.replace(request.url.toString(), shownUrl.toString());
                throw TransportError(QStringLiteral("%1, uri=%2").arg(message, shownUrl.toString()), shownUrl,
                                     hop > 0 || watch->requestSent);
            }
            co_await watch->changed();
        }

        watch->stopHeadTimer();
        QNetworkReply *r = watch->reply;
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (isRedirect(status) && r->hasRawHeader("Location")) {
            const QUrl target = request.url.resolved(QUrl::fromEncoded(r->rawHeader("Location")));
            if (!target.isValid() || !sameOrigin(target, request.url))
                throw TransportError(
                    QStringLiteral("redirect to another origin refused, uri=%1").arg(shownUrl.toString()),
                    shownUrl, true);
            if (hop >= kMaxRedirects)
                throw TransportError(QStringLiteral("too many redirects, uri=%1").arg(shownUrl.toString()),
                                     shownUrl, true);
            // As browsers do: 303, and 301/302 after a POST, continue as a GET without a body.
            if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
                request.method = "GET";
                request.body.clear();
                request.headers.removeIf(
                    [](const auto &h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
            }
            request.url = target;
            continue;
        }

        HttpHeaders headers;
        for (const auto &pair : r->rawHeaderPairs())
            headers.append({pair.first, pair.second});
        auto stream = std::make_unique<HttpStream>(std::move(watch), status, std::move(headers), request.url,
                                                   decodeGzip);
        if (wholeDeadline) stream->setDeadline(*wholeDeadline);
        co_return stream;
    }
}
