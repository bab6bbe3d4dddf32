/*
 * Reads one HTTP reply as a stream of event lines and passes their event names on as signals. The
 * reading coroutine works on a block it owns together with the object, so it may still be
 * suspended when the object is gone. cancel() marks that block and aborts the body being read; the
 * coroutine looks at the mark after a wait before it touches the owner.
 */
#include "config_event_stream.h"

#include "event_line_splitter.h"
#include "services/http/backend_error.h"
#include "services/http/failure_code.h"

struct ConfigEventStream::Shared {
    ConfigEventStream *owner = nullptr; // valid while !cancelled
    bool cancelled = false;
    HttpStream *body = nullptr; // the body being read, for cancel()
};

ConfigEventStream::ConfigEventStream(std::shared_ptr<HttpClient> client, HttpRequest request, QObject *parent)
    : QObject(parent), client_(std::move(client)), request_(std::move(request)),
      shared_(std::make_shared<Shared>())
{
    shared_->owner = this;
}

ConfigEventStream::~ConfigEventStream()
{
    cancel();
}

void ConfigEventStream::start()
{
    if (started_ || shared_->cancelled) return;
    started_ = true;
    // The coroutine gets its own copies of the pointers and the request, because this object may
    // be destroyed while it is suspended.
    run(shared_, client_, request_);
}

void ConfigEventStream::cancel()
{
    if (shared_->cancelled) return;
    shared_->cancelled = true;
    shared_->owner = nullptr;
    // The reader wakes up, sees the flag and ends; the reply goes with it.
    if (shared_->body) shared_->body->abort();
}

QString ConfigEventStream::errorText() const
{
    if (!error_) return {};
    return failureText(error_);
}

QCoro::Task<> ConfigEventStream::run(std::shared_ptr<Shared> shared, std::shared_ptr<HttpClient> client,
                                     HttpRequest request)
{
    std::exception_ptr failure;
    try {
        auto stream = co_await client->send(std::move(request));
        if (shared->cancelled) co_return; // answered after the listener left: closed unread
        if (stream->status() != 200) {
            const int status = stream->status();
            if (status == 401 || status == 403)
                throw AuthException(QStringLiteral("stream_unauthorized"), status);
            throw ApiException(QStringLiteral("stream_http"), status);
        }
        shared->body = stream.get();
        // Clears the pointer on every way out of the block, exceptions included. Declared after
        // the stream, it is destroyed first, so cancel() never finds a pointer to a destroyed
        // body.
        struct Release {
            Shared *s;
            ~Release() { s->body = nullptr; }
        } release{shared.get()};

        EventLineSplitter splitter;
        // The flag is tested before each line because a slot may call cancel() or delete the
        // object, which nulls the owner in the middle of a piece.
        auto deliver = [&shared](const QStringList &lines) {
            for (const QString &line : lines) {
                if (shared->cancelled) return;
                if (const auto name = EventLineSplitter::eventName(line))
                    emit shared->owner->eventReceived(*name);
            }
        };
        while (auto piece = co_await stream->next()) {
            if (shared->cancelled) co_return;
            deliver(splitter.feed(*piece));
            if (shared->cancelled) co_return;
        }
        deliver(splitter.finish());
    } catch (...) {
        failure = std::current_exception();
    }
    // An aborted read may end here as an exception or as a normal end; after a cancel neither is
    // reported.
    if (shared->cancelled) co_return;
    ConfigEventStream *owner = shared->owner;
    owner->error_ = failure;
    owner->started_ = true;
    // Emitted last: a slot may delete the owner, so nothing may touch it afterwards.
    emit owner->closed();
}
