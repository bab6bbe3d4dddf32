#pragma once

#include "platform/clock.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <sys/socket.h>

// A SOCKS5 listener and speed-test endpoint in the test's own thread, scripted per test, that records
// the exact bytes it receives. With `socks` false it is the endpoint alone (the direct path).
class FakeTunnel : public QObject {
public:
    // One scripted download step: move the manual clock, then send bytes (-1 closes, -2 resets).
    static constexpr qsizetype resetStep = -2;
    struct Step {
        int advanceMs;
        qsizetype bytes;
    };

    bool socks = true;
    std::optional<QByteArray> methodReply = QByteArray("\x05\x00", 2); // absent: never answer
    bool closeAfterMethod = false;
    std::function<std::optional<QByteArray>(quint16 port)> connectReply = [](quint16) {
        return QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    };
    bool closeAfterConnectReply = false;

    ManualClock *clock = nullptr;
    std::vector<int> echoDelaysMs;     // per exchange, how far the manual clock moves before the answer
    int echoReplies = -1;              // how many exchanges it answers (-1: all) ...
    bool echoCloseAfterReplies = true; // ... before it closes, or else falls silent
    std::vector<Step> downloadSteps;   // run 30 ms apart once the header has come
    enum class Upload { answerCount, silent, close, reset } upload = Upload::answerCount;
    std::optional<quint64> uploadAnswer; // answered instead of the received count

    QList<QByteArray> greetings, requests, headers, echoMessages;
    quint64 uploadReceived = 0;

    FakeTunnel()
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (auto *s = server_.nextPendingConnection())
                accept(s);
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QString listen() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

private:
    struct Conn {
        QTcpSocket *socket;
        QByteArray in;
        int stage = 0; // 0 greeting, 1 request, 2 header, 3 test
        quint16 port = 0;
        int echoes = 0;
        std::unique_ptr<QTimer> quiet;
    };

    void accept(QTcpSocket *s)
    {
        auto conn = std::make_shared<Conn>();
        conn->socket = s;
        conn->stage = socks ? 0 : 2;
        conn->port = socks ? 0 : 3;
        connect(s, &QTcpSocket::readyRead, this, [this, conn] {
            conn->in += conn->socket->readAll();
            step(*conn);
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }

    static void close(Conn &c) { c.socket->disconnectFromHost(); }
    // Ends the connection with a reset rather than an orderly close: no lingering, so the kernel sends RST.
    static void reset(QTcpSocket *s)
    {
        const linger now{1, 0};
        ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        s->abort();
    }

    void step(Conn &c)
    {
        if (c.stage == 0 && c.in.size() >= 3) {
            greetings << c.in.left(3);
            c.in.remove(0, 3);
            c.stage = 1;
            if (!methodReply) return;
            c.socket->write(*methodReply);
            if (closeAfterMethod) return close(c);
        }
        if (c.stage == 1 && c.in.size() >= 10) {
            requests << c.in.left(10);
            c.port = qFromBigEndian<quint16>(c.in.constData() + 8);
            c.in.remove(0, 10);
            c.stage = 2;
            const auto reply = connectReply(c.port);
            if (!reply) return;
            c.socket->write(*reply);
            if (closeAfterConnectReply) return close(c);
        }
        if (c.stage == 2 && c.in.size() >= 4) {
            headers << c.in.left(4);
            c.in.remove(0, 4);
            c.stage = 3;
            if (c.port == 1) runDownload(c.socket, 0);
        }
        if (c.stage == 3 && c.port == 3) echo(c);
        if (c.stage == 3 && c.port == 2) countUpload(c);
    }

    void echo(Conn &c)
    {
        while (c.in.size() >= 8) {
            echoMessages << c.in.left(8);
            if (c.echoes == echoReplies) {
                c.in.clear();
                return;
            }
            if (clock && c.echoes < int(echoDelaysMs.size()))
                clock->advance(std::chrono::milliseconds(echoDelaysMs[c.echoes]));
            c.socket->write(c.in.left(8));
            c.in.remove(0, 8);
            ++c.echoes;
            if (c.echoes == echoReplies && echoCloseAfterReplies) return close(c);
        }
    }

    void runDownload(QPointer<QTcpSocket> s, size_t i)
    {
        if (!s || i >= downloadSteps.size()) return;
        const Step st = downloadSteps[i];
        if (clock) clock->advance(std::chrono::milliseconds(st.advanceMs));
        if (st.bytes == resetStep) return reset(s);
        if (st.bytes < 0) return s->disconnectFromHost();
        s->write(QByteArray(st.bytes, 'd'));
        QTimer::singleShot(30, this, [this, s, i] { runDownload(s, i + 1); });
    }

    void countUpload(Conn &c)
    {
        uploadReceived += c.in.size();
        c.in.clear();
        if (!c.quiet) {
            c.quiet = std::make_unique<QTimer>();
            c.quiet->setSingleShot(true);
            c.quiet->setInterval(50);
            connect(c.quiet.get(), &QTimer::timeout, this, [this, s = QPointer<QTcpSocket>(c.socket)] {
                if (!s) return;
                if (upload == Upload::close) return s->disconnectFromHost();
                if (upload == Upload::reset) return reset(s);
                if (upload == Upload::silent) return;
                QByteArray count(8, '\0');
                qToBigEndian<quint64>(uploadAnswer.value_or(uploadReceived), count.data());
                s->write(count);
            });
        }
        c.quiet->start();
    }

    QTcpServer server_;
};
