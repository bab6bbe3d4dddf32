/*
 * Turns the signals of a QNetworkReply into something a coroutine can await. ReplyWatch folds
 * those signals into one queued poke and notes a late head or too many redirects in flags.
 * HttpStream::next looks at the reply, hands out what has arrived, and otherwise waits for the
 * next poke. HttpClient::fetch drains such a stream into one response, and the verb methods only
 * build its request.
 */
#include "http_client.h"

#include "backend_error.h"

#include <QNetworkReply>
#include <QTimer>

#include <qcoro/qcorosignal.h>

// With repeated headers the first one wins. A missing header and one with an empty value both give
// an empty result; hasHeader tells them apart.
QByteArray headerValue(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

bool hasHeader(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

namespace {

// A 302 with a Location counts, while a 304, or a 302 without a Location, is a final answer whose
// head must be reported.
bool isFollowedRedirect(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool redirectStatus =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    return redirectStatus && reply->hasRawHeader("Location");
}

} // namespace

ReplyWatch::ReplyWatch(QNetworkReply *reply_, std::chrono::milliseconds headLimit, int maxRedirects)
    : reply(reply_)
{
    connect(reply_, &QNetworkReply::redirected, this, [this, maxRedirects] {
        // With a limit of 5, the sixth redirect aborts. The flag is set before the abort because
        // abort() can emit finished at once.
        if (++redirects > maxRedirects && reply) {
            tooManyRedirects = true;
            reply->abort();
        }
    });
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        // A redirect that Qt is about to follow is not the head we wait for.
        if (reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
            !isFollowedRedirect(reply)) {
            headArrived = true;
            stopHeadTimer();
        }
        nudge();
    });
    connect(reply_, &QIODevice::readyRead, this, &ReplyWatch::nudge);
    connect(reply_, &QNetworkReply::finished, this, &ReplyWatch::nudge);
    // Wakes a waiter whose reply was deleted, so that it looks again instead of waiting for a
    // signal that can no longer come.
    connect(reply_, &QObject::destroyed, this, &ReplyWatch::nudge);
    headTimer_ = new QTimer(this);
    headTimer_->setSingleShot(true);
    // The limit covers the head only, so a long body is not cut off. Running out does not abort
    // the reply; it sets the flag and wakes the waiter.
    connect(headTimer_, &QTimer::timeout, this, [this] {
        if (!headArrived) {
            headTimedOut = true;
            nudge();
        }
    });
    headTimer_->start(headLimit);
}

// A waiter resumes through a queued call per poke, and a second queued call would reach a waiter that
// is already gone; so several changes in one turn of the event loop make a single poke.
void ReplyWatch::nudge()
{
    if (pokePending_)
        return;
    pokePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so that a change made while the poke is being handled
            // queues another one.
            pokePending_ = false;
            emit poke();
        },
        Qt::QueuedConnection);
}

ReplyWatch::~ReplyWatch()
{
    if (reply) {
        // Disconnecting comes first, or the finished signal from abort() would call nudge() on a
        // watch that is being destroyed.
        reply->disconnect(this);
        if (!reply->isFinished()) reply->abort();
        reply->deleteLater();
    }
}

void ReplyWatch::stopHeadTimer()
{
    headTimer_->stop();
}

HttpStream::HttpStream(std::unique_ptr<ReplyWatch> watch, int status, HttpHeaders headers, QUrl url)
    : watch_(std::move(watch)), status_(status), headers_(std::move(headers)), url_(std::move(url))
{}

HttpStream::~HttpStream() = default;

// Tells an answer with an error status from a broken transfer. Qt reports 404 as
// ContentNotFoundError, inside the first range, and 500 as InternalServerError, inside the last;
// 400 arrives as ProtocolInvalidOperationError and needs its own test.
bool isHttpStatusError(int code)
{
    const auto error = QNetworkReply::NetworkError(code);
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

QCoro::Task<std::optional<QByteArray>> HttpStream::next()
{
    ReplyWatch *watch = watch_.get();
    const QUrl url = url_;
    for (;;) {
        QNetworkReply *reply = watch->reply;
        if (!reply) throw TransportError(QStringLiteral("transfer aborted"), url, true);
        // Bytes are taken before the finished test, because a finished reply can still hold unread
        // data. The end or the error then shows at a later call.
        if (reply->bytesAvailable() > 0) co_return reply->readAll();
        if (reply->isFinished()) {
            const auto error = reply->error();
            if (error != QNetworkReply::NoError && !isHttpStatusError(error))
                throw TransportError(QStringLiteral("transfer broke off: %1").arg(reply->errorString()), url,
                                     true);
            co_return std::nullopt;
        }
        // A poke says only that something changed, so the loop examines the reply afresh after
        // each one.
        co_await qCoro(watch, &ReplyWatch::poke);
    }
}

QCoro::Task<QByteArray> HttpStream::readAll()
{
    // If the transfer breaks midway, next() throws and the bytes gathered so far are dropped.
    QByteArray all;
    while (auto piece = co_await next())
        all += *piece;
    co_return all;
}

void HttpStream::abort()
{
    if (watch_->reply && !watch_->reply->isFinished()) watch_->reply->abort();
}

// Once there is a stream, a 404 comes back as an ordinary response with its body, since next()
// does not treat it as a failed transfer. Callers must check the status.
QCoro::Task<HttpResponse> HttpClient::fetch(HttpRequest request)
{
    auto stream = co_await send(std::move(request));
    HttpResponse response;
    response.status = stream->status();
    response.headers = stream->headers();
    response.body = co_await stream->readAll();
    co_return response;
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers)
{
    // Not a coroutine itself: the request moves into the frame of fetch, so nothing local has to
    // outlive this return.
    return fetch(HttpRequest{"GET", std::move(url), std::move(headers), {}});
}

QCoro::Task<HttpResponse> HttpClient::post(QUrl url, HttpHeaders headers, QByteArray body)
{
    return fetch(HttpRequest{"POST", std::move(url), std::move(headers), std::move(body)});
}

QCoro::Task<HttpResponse> HttpClient::put(QUrl url, HttpHeaders headers, QByteArray body)
{
    return fetch(HttpRequest{"PUT", std::move(url), std::move(headers), std::move(body)});
}

QCoro::Task<HttpResponse> HttpClient::del(QUrl url, HttpHeaders headers)
{
    return fetch(HttpRequest{"DELETE", std::move(url), std::move(headers), {}});
}
