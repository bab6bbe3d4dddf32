/*
 * Serves HTTP/1.1 on Qt's event loop. Each accepted socket gets a DevConnection, which gathers
 * bytes until a request is complete, wraps it in a DevExchange and hands that to the handler. The
 * handler may answer at once or much later; meanwhile busy_ keeps further requests waiting in the
 * buffer. The exchange's answered signal gives the turn back, and its flag tells whether the
 * connection reads on by itself. Connection, exchanges and timers hang below the socket in the
 * object tree, so a disconnect ends them together.
 */
#include "http_server.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// 65536 bytes, tested only while the blank line that ends the head has not arrived yet.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 8 * 1024 * 1024;

// The plus signs go first, so an encoded plus survives: "a+b%2Bc" becomes "a b+c". In the other
// order it would turn into a blank too.
QByteArray formDecode(QByteArray text)
{
    text.replace('+', ' ');
    return QByteArray::fromPercentEncoding(text);
}

// Reads requests off one connection, one at a time.
class DevConnection : public QObject {
public:
    // The socket is the parent, so its deleteLater() on disconnect also destroys this object and
    // any exchange still open. Code that keeps an exchange pointer has to let go of it when closed
    // is emitted.
    DevConnection(QTcpSocket *socket, DevHttpServer::Handler handler)
        : QObject(socket), socket_(socket), handler_(std::move(handler))
    {
        connect(socket, &QTcpSocket::readyRead, this, &DevConnection::process);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    // Runs on new data and again after a kept-alive answer. Nothing leaves buffer_ until head and
    // body are both there, so an incomplete request is simply parsed afresh on the next call.
    void process()
    {
        buffer_ += socket_->readAll();
        while (!busy_) {
            const qsizetype headEnd = buffer_.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                if (buffer_.size() > kMaxHeadBytes) socket_->abort();
                return;
            }
            DevRequest request;
            // Splitting at "\n" leaves a "\r" on the lines, which trimmed() takes off.
            const QList<QByteArray> lines = buffer_.left(headEnd).split('\n');
            const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
            if (start.size() != 3) {
                socket_->abort();
                return;
            }
            request.method = start.at(0);
            request.target = start.at(1);
            // "/a?x=1" gives path "/a" and query "x=1"; without a question mark the whole target
            // is the path and the query is empty.
            const qsizetype q = request.target.indexOf('?');
            request.path = q < 0 ? request.target : request.target.left(q);
            request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0) continue;
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            // A missing header reads as an empty value, which converts to 0, so a plain GET needs
            // no special case. The bound is checked before the length is used in any sum or buffer
            // cut.
            length = request.header("Content-Length").toLongLong();
            if (length < 0 || length > kMaxBodyBytes) {
                socket_->abort();
                return;
            }
            // The 4 is the "\r\n\r\n" after the head. With headEnd at 100 and a length of 20, 124
            // bytes must be there; anything beyond them belongs to the next request and stays in
            // the buffer.
            if (buffer_.size() < headEnd + 4 + length) return;
            request.body = buffer_.mid(headEnd + 4, length);
            buffer_.remove(0, headEnd + 4 + length);
            request.peer = socket_->peerAddress().toString();

            // Set before the handler runs, since the handler may answer inside the call and the
            // slot below must be able to clear it again.
            busy_ = true;
            auto *exchange = new DevExchange(socket_, std::move(request), this);
            // Connected before handler_ is called, or an immediate answer would be missed. The
            // exchange is still inside its own method when it emits, hence deleteLater() and not
            // delete. The queued call picks up a request that is already buffered, for which no
            // new readyRead may come, and avoids re-entering process().
            connect(exchange, &DevExchange::answered, this, [this, exchange](bool keepAlive) {
                exchange->deleteLater();
                busy_ = false;
                if (keepAlive) QMetaObject::invokeMethod(this, &DevConnection::process, Qt::QueuedConnection);
            });
            handler_(exchange);
        }
    }

    QTcpSocket *socket_;
    DevHttpServer::Handler handler_;
    QByteArray buffer_;
    // True from handing out an exchange until it emits answered; a stream holds it until end() or
    // drop().
    bool busy_ = false;
};

} // namespace

// The first match wins and case is ignored. A missing header and an empty one look the same to the
// caller.
QByteArray DevRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// Splits the raw query before decoding, so an encoded "&" or "=" stays part of its value. For
// "a=1&b", a gives "1", b gives an empty string and c gives nullopt; of repeated keys the first
// counts.
std::optional<QString> DevRequest::queryValue(const QString &key) const
{
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = formDecode(eq < 0 ? pair : pair.left(eq));
        if (QString::fromUtf8(name) == key)
            return QString::fromUtf8(eq < 0 ? QByteArray() : formDecode(pair.mid(eq + 1)));
    }
    return std::nullopt;
}

DevExchange::DevExchange(QTcpSocket *socket, DevRequest request, QObject *parent)
    : QObject(parent), socket_(socket), request_(std::move(request))
{
    connect(socket, &QTcpSocket::disconnected, this, &DevExchange::closed);
}

