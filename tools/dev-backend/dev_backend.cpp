/*
 * Serves a local HTTP API by matching each request against a table of routes, which the
 * constructor fills through the four add...Routes functions. handle() takes a request through the
 * whole path: it records it, applies a fault if one is waiting, checks the session where the route
 * asks for it, runs the handler and passes the reply to send(). Handlers and the session check
 * share state_, which is written to a file after changes once keepStateIn has named one.
 * Long-lived event streams are kept in streams_, where notifyAccount writes to them and
 * closeRevokedStreams ends those whose session is gone.
 */
#include "dev_backend.h"

#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

using nlohmann::ordered_json;

QByteArray DevRecord::header(QByteArrayView name) const
{
    // Names are compared without regard to case, as HTTP requires, and the first match wins. An
    // absent header and an empty one look the same to the caller.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// Text that does not parse becomes null, while lists and plain values are kept. DevCall::body
// differs: it turns everything but an object into an empty object.
ordered_json DevRecord::json() const
{
    auto parsed = ordered_json::parse(body.toStdString(), nullptr, false);
    return parsed.is_discarded() ? ordered_json() : parsed;
}

// Missing keys leave a fault without effect, except that `times` defaults to 1, so it is used up
// by one request. A "body" key counts even when its text is empty, because handle() asks whether a
// body was set, not whether it has content.
DevFault DevFault::fromJson(const nlohmann::json &j)
{
    DevFault f;
    f.status = j.value("status", 0);
    if (j.contains("body")) f.body = QByteArray::fromStdString(j.at("body").get<std::string>());
    if (j.contains("headers")) {
        for (const auto &[name, value] : j.at("headers").items())
            f.headers.append(
                {QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>())});
    }
    f.headDelayMs = j.value("head_delay_ms", 0);
    f.bodyPieceDelayMs = j.value("body_piece_delay_ms", 0);
    f.bodyPieces = j.value("body_pieces", 4);
    f.closeMidBody = j.value("close_mid_body", false);
    f.dropConnection = j.value("drop_connection", false);
    f.malformed = j.value("malformed", false);
    f.padTo = j.value("pad_to", qint64(0));
    f.padKey = QByteArray::fromStdString(j.value("pad_key", std::string()));
    f.unsized = j.value("unsized", false);
    f.trickleMs = j.value("trickle_ms", 0);
    f.times = j.value("times", 1);
    return f;
}

DevReply DevReply::json(int status, const ordered_json &body)
{
    return {status,
            {{"Content-Type", "application/json; charset=utf-8"}},
            QByteArray::fromStdString(body.dump()),
            false};
}

DevReply DevReply::error(int status, const QString &code)
{
    return json(status, {{"code", code.toStdString()}, {"error", code.toStdString()}});
}

DevReply DevReply::empty(int status)
{
    return {status, {}, {}, false};
}

ordered_json DevCall::body() const
{
    auto parsed = ordered_json::parse(request.body.toStdString(), nullptr, false);
    return parsed.is_object() ? parsed : ordered_json::object();
}

