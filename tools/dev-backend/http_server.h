#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <functional>
#include <optional>
#include <utility>

class QTcpSocket;

using DevHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One parsed HTTP/1.1 request, as it came.
struct DevRequest {
    QByteArray method;
    QByteArray target; // path and query, raw
    QByteArray path;   // raw, before "?"
    QByteArray query;  // raw, after "?"
    DevHeaders headers;
    QByteArray body;
    QString peer;

    QByteArray header(QByteArrayView name) const;
    // A query value with form decoding ("+" is a blank, %XX a byte); nothing when absent.
    std::optional<QString> queryValue(const QString &key) const;
};

// The answer to one request. Either reply() once, or beginStream() then write()... and end(); a
// streamed answer has no length and ends with the connection.
class DevExchange : public QObject {
    Q_OBJECT
public:
    DevExchange(QTcpSocket *socket, DevRequest request, QObject *parent);

    const DevRequest &request() const { return request_; }
    bool isOpen() const;
    bool isAnswered() const { return answered_; }

    void reply(int status, const DevHeaders &headers, const QByteArray &body);
    // Promises the whole body, sends the first half and closes the connection.
    void replyTruncated(int status, const DevHeaders &headers, const QByteArray &body);
    void beginStream(int status, const DevHeaders &headers);
    void write(const QByteArray &piece);
    void end();
    // Closes the connection without (more of) an answer.
    void drop();
    // A body made as it goes: `next` gives the pieces, an empty one at the end, and is asked only while
    // the socket has room, so a body of any size costs no memory. With a `length` the head announces
    // it; without, the body ends with the connection. `sent` counts the bytes handed to the socket.
    void replyPumped(int status, const DevHeaders &headers, std::optional<qint64> length,
                     std::function<QByteArray()> next, qint64 *sent);
    // The head at once, then one byte every `intervalMs`: the body's, then blanks, until the peer leaves.
    void trickle(int status, const DevHeaders &headers, const QByteArray &body, int intervalMs);

signals:
    void answered(bool keepAlive);
    void closed();

private:
    QByteArray head(int status, const DevHeaders &headers, qsizetype length) const;

    QPointer<QTcpSocket> socket_;
    DevRequest request_;
    bool answered_ = false;
};

// A small HTTP/1.1 server: enough for the client's requests, and free to misbehave on purpose.
class DevHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(DevExchange *)>;

    explicit DevHttpServer(Handler handler, QObject *parent = nullptr);
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const { return server_.errorString(); }

    static QByteArray reasonPhrase(int status);

private:
    void accept();

    QTcpServer server_;
    Handler handler_;
};
