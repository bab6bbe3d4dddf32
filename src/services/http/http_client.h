#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

class GzipBody;
class QNetworkReply;
class QTimer;

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The value of the first header named `name` (compared without regard to case), or empty.
QByteArray headerValue(const HttpHeaders &headers, QByteArrayView name);
bool hasHeader(const HttpHeaders &headers, QByteArrayView name);
// Qt reports HTTP error statuses as network errors too (401 as AuthenticationRequiredError ...): with a
// 4xx or 5xx head such an error is an ordinary response. With any other head every Qt error, and a
// gzip body that is damaged or does not end as its stream must, is a transport error.
bool isHttpStatusError(int networkError, int httpStatus);

// A buffered request: everything a fail-over copy needs.
struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // A shorter limit for the response head than the client's own, for a request nobody waits for.
    std::optional<std::chrono::milliseconds> headLimit;
    // Buffered replies (fetch): the most body bytes taken, more being a FormatError, and the time one
    // attempt may take, head and body, counted from its hand-over, more being a TransportError (each
    // fail-over copy gets it afresh). Unset: the defaults of ReplyLimits and Timings.
    std::optional<qint64> bodyLimit{};
    std::optional<std::chrono::milliseconds> timeLimit{};
};

// A buffered response.
struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
};

// Collects the signals of one reply into a single "something changed" wake-up, and times the
// response head. The one waiter looks at the reply's state again after every wake-up.
// (QCoro's signal awaiter is not used here: a signal that fires twice before the queued resume runs
// makes it touch its freed frame.)
class ReplyWatch : public QObject {
    Q_OBJECT
public:
    ReplyWatch(QNetworkReply *reply, std::chrono::milliseconds headLimit);
    ~ReplyWatch() override;
    QPointer<QNetworkReply> reply;
    bool headTimedOut = false;
    bool headArrived = false;
    // The whole request went out on the socket. Only this proves that the server may have seen it:
    // a connect that began, or a time-out, says nothing about it.
    bool requestSent = false;
    bool bodyStalled = false;
    bool deadlinePassed = false;
    void stopHeadTimer();
    // deadlinePassed is set, and the waiter woken, when `deadline` runs out.
    void armDeadline(QDeadlineTimer deadline);
    // Starts (again) the wait for the next piece of the body; bodyStalled is set when it runs out.
    void armStallTimer(std::chrono::milliseconds limit);
    void stopStallTimer();

    struct Changed {
        ReplyWatch *watch;
        bool await_ready() const noexcept { return std::exchange(watch->pending_, false); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { watch->waiter_ = waiter; }
        void await_resume() const noexcept {}
    };
    // Resumes after the next change (at once when one came since the last wait).
    Changed changed() { return Changed{this}; }
    void poke();

private:
    QTimer *headTimer_ = nullptr;
    QTimer *stallTimer_ = nullptr;
    QTimer *deadlineTimer_ = nullptr;
    std::coroutine_handle<> waiter_;
    bool pending_ = false;
};

// A response whose head has arrived; the body is read as it comes, without a time limit.
// Destroying it before the end aborts the transfer.
class HttpStream {
public:
    // `decodeGzip`: the client asked for gzip itself, so a body sent so is decoded here.
    HttpStream(std::unique_ptr<ReplyWatch> watch, int status, HttpHeaders headers, QUrl url,
               bool decodeGzip = false);
    ~HttpStream();
    HttpStream(const HttpStream &) = delete;
    HttpStream &operator=(const HttpStream &) = delete;

    int status() const { return status_; }
    const HttpHeaders &headers() const { return headers_; }
    QByteArray header(QByteArrayView name) const { return headerValue(headers_, name); }
    const QUrl &url() const { return url_; }

    // The next piece of the body, or nothing at its end. Throws TransportError when the transfer
    // breaks off (or was aborted), when a stall limit is set and no byte came within it, or when the
    // deadline has passed.
    QCoro::Task<std::optional<QByteArray>> next();
    // Buffered replies set both; the event stream stays open without a byte for as long as it likes.
    void setStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }
    void setDeadline(QDeadlineTimer deadline);
    // The whole body. A body announced or grown past `limit` bytes ends the transfer at once and
    // throws FormatError, so it is never held whole.
    QCoro::Task<QByteArray> readAll(qint64 limit);
    // Stops the transfer; a waiting next() then fails.
    void abort();

private:
    std::unique_ptr<ReplyWatch> watch_;
    int status_;
    HttpHeaders headers_;
    QUrl url_;
    std::optional<std::chrono::milliseconds> stallLimit_;
    std::unique_ptr<GzipBody> gzip_;
};

// The HTTP client interface of the back-end services. send() completes when the response head has
// arrived; every other operation is buffered and goes through send().
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual QCoro::Task<std::unique_ptr<HttpStream>> send(HttpRequest request) = 0;

    QCoro::Task<HttpResponse> fetch(HttpRequest request);
    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {});
    QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, QByteArray body);
    QCoro::Task<HttpResponse> put(QUrl url, HttpHeaders headers, QByteArray body);
    QCoro::Task<HttpResponse> del(QUrl url, HttpHeaders headers = {});
};