// A missing key and a value that is not a text both give a null QString. The body is parsed anew
// on each call.
QString DevCall::bodyText(const char *key) const
{
    const ordered_json b = body();
    const auto it = b.find(key);
    return it != b.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

namespace {

// The pieces of `body` grown to `total` bytes. With a key, an object body gets that key, holding a list
// of filler texts, before its closing brace; blanks make up the rest either way.
std::function<QByteArray()> padding(const QByteArray &body, qint64 total, const QByteArray &key)
{
    // Shared through a pointer because std::function may be copied, and the copies must go on from
    // the same position. `left` counts all bytes still to be produced, those of the head included.
    struct Pad {
        QByteArray head, tail;
        qint64 left = 0;
        bool listing = false;
        bool firstItem = true;
    };
    auto pad = std::make_shared<Pad>();
    pad->head = body;
    pad->left = total;
    // Reopens the object at its last brace: with key `pad`, `{"a":1}` becomes `{"a":1,"pad":[`,
    // while `{}` becomes `{"pad":[` without the comma.
    if (!key.isEmpty() && body.trimmed().endsWith('}')) {
        QByteArray head = body.left(body.lastIndexOf('}'));
        head += (head.trimmed() == "{" ? "\"" : ",\"") + key + "\":[";
        // The 2 is the length of the tail `]}`. If the total cannot hold even an empty list, the
        // body stays as it was and is followed by blanks only.
        if (head.size() + 2 <= total) {
            pad->head = head;
            pad->tail = "]}";
            pad->listing = true;
        }
    }
    return [pad] {
        constexpr qsizetype kPiece = 64 * 1024;
        static const QByteArray filler = '"' + QByteArray(1000, 'x') + '"';
        // Only the first piece carries the head; the exchange leaves it empty for the later ones.
        QByteArray out = std::exchange(pad->head, {});
        while (pad->listing && out.size() < kPiece) {
            const QByteArray item = pad->firstItem ? filler : ',' + filler;
            // An item is added only if the tail still fits behind it. With 2000 bytes left, an
            // item of 1003 leaves 997, too few for another 1003 plus 2, so the list is closed and
            // 995 blanks follow, which JSON permits after the brace.
            if (pad->left - out.size() < item.size() + pad->tail.size()) {
                out += pad->tail;
                pad->listing = false;
                break;
            }
            out += item;
            pad->firstItem = false;
        }
        // The lower bound of 0 is needed because a long head can already exceed the piece size.
        // Once the total is reached, the result is empty.
        if (!pad->listing)
            out += QByteArray(
                std::max<qint64>(0, std::min<qint64>(pad->left - out.size(), kPiece - out.size())), ' ');
        pad->left -= out.size();
        return out;
    };
}

} // namespace

DevBackend::DevBackend(QObject *parent)
    : QObject(parent), server_([this](DevExchange *exchange) { handle(exchange); }, this)
{
    addAuthRoutes(*this);
    addAccountRoutes(*this);
    addBillingRoutes(*this);
    addContentRoutes(*this);
}

DevBackend::~DevBackend() = default;

bool DevBackend::listen(quint16 port, const QHostAddress &address)
{
    return server_.listen(address, port);
}

quint16 DevBackend::port() const
{
    return server_.port();
}

QString DevBackend::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString DevBackend::baseUrl() const
{
    return origin() + QStringLiteral("/api");
}

QList<DevRecord> DevBackend::requestsTo(const QString &route) const
{
    QList<DevRecord> out;
    for (const DevRecord &r : records_) {
        if (r.route == route) out.append(r);
    }
    return out;
}

// A segment that starts with a brace captures whatever stands in its place. Method and pattern
// together, such as `GET /items/{id}`, form the key by which faults and requestsTo name the route.
void DevBackend::addRoute(const char *method, const QString &pattern, bool needsSession, DevHandler handler)
{
    routes_.append({QByteArray(method), pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts),
                    QLatin1String(method) + QLatin1Char(' ') + pattern, needsSession, std::move(handler)});
}

void DevBackend::holdStream(const DevSession &session, DevExchange *exchange)
{
    streams_.append({session.accountId, session.id, exchange});
}

int DevBackend::openStreams() const
{
    int n = 0;
    for (const Stream &stream : streams_)
        n += stream.exchange && stream.exchange->isOpen();
    return n;
}

void DevBackend::closeRevokedStreams()
{
    QSet<QString> live;
    for (const DevSession &session : state_.sessions)
        live.insert(session.id);
    // The exchanges are ended only after removeIf has finished, so that nothing set off by end()
    // meets streams_ in the middle of a change.
    QList<QPointer<DevExchange>> ended;
    streams_.removeIf([&](const Stream &s) {
        if (!s.exchange || !s.exchange->isOpen()) return true;
        if (live.contains(s.sessionId)) return false;
        ended.append(s.exchange);
        return true;
    });
    for (const QPointer<DevExchange> &exchange : ended) {
        if (exchange) exchange->end();
    }
}

