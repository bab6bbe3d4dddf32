#include "socks5_listener.h"

#include <QTcpSocket>
#include <QtEndian>
#include <QTest>

#include <memory>

namespace {

// Takes ints so that values above 127, such as 0xFF, can be listed without a narrowing error; each
// is cut to one byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// The listener serves from its own threads, so the test may block on its socket.
std::unique_ptr<QTcpSocket> connectTo(const Socks5Listener &listener)
{
    const QString address = QString::fromStdString(listener.address());
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QStringLiteral("127.0.0.1"), address.section(QLatin1Char(':'), 1).toUShort());
    return s->waitForConnected(5000) ? std::move(s) : nullptr;
}

// Returns fewer than n bytes if the peer closes or stays silent for 5 s, so callers must check the
// content or size of the result.
QByteArray readExactly(QTcpSocket &s, qsizetype n)
{
    while (s.bytesAvailable() < n && s.waitForReadyRead(5000)) {
    }
    return s.read(n);
}

// Connected to the endpoint on `port` through the listener, past its reply.
std::unique_ptr<QTcpSocket> openTest(const Socks5Listener &listener, quint16 port)
{
    auto s = connectTo(listener);
    if (!s) return nullptr;
    s->write(bytes({5, 1, 0}));
    // Sent without waiting for the answer to the greeting, so the listener may find both messages
    // in one read. The high port byte is fixed at 0, which limits this helper to ports below 256.
    s->write(bytes({5, 1, 0, 1, 198, 18, 0, 1, 0, int(port)}));
    if (readExactly(*s, 2) != bytes({5, 0}) || readExactly(*s, 10) != bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}))
        return nullptr;
    return s;
}

bool closedByPeer(QTcpSocket &s)
{
    // The state is checked first because waitForDisconnected returns false on a socket that is
    // already closed.
    return s.state() == QAbstractSocket::UnconnectedState || s.waitForDisconnected(5000);
}

} // namespace

class TestSocks5Listener : public QObject {
    Q_OBJECT
    Socks5Listener listener_;

private slots:
    // Port 0 lets the system pick a free port, so test runs do not collide. An empty string from
    // start means success.
    void init() { QCOMPARE(listener_.start("127.0.0.1:0"), std::string()); }
    void cleanup() { listener_.stop(); }