bool DevExchange::isOpen() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

// A negative length means unknown: the head then says that the connection closes, which is how the
// client finds the end of the body. Callers should not put Content-Length in headers, as it is
// added here.
QByteArray DevExchange::head(int status, const DevHeaders &headers, qsizetype length) const
{
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + DevHttpServer::reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    if (length >= 0)
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    else
        out += "Connection: close\r\n";
    return out + "\r\n";
}

// Only the first answer counts; a later call returns without writing. The signal comes last
// because its receiver schedules this object for deletion.
void DevExchange::reply(int status, const DevHeaders &headers, const QByteArray &body)
{
    if (answered_ || !socket_) return;
    answered_ = true;
    // 1xx, 204 and 304 carry no body.
    const bool bodyless = status == 204 || status == 304;
    socket_->write(head(status, headers, bodyless ? 0 : body.size()) + (bodyless ? QByteArray() : body));
    emit answered(true);
}

void DevExchange::replyTruncated(int status, const DevHeaders &headers, const QByteArray &body)
{
    if (answered_ || !socket_) return;
    answered_ = true;
    // A body of 5 bytes is announced as 5 but only 2 are sent, so the client sees the connection
    // end too early.
    socket_->write(head(status, headers, body.size()) + body.left(body.size() / 2));
    socket_->flush();
    socket_->disconnectFromHost();
    emit answered(false);
}

// Does not emit answered, so the connection takes no further request until end() or drop().
void DevExchange::beginStream(int status, const DevHeaders &headers)
{
    if (answered_ || !socket_) return;
    answered_ = true;
    socket_->write(head(status, headers, -1));
    socket_->flush();
}

// Each piece is flushed at once so that the client sees it when it is made. The head must have
// gone out through beginStream() before.
void DevExchange::write(const QByteArray &piece)
{
    if (socket_) {
        socket_->write(piece);
        socket_->flush();
    }
}

void DevExchange::end()
{
    // Closes only after the pending bytes are written, unlike abort() in drop(), which throws them
    // away.
    if (socket_) socket_->disconnectFromHost();
    emit answered(false);
}

void DevExchange::drop()
{
    answered_ = true;
    if (socket_) socket_->abort();
    emit answered(false);
}

// Fills the socket's write buffer up to about 256 KiB, then waits for bytesWritten to make room.
// The function object is copied into the connection, so `next` must keep its position in shared
// state, not inside itself. `sent` may be null; otherwise it must stay valid as long as the socket
// can write.
void DevExchange::replyPumped(int status, const DevHeaders &headers, std::optional<qint64> length,
                              std::function<QByteArray()> next, qint64 *sent)
{
    if (answered_ || !socket_) return;
    answered_ = true;
    socket_->write(head(status, headers, length.value_or(-1)));
    // The lambda outlives this exchange, which goes after answered, so it captures the socket and
    // not `this`.
    QTcpSocket *socket = socket_;
    auto fill = [socket, next = std::move(next), sent] {
        constexpr qint64 kRoom = 256 * 1024;
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kRoom) {
            const QByteArray piece = next();
            if (piece.isEmpty()) {
                // This leaves the connected state, so later bytesWritten signals fail the loop
                // condition and `next` is not asked again.
                socket->disconnectFromHost();
                return;
            }
            socket->write(piece);
            if (sent) *sent += piece.size();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, fill);
    fill();
    // The connection ends with the body (or with the peer).
    emit answered(false);
}

void DevExchange::trickle(int status, const DevHeaders &headers, const QByteArray &body, int intervalMs)
{
    beginStream(status, headers);
    if (!socket_) return;
    // Owned by the socket, so the ticking stops when the socket is destroyed, although the
    // exchange is gone long before.
    auto *timer = new QTimer(socket_);
    qsizetype at = 0;
    // The lambda is mutable and advances its own copy of `at`: "abc" goes out as a, b, c, then
    // blanks.
    connect(timer, &QTimer::timeout, socket_, [socket = socket_.data(), body, at]() mutable {
        socket->write(at < body.size() ? body.mid(at++, 1) : QByteArray(" "));
        socket->flush();
    });
    timer->start(intervalMs);
    emit answered(false);
}

DevHttpServer::DevHttpServer(Handler handler, QObject *parent) : QObject(parent), handler_(std::move(handler))
{
    connect(&server_, &QTcpServer::newConnection, this, &DevHttpServer::accept);
}

bool DevHttpServer::listen(const QHostAddress &address, quint16 port)
{
    return server_.listen(address, port);
}

// With port 0 given to listen(), this tells which one the system chose.
quint16 DevHttpServer::port() const
{
    return server_.serverPort();
}

void DevHttpServer::accept()
{
    // Several connections may be waiting behind one signal, so the queue is emptied. The new
    // object needs no owner here, as the socket becomes its parent.
    while (QTcpSocket *socket = server_.nextPendingConnection())
        new DevConnection(socket, handler_);
}

QByteArray DevHttpServer::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // Codes not listed still get a phrase, which keeps the status line in its usual three parts.
    default:
        return "Status";
    }
}
