/*
 * Turns the signals of a QNetworkReply into state a coroutine can wait for, and reads HTTP
 * response bodies on top of it. ReplyWatch sets flags from signals and timers and wakes its one
 * waiter; HttpStream::next() checks those flags, the bytes at hand and the gzip decoder until it
 * has a piece, the end or an error. readAll() joins the pieces under a size limit, and fetch()
 * runs send() and then readAll() with its limits filled in. The watch ends and deletes the reply
 * in its destructor, so a stream must live as long as its body is read.
 */
#include "http_client.h"

#include "backend_error.h"
#include "gzip_body.h"

#include "platform/timings.h"

#include <QNetworkReply>
#include <QTimer>

namespace {

// Ends a reply that still runs. One that Qt fails or will fail by itself (an error status such as a
// 401, a broken connection) is only deleted: an abort would race Qt's own error, and Qt reports the
// second one with a warning. Deleting it ends its transfer as well.
void endReply(QNetworkReply *reply)
{
    // Before the head arrives the attribute is invalid and toInt() gives 0, so such a reply is
    // aborted.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!reply->isFinished() && reply->error() == QNetworkReply::NoError && status < 400) reply->abort();
}

} // namespace

QByteArray headerValue(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// Tells an absent header from one with an empty value; headerValue() returns empty for both.
bool hasHeader(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

ReplyWatch::ReplyWatch(QNetworkReply *reply_, std::chrono::milliseconds headLimit) : reply(reply_)
{
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        // The signal alone does not count as the head: only a valid status code does.
        if (reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            headArrived = true;
            stopHeadTimer();
        }
        poke();
    });
    connect(reply_, &QNetworkReply::requestSent, this, [this] { requestSent = true; });
    connect(reply_, &QIODevice::readyRead, this, &ReplyWatch::poke);
    connect(reply_, &QNetworkReply::finished, this, &ReplyWatch::poke);
    // The QPointer is null by then, so the woken waiter sees that the reply is gone instead of
    // waiting forever.
    connect(reply_, &QObject::destroyed, this, &ReplyWatch::poke);
    headTimer_ = new QTimer(this);
    headTimer_->setSingleShot(true);
    // Qt's default coarse timer may be 5 % off, which is 0.75 s on a limit of 15 s.
    headTimer_->setTimerType(Qt::PreciseTimer);
    connect(headTimer_, &QTimer::timeout, this, [this] {
        if (!headArrived) {
            headTimedOut = true;
            poke();
        }
    });
    headTimer_->start(headLimit);
}

void ReplyWatch::armStallTimer(std::chrono::milliseconds limit)
{
    if (!stallTimer_) {
        stallTimer_ = new QTimer(this);
        stallTimer_->setSingleShot(true);
        connect(stallTimer_, &QTimer::timeout, this, [this] {
            bodyStalled = true;
            poke();
        });
    }
    bodyStalled = false;
    stallTimer_->start(limit);
}

void ReplyWatch::armDeadline(QDeadlineTimer deadline)
{
    if (!deadlineTimer_) {
        deadlineTimer_ = new QTimer(this);
        deadlineTimer_->setSingleShot(true);
        deadlineTimer_->setTimerType(Qt::PreciseTimer);
        connect(deadlineTimer_, &QTimer::timeout, this, [this] {
            deadlinePassed = true;
            poke();
        });
    }
    // A deadline already past is reported at once, without a timer.
    deadlinePassed = deadline.hasExpired();
    if (deadlinePassed)
        poke();
    else if (!deadline.isForever())
        deadlineTimer_->start(std::chrono::milliseconds(deadline.remainingTime()));
}

void ReplyWatch::stopStallTimer()
{
    if (stallTimer_) stallTimer_->stop();
}

ReplyWatch::~ReplyWatch()
{
    if (reply) {
        // Disconnected first, because abort() emits finished() and would call poke() on an object
        // being destroyed.
        reply->disconnect(this);
        endReply(reply);
        reply->deleteLater();
    }
}