    // Nothing but the in-tunnel endpoint is ever served, so nothing leaves the machine.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        const QByteArray noAuth = bytes({5, 1, 0});
        const auto refused = [](int code) { return bytes({5, code, 0, 1, 0, 0, 0, 0, 0, 0}); };
        // Refused at the greeting already. The empty request tells refusals() to compare the first
        // two bytes and skip the second exchange.
        QTest::newRow("no acceptable method") << bytes({5, 1, 2}) << QByteArray() << bytes({5, 0xFF});
        QTest::newRow("other address") << noAuth << bytes({5, 1, 0, 1, 10, 0, 0, 1, 0, 80}) << refused(2);
        QTest::newRow("endpoint, other port")
            << noAuth << bytes({5, 1, 0, 1, 198, 18, 0, 1, 0, 4}) << refused(2);
        QTest::newRow("endpoint, port 0") << noAuth << bytes({5, 1, 0, 1, 198, 18, 0, 1, 0, 0}) << refused(2);
        // The port bytes 1, 1 are 257 in big-endian order; a listener that looked only at the low
        // byte would take it for port 1.
        QTest::newRow("endpoint, high byte")
            << noAuth << bytes({5, 1, 0, 1, 198, 18, 0, 1, 1, 1}) << refused(2);
        QTest::newRow("IPv6") << noAuth
                              << bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1})
                              << refused(2);
        // The endpoint's address written as a name of 10 characters is refused too, even with the
        // served port 1.
        QTest::newRow("name") << noAuth
                              << bytes(
                                     {5, 1, 0, 3, 10, '1', '9', '8', '.', '1', '8', '.', '0', '.', '1', 0, 1})
                              << refused(2);
        QTest::newRow("bind command") << noAuth << bytes({5, 2, 0, 1, 198, 18, 0, 1, 0, 1}) << refused(7);
        // Only four bytes are sent: the length of an address of unknown type cannot be known, so
        // the refusal must come without waiting for more.
        QTest::newRow("unknown address type") << noAuth << bytes({5, 1, 0, 9}) << refused(8);
    }
    void refusals()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        auto s = connectTo(listener_);
        QVERIFY(s);
        s->write(greeting);
        QByteArray answer = readExactly(*s, 2);
        if (!request.isEmpty()) {
            QCOMPARE(answer, bytes({5, 0}));
            s->write(request);
            answer = readExactly(*s, reply.size());
        }
        QCOMPARE(answer, reply);
        QVERIFY(closedByPeer(*s));
        QCOMPARE(s->bytesAvailable(), 0);
    }

    void echoAndUploadCount()
    {
        auto echo = openTest(listener_, 3);
        QVERIFY(echo);
        const QByteArray message = bytes({1, 2, 3, 4, 5, 6, 7, 8});
        // Header and first message go out in one write, so bytes that arrive along with the header
        // must be kept as test data.
        echo->write(bytes({1, 3, 0, 0}) + message);
        QCOMPARE(readExactly(*echo, 8), message);
        echo->write(message);
        QCOMPARE(readExactly(*echo, 8), message);
        echo->disconnectFromHost();

        auto upload = openTest(listener_, 2);
        QVERIFY(upload);
        // 196613 bytes, not a multiple of 64 KiB, so losing a partial last block would show in the
        // count.
        const qsizetype sent = 3 * 65536 + 5;
        upload->write(bytes({1, 1, 0, 0}) + QByteArray(sent, 'u'));
        const QByteArray count = readExactly(*upload, 8);
        QCOMPARE(count.size(), 8);
        QCOMPARE(qFromBigEndian<quint64>(count.constData()), quint64(sent));
        upload->disconnectFromHost();

        listener_.stop(); // joins every connection: the counts are final
        // Up: the two headers, the echo's 16 bytes and the upload; down: the echo and the count.
        QCOMPARE(listener_.bytesUp(), quint64(4 + 16 + 4 + sent));
        // The SOCKS greeting, request and replies are in neither total: up is 196637 and down is
        // 24.
        QCOMPARE(listener_.bytesDown(), quint64(16 + 8));
    }

    void downloadLastsItsDurationThenCloses()
    {
        auto s = openTest(listener_, 1);
        QVERIFY(s);
        s->write(bytes({1, 0, 0, 0})); // 0 s is read as 1 s
        qint64 received = 0;
        while (s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(5000))
            received += s->readAll().size();
        // Picks up data still buffered when the connection ended; without it the total could fall
        // short of the listener's count.
        received += s->readAll().size();
        QVERIFY(closedByPeer(*s));
        QVERIFY(received > 0);
        listener_.stop();
        QCOMPARE(listener_.bytesDown(), quint64(received));
    }

    void stopEndsLiveConnections()
    {
        auto download = openTest(listener_, 1);
        QVERIFY(download);
        // Asks for 30 s, so the download is still running when stop is called; the byte read next
        // proves that it has begun.
        download->write(bytes({1, 30, 0, 0}));
        QVERIFY(readExactly(*download, 1).size() == 1);
        auto idle = connectTo(listener_); // mid-handshake, never speaks
        QVERIFY(idle);
        listener_.stop();
        QCOMPARE(listener_.address(), std::string());
        QVERIFY(closedByPeer(*idle));
        // And it can listen again.
        QCOMPARE(listener_.start("127.0.0.1:0"), std::string());
        QVERIFY(openTest(listener_, 3));
    }

    void listenAddresses_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QString>("error");
        QTest::newRow("no port") << "127.0.0.1"
                                 << "listen must be host:port";
        QTest::newRow("port not a number") << "127.0.0.1:x"
                                           << "listen must be host:port";
        QTest::newRow("port too large") << "127.0.0.1:70000"
                                        << "listen must be host:port";
        // The host part is accepted but not used for binding: the address reported afterwards
        // still starts with 127.0.0.1.
        QTest::newRow("all interfaces stay on loopback") << "0.0.0.0:0"
                                                         << "";
        QTest::newRow("a name stays on loopback") << "localhost:0"
                                                  << "";
    }
    void listenAddresses()
    {
        QFETCH(QString, listen);
        QFETCH(QString, error);
        Socks5Listener other;
        QCOMPARE(QString::fromStdString(other.start(listen.toStdString())), error);
        if (error.isEmpty())
            QVERIFY(QString::fromStdString(other.address()).startsWith(QLatin1String("127.0.0.1:")));
    }

    void takenPortFallsBackToAnyPort()
    {
        // The listener started in init() still holds this port, so the second one must succeed on
        // another port and serve there.
        const std::string taken = listener_.address();
        Socks5Listener other;
        QCOMPARE(other.start(taken), std::string());
        QVERIFY(other.address() != taken);
        QVERIFY(openTest(other, 3));
    }
};

QTEST_GUILESS_MAIN(TestSocks5Listener)
#include "test_socks5_listener.moc"