void DevBackend::notifyAccount(const QString &accountId, const QString &event)
{
    // Has to come first: it drops streams that are closed or gone, so the loop can write without
    // testing the pointer.
    closeRevokedStreams();
    for (const Stream &stream : streams_) {
        if (stream.accountId == accountId)
            stream.exchange->write("event: " + event.toUtf8() + "\ndata: {}\n\n");
    }
}

void DevBackend::touchConfig(DevAccount &account)
{
    // The state changes before the event goes out, so a client that reacts by fetching its
    // configuration gets the new one.
    state_.touchConfig(account);
    notifyAccount(account.id, QStringLiteral("config_changed"));
}

std::optional<DevFault> DevBackend::takeFault(const QString &route)
{
    // A fault set for the route goes before one for `*`, and a request uses up one at most. With
    // times 2 the second use removes it; with 0 or less it stays for good.
    for (const QString &key : {route, QStringLiteral("*")}) {
        auto it = faults_.find(key);
        if (it == faults_.end()) continue;
        DevFault fault = *it;
        if (it->times > 0 && --it->times == 0) faults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

QString DevBackend::keepStateIn(const QString &path)
{
    const QString error = QFileInfo::exists(path) ? state_.load(path) : state_.save(path);
    // The path is kept only on success, so a file that could not be loaded is not overwritten by a
    // later persist().
    if (error.isEmpty()) stateFile_ = path;
    return error;
}

void DevBackend::persist()
{
    if (stateFile_.isEmpty()) return;
    if (const QString error = state_.save(stateFile_); !error.isEmpty())
        qWarning("[dev-backend] the state file %s could not be written: %s", qPrintable(stateFile_),
                 qPrintable(error));
}

void DevBackend::handle(DevExchange *exchange)
{
    const DevRequest &request = exchange->request();
    QByteArray path = request.path;
    // Paths work with and without the prefix; the 4 is the length of `/api`. A path such as
    // `/apix` is left alone.
    if (path == "/api" || path.startsWith("/api/")) path = path.mid(4);
    const QList<QByteArray> parts = path.split('/');
    QList<QByteArray> segments;
    for (const QByteArray &p : parts) {
        if (!p.isEmpty()) segments.append(p);
    }

    const Route *matched = nullptr;
    QStringList params;
    bool pathKnown = false;
    for (const Route &route : routes_) {
        if (route.segments.size() != segments.size()) continue;
        // Collected afresh for each route, so captures from a route that fails at a later segment
        // do not reach the handler.
        QStringList captured;
        bool ok = true;
        for (qsizetype i = 0; ok && i < segments.size(); ++i) {
            const QString &want = route.segments.at(i);
            if (want.startsWith(QLatin1Char('{')))
                captured.append(QString::fromUtf8(QByteArray::fromPercentEncoding(segments.at(i))));
            else
                ok = want == QString::fromUtf8(segments.at(i));
        }
        if (!ok) continue;
        // Remembers that the path exists under some method, which later separates a 405 from a
        // 404.
        pathKnown = true;
        if (route.method == request.method) {
            matched = &route;
            params = captured;
            break;
        }
    }

    DevRecord record{request.method,  request.path, request.query,
                     request.headers, request.body, matched ? matched->key : QString()};
    // Recorded before faults and the session check, so dropped and refused requests can be seen
    // too.
    records_.append(record);
    if (records_.size() > recordLimit_) records_.remove(0, records_.size() - recordLimit_);
    emit requestRecorded();

    // Requests without a route look for a fault under `?`, and after that under `*`.
    const std::optional<DevFault> fault = takeFault(matched ? matched->key : QStringLiteral("?"));
    if (fault && fault->dropConnection) {
        exchange->drop();
        return;
    }
    // A fault with a status or body replaces the reply before the handler runs, so the state stays
    // unchanged. Other faults let the handler run and only shape its reply in send().
    if (fault && (fault->status != 0 || fault->body)) {
        DevReply reply = fault->body ? DevReply{fault->status ? fault->status : 200,
                                                {{"Content-Type", "application/json"}},
                                                *fault->body,
                                                false}
                                     : DevReply::error(fault->status, QStringLiteral("injected"));
        send(exchange, std::move(reply), fault);
        return;
    }
    if (!matched) {
        send(exchange, DevReply::error(pathKnown ? 405 : 404, pathKnown ? "method_not_allowed" : "not_found"),
             fault);
        return;
    }

    DevCall call{request, params, *this, state_, exchange};
    if (matched->needsSession) {
        const QByteArray auth = request.header("Authorization");
        call.session = auth.startsWith("Bearer ")
                           ? state_.sessionByAccessToken(QString::fromUtf8(auth.mid(7)))
                           : nullptr;
        call.account = call.session ? state_.accountById(call.session->accountId) : nullptr;
        // Covers a missing or unknown token as well as a session whose account no longer exists.
        if (!call.account) {
            send(exchange, DevReply::error(401, QStringLiteral("unauthorized")), fault);
            return;
        }
        call.session->lastUsedAt = DevState::now();
        call.session->ipAddress = request.peer;
    }
    DevReply reply = matched->handler(call);
    // The request may have ended a session (sign-out, revocation): its streams end with it.
    closeRevokedStreams();
    // Saved before the reply goes out. What a GET changes, such as the time of last use, waits for
    // the next request of another method.
    if (request.method != "GET") persist();
    if (reply.streaming) return; // the route holds the exchange
    send(exchange, std::move(reply), fault);
}

void DevBackend::send(DevExchange *exchange, DevReply reply, const std::optional<DevFault> &fault)
{
    if (fault) {
        // A fault's header replaces the route's of the same name; an empty value removes it.
        for (const auto &[name, value] : fault->headers) {
            reply.headers.removeIf(
                [&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
            if (!value.isEmpty()) reply.headers.append({name, value});
        }
        // Replaced before transmission, so padding and splitting work on the broken body.
        if (fault->malformed) reply.body = "{\"truncated\": [1, 2,";
    }
    QPointer<DevExchange> guard(exchange);
    // Takes copies and guarded pointers, because with a delay it runs after this function has
    // returned and the exchange may be gone by then. Of the ways to shape the body only the first
    // that applies is used, in the order below.
    auto transmit = [guard, reply, fault, backend = QPointer<DevBackend>(this)] {
        if (!guard) return;
        if (fault && fault->trickleMs > 0) {
            guard->trickle(reply.status, reply.headers, reply.body, fault->trickleMs);
        } else if (fault && fault->padTo > reply.body.size()) {
            guard->replyPumped(reply.status, reply.headers,
                               fault->unsized ? std::nullopt : std::optional<qint64>(fault->padTo),
                               padding(reply.body, fault->padTo, fault->padKey), &backend->paddedBytesSent);
        } else if (fault && fault->closeMidBody) {
            guard->replyTruncated(reply.status, reply.headers, reply.body);
        } else if (fault && fault->bodyPieceDelayMs > 0) {
            guard->beginStream(reply.status, reply.headers);
            const int pieces = std::max(1, fault->bodyPieces);
            // Rounded up so that no byte is lost: 10 bytes in 4 pieces give 3, 3, 3 and 1. A short
            // body leaves the last pieces empty.
            const qsizetype size = (reply.body.size() + pieces - 1) / pieces;
            for (int i = 0; i < pieces; ++i) {
                // All timers start together, hence the factor: 100 ms and 4 pieces fire at 100,
                // 200, 300 and 400 ms, and the last one ends the reply.
                QTimer::singleShot(fault->bodyPieceDelayMs * (i + 1), guard, [guard, reply, size, i, pieces] {
                    if (!guard) return;
                    guard->write(reply.body.mid(i * size, size));
                    if (i == pieces - 1) guard->end();
                });
            }
        } else {
            guard->reply(reply.status, reply.headers, reply.body);
        }
    };
    if (fault && fault->headDelayMs > 0)
        QTimer::singleShot(fault->headDelayMs, exchange, transmit);
    else
        transmit();
}