void ReplyWatch::poke()
{
    // Without a waiter the change is remembered, and the next changed() does not suspend. The
    // waiter is taken out when its resume is queued, so a second signal before that resume only
    // sets pending_ and the handle is resumed once.
    if (!waiter_) {
        pending_ = true;
        return;
    }
    // Resume from the event loop, never inside the reply's own signal.
    QMetaObject::invokeMethod(
        this, [waiter = std::exchange(waiter_, {})] { waiter.resume(); }, Qt::QueuedConnection);
}

void ReplyWatch::stopHeadTimer()
{
    headTimer_->stop();
}

HttpStream::HttpStream(std::unique_ptr<ReplyWatch> watch, int status, HttpHeaders headers, QUrl url,
                       bool decodeGzip)
    : watch_(std::move(watch)), status_(status), headers_(std::move(headers)), url_(std::move(url))
{
    if (decodeGzip && header("Content-Encoding").trimmed().compare("gzip", Qt::CaseInsensitive) == 0)
        gzip_ = std::make_unique<GzipBody>();
}

// Defined here because GzipBody is only declared in the header, and unique_ptr needs the whole
// type to delete it.
HttpStream::~HttpStream() = default;

void HttpStream::setDeadline(QDeadlineTimer deadline)
{
    watch_->armDeadline(deadline);
}

namespace {

QUrl shownUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

// The most decoded bytes one piece of a gzip body holds.
constexpr qsizetype kDecodedPiece = 256 * 1024;

} // namespace

bool isHttpStatusError(int networkError, int httpStatus)
{
    return networkError != QNetworkReply::NoError && httpStatus >= 400 && httpStatus <= 599;
}

// Each round looks in a fixed order: lost reply, deadline, undecoded input, raw bytes, end, stall.
// It waits only when none of them applies. The throws here pass true last, where send() passes
// requestSent: with a head at hand, the server has seen the request.
QCoro::Task<std::optional<QByteArray>> HttpStream::next()
{
    ReplyWatch *watch = watch_.get();
    const QUrl url = url_;
    const int status = status_;
    const auto stallLimit = stallLimit_;
    // Arming also clears bodyStalled, so a timer that ran out while the caller worked on the last
    // piece does not count against this call.
    if (stallLimit) watch->armStallTimer(*stallLimit);
    for (;;) {
        QNetworkReply *reply = watch->reply;
        if (!reply) throw TransportError(QStringLiteral("transfer aborted"), url, true);
        // Before the bytes at hand: a body that keeps coming must still end at the deadline.
        if (watch->deadlinePassed && !reply->isFinished()) {
            // A finished reply does not come here: what it has left is still handed out after the
            // deadline.
            endReply(reply);
            const QUrl shown = shownUrl(url);
            throw TransportError(QStringLiteral("request did not complete within its time limit, uri=%1")
                                     .arg(shown.toString()),
                                 shown, true);
        }
        // An error status is a response whatever its body holds: its gzip is decoded as far as it goes.
        const bool errorStatus = status >= 400 && status <= 599;
        // Input already pushed is drained before more is read, so 1 MiB of decoded body takes at
        // least four calls.
        if (gzip_ && gzip_->pending()) {
            QByteArray decoded;
            if (!gzip_->take(decoded, kDecodedPiece) && !errorStatus) {
                endReply(reply);
                throw TransportError(QStringLiteral("transfer broke off: the gzip body is damaged"), url, true);
            }
            // Input can be used up without yielding a byte; the loop then looks again instead of
            // returning an empty piece.
            if (!decoded.isEmpty()) co_return decoded;
            continue;
        }
        // Comes before the isFinished() check, because a finished reply can still hold unread
        // bytes.
        if (reply->bytesAvailable() > 0) {
            watch->stopStallTimer();
            QByteArray raw = reply->readAll();
            if (!gzip_) co_return raw;
            gzip_->push(std::move(raw));
            continue;
        }
        if (reply->isFinished()) {
            watch->stopStallTimer();
            const auto error = reply->error();
            if (error != QNetworkReply::NoError && !isHttpStatusError(error, status))
                throw TransportError(QStringLiteral("transfer broke off: %1").arg(reply->errorString()), url,
                                     true);
            // Qt sees the compressed length arrive whole; only the stream's own end proves the body.
            if (gzip_ && gzip_->started() && !gzip_->ended() && !errorStatus)
                throw TransportError(QStringLiteral("transfer broke off: the gzip body ended early"), url, true);
            co_return std::nullopt;
        }
        // Checked last, so bytes or an end that came together with the time-out win. Only the
        // arming above leads here, so stallLimit is set.
        if (watch->bodyStalled) {
            endReply(reply);
            const QUrl shown = shownUrl(url);
            throw TransportError(QStringLiteral("response body stalled for %1 s, uri=%2")
                                     .arg(stallLimit->count() / 1000)
                                     .arg(shown.toString()),
                                 shown, true);
        }
        co_await watch->changed();
    }
}

QCoro::Task<QByteArray> HttpStream::readAll(qint64 limit)
{
    const QUrl shown = shownUrl(url_);
    auto tooLong = [&] {
        abort();
        return FormatError(
            QStringLiteral("reply body longer than %1 bytes, uri=%2").arg(limit).arg(shown.toString()));
    };
    bool lengthKnown = false;
    // For a gzip body this is the compressed length, so the sum of decoded pieces is checked below
    // as well.
    const qint64 announced = header("Content-Length").trimmed().toLongLong(&lengthKnown);
    if (lengthKnown && announced > limit) throw tooLong();
    QByteArray all;
    // Reserved only after the limit check, so an announced length claims at most `limit` bytes up
    // front.
    if (lengthKnown && announced > 0) all.reserve(announced);
    while (auto piece = co_await next()) {
        // Checked before appending: with a limit of 100 and 90 bytes held, a piece of 10 passes
        // and one of 11 throws.
        if (all.size() + piece->size() > limit) throw tooLong();
        all += *piece;
    }
    co_return all;
}

void HttpStream::abort()
{
    // abort() emits finished(), which wakes a waiting next() to find the error.
    if (watch_->reply) endReply(watch_->reply);
}

// A 4xx or 5xx reply is returned, not thrown, so callers must look at the status.
QCoro::Task<HttpResponse> HttpClient::fetch(HttpRequest request)
{
    const Timings &timings = Timings::current();
    // send() counts it from each attempt's hand-over and hands the stream its deadline.
    if (!request.timeLimit) request.timeLimit = timings.wholeRequestTimeout;
    // Read before the request is moved into send().
    const qint64 bodyLimit = request.bodyLimit.value_or(ReplyLimits::current().replyBytes);
    auto stream = co_await send(std::move(request));
    // Must be set before readAll(), since next() copies the limit when it starts.
    stream->setStallLimit(timings.bodyStallTimeout);
    HttpResponse response;
    response.status = stream->status();
    response.headers = stream->headers();
    response.body = co_await stream->readAll(bodyLimit);
    co_return response;
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers)
{
    // Fields are filled by position, so a new HttpRequest member belongs at the end. The limits
    // stay unset and take their defaults.
    return fetch(HttpRequest{"GET", std::move(url), std::move(headers), {}, {}});
}

QCoro::Task<HttpResponse> HttpClient::post(QUrl url, HttpHeaders headers, QByteArray body)
{
    return fetch(HttpRequest{"POST", std::move(url), std::move(headers), std::move(body), {}});
}

QCoro::Task<HttpResponse> HttpClient::put(QUrl url, HttpHeaders headers, QByteArray body)
{
    return fetch(HttpRequest{"PUT", std::move(url), std::move(headers), std::move(body), {}});
}

QCoro::Task<HttpResponse> HttpClient::del(QUrl url, HttpHeaders headers)
{
    return fetch(HttpRequest{"DELETE", std::move(url), std::move(headers), {}, {}});
}
