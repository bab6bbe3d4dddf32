#include "failure_kind.h"
#include "fake_backend.h"
#include "refusing_port.h"
#include "task_wait.h"

#include "account_service.h"
#include "services/http/failover_http_client.h"
#include "services/http/user_agent.h"
#include "services/http/user_agent_client.h"

#include "platform/timings.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <zlib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port that nobody listens on, held for the whole run.
QString refusedBase()
{
    static RefusingPort refusing;
    return refusing.base();
}

// A loopback address whose connects never complete, as on a network that drops packets to it: a
// listener with no room in its accept queue, filled by one connection that is never accepted, so
// the kernel drops every further SYN.
class BlackHole {
public:
    BlackHole()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr *>(&address), length);
        ::listen(fd_, 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        filler_.connectToHost(QHostAddress::LocalHost, port_);
        filler_.waitForConnected(2000);
    }
    ~BlackHole() { ::close(fd_); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(port_); }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    QTcpSocket filler_;
};

DeviceIdentity identity()
{
    DeviceIdentity id;
    id.deviceId = QStringLiteral("machine-1");
    id.hwIdKind = QStringLiteral("machine_guid");
    id.osVersion = QStringLiteral("Windows 11 Pro");
    return id;
}

DevFault fault(std::function<void(DevFault &)> set)
{
    DevFault f;
    set(f);
    return f;
}

} // namespace

class TestHttpClients : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void userAgent_data();
    void userAgent();
    void headTimeVersusSlowBody_data();
    void headTimeVersusSlowBody();
    void timeoutTextCarriesNoQuery();
    void redirects_data();
    void redirects();
    void redirectOfPost_data();
    void redirectOfPost();
    void failoverOrderFollowsLastGood();
    void errorStatusIsAnAnswer();
    void refusedReplyLeftUnreadEndsOnce_data();
    void refusedReplyLeftUnreadEndsOnce();
    void foreignUrlGoesUnchangedToEveryAttempt();
    void postIsResentOnlyWhenNeverSent();
    void signInReachesAFrontPastAnAddressThatNeverAnswers();
    void failoverGivesEveryAddressItsOwnTime_data();
    void failoverGivesEveryAddressItsOwnTime();
    void undecodableBodyIsATransportError_data();
    void undecodableBodyIsATransportError();
    void largeGzipBodyMustEnd_data();
    void largeGzipBodyMustEnd();
    void gzipBodyPastTheLimitIsRefused();

private:
    std::unique_ptr<FakeBackend> a_, b_;
};

void TestHttpClients::initTestCase()
{
    UserAgent::initFrom(QStringLiteral("0.1.30+68e1d4b"));
}

void TestHttpClients::init()
{
    Timings t;
    t.httpHeadTimeout = std::chrono::milliseconds(300);
    t.bodyStallTimeout = std::chrono::milliseconds(300);
    Timings::set(t);
    a_ = std::make_unique<FakeBackend>();
    b_ = std::make_unique<FakeBackend>();
}

void TestHttpClients::cleanup()
{
    a_.reset();
    b_.reset();
    Timings::reset();
}

void TestHttpClients::userAgent_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("none set") << QByteArray() << QByteArray() << QByteArray("naveth-windows/0.1.30");
    QTest::newRow("caller's, canonical case")
        << QByteArray("User-Agent") << QByteArray("mine/1") << QByteArray("mine/1");
    QTest::newRow("caller's, lower case")
        << QByteArray("user-agent") << QByteArray("low/1") << QByteArray("low/1");
    QTest::newRow("caller's, mixed case")
        << QByteArray("uSeR-aGeNt") << QByteArray("mix/1") << QByteArray("mix/1");
}

void TestHttpClients::userAgent()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, sent);
    UserAgentClient client;
    HttpHeaders headers;
    if (!name.isEmpty()) headers.append({name, value});
    const HttpResponse r = waitTask(client.get(QUrl(a_->baseUrl() + "/v1/locations"), headers));
    QCOMPARE(r.status, 200);
    const DevRecord &record = a_->dev().requests().last();
    int count = 0;
    for (const auto &[key, v] : record.headers)
        count += key.compare("User-Agent", Qt::CaseInsensitive) == 0;
    QCOMPARE(count, 1);
    QCOMPARE(record.header("User-Agent"), sent);
}

void TestHttpClients::headTimeVersusSlowBody_data()
{
    QTest::addColumn<int>("headDelayMs");
    QTest::addColumn<int>("pieceDelayMs");
    QTest::addColumn<QString>("outcome");
    // The head limit and the body stall limit are both 3 s here, so a reply meant to arrive in time
    // keeps a second or more of slack on a loaded machine.
    QTest::newRow("head after the limit") << 6000 << 0 << "transport";
    QTest::newRow("head at once, body over twice the limit") << 0 << 1600 << "ok";
    QTest::newRow("head just inside the limit, slow body") << 500 << 1000 << "ok";
    // The same limit for a body that stops moving.
    QTest::newRow("head at once, body stalls") << 0 << 6000 << "transport";
}

void TestHttpClients::headTimeVersusSlowBody()
{
    QFETCH(int, headDelayMs);
    QFETCH(int, pieceDelayMs);
    QFETCH(QString, outcome);
    Timings t = Timings::current();
    t.httpHeadTimeout = std::chrono::milliseconds(3000);
    t.bodyStallTimeout = std::chrono::milliseconds(3000);
    Timings::set(t);
    a_->dev().setFault("GET /v1/locations", fault([&](DevFault &f) {
                           f.headDelayMs = headDelayMs;
                           f.bodyPieceDelayMs = pieceDelayMs;
                           f.bodyPieces = 4;
                       }));
    UserAgentClient client;
    HttpResponse response;
    QCOMPARE(failureOf([&] { response = waitTask(client.get(QUrl(a_->baseUrl() + "/v1/locations"))); }),
             outcome);
    if (outcome == QLatin1String("ok")) {
        QCOMPARE(response.status, 200);
        const auto body = nlohmann::json::parse(response.body.toStdString());
        QVERIFY(!body.at("countries").empty());
    }
}

void TestHttpClients::timeoutTextCarriesNoQuery()
{
    a_->dev().setFault("GET /v1/auth/qr/poll", fault([](DevFault &f) { f.headDelayMs = 800; }));
    UserAgentClient client;
    try {
        waitTask(client.get(QUrl(a_->baseUrl() + "/v1/auth/qr/poll?nonce=secret-nonce")));
        QFAIL("expected a time-out");
    } catch (const TransportError &e) {
        QVERIFY2(
            e.text().startsWith(QStringLiteral("request timed out after 15s \u2014 check network / DNS")),
            qPrintable(e.text()));
        QVERIFY(e.text().contains(QLatin1String("/v1/auth/qr/poll")));
        QVERIFY(!e.text().contains(QLatin1String("secret-nonce")));
        QVERIFY(!e.url.toString().contains(QLatin1String("secret-nonce")));
        QVERIFY(e.requestSent);
    }
}

void TestHttpClients::redirects_data()
{
    QTest::addColumn<QString>("target"); // "same" or "other" origin
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("requests");
    QTest::newRow("same origin, once") << "same" << 1 << "ok" << 2;
    QTest::newRow("same origin, five times") << "same" << 5 << "ok" << 6;
    QTest::newRow("same origin, six times") << "same" << 6 << "transport" << 6;
    QTest::newRow("other origin") << "other" << 1 << "transport" << 1;
}

void TestHttpClients::redirects()
{
    QFETCH(QString, target);
    QFETCH(int, times);
    QFETCH(QString, outcome);
    QFETCH(int, requests);
    // The head limit covers the whole chain; six exchanges must not race the shrunk one on a loaded host.
    Timings t = Timings::current();
    t.httpHeadTimeout = std::chrono::milliseconds(10000);
    Timings::set(t);
    // localhost is another origin than 127.0.0.1, though the same server.
    const QString base = target == QLatin1String("same")
                             ? a_->origin()
                             : QStringLiteral("http://localhost:%1").arg(a_->dev().port());
    a_->dev().setFault("GET /v1/me", fault([&](DevFault &f) {
                           f.status = 302;
                           f.headers = {{"Location", (base + "/api/v1/me").toUtf8()}};
                           f.times = times;
                       }));
    const QString token = a_->accessTokenFor("demo@naveth.test");
    UserAgentClient client;
    HttpResponse response;
    const QString got = failureOf([&] {
        response = waitTask(
            client.get(QUrl(a_->baseUrl() + "/v1/me"), {{"Authorization", "Bearer " + token.toUtf8()}}));
    });
    QCOMPARE(got, outcome);
    QCOMPARE(a_->dev().requestsTo("GET /v1/me").size(), requests);
    if (outcome == QLatin1String("ok")) {
        QCOMPARE(response.status, 200);
        QCOMPARE(a_->dev().requests().last().header("Authorization"), "Bearer " + token.toUtf8());
    }
}

void TestHttpClients::redirectOfPost_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("303 continues as a GET") << 303 << QByteArray("GET") << QByteArray();
    QTest::newRow("302 continues as a GET") << 302 << QByteArray("GET") << QByteArray();
    QTest::newRow("307 repeats the POST")
        << 307 << QByteArray("POST") << QByteArray(R"({"refresh_token":"x"})");
}

void TestHttpClients::redirectOfPost()
{
    QFETCH(int, status);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    DevFault moved;
    moved.status = status;
    moved.headers = {{"Location", "/api/v1/auth/logout"}};
    a_->dev().setFault("POST /v1/auth/logout", moved);
    UserAgentClient client;
    const HttpResponse r =
        waitTask(client.post(QUrl(a_->baseUrl() + "/v1/auth/logout"), {{"Content-Type", "application/json"}},
                             R"({"refresh_token":"x"})"));
    const DevRecord &second = a_->dev().requests().last();
    QCOMPARE(second.method, method);
    QCOMPARE(second.body, body);
    QCOMPARE(r.status, method == "GET" ? 405 : 204);
}

void TestHttpClients::failoverOrderFollowsLastGood()
{
    const QString base = refusedBase();
    FailoverHttpClient client({a_->baseUrl(), b_->baseUrl()}, std::make_shared<UserAgentClient>(), base);
    const QUrl url(base + "/v1/locations");
    DevFault drop;
    drop.dropConnection = true;
    drop.times = -1;

    // Order B, F1, F2: B refuses, F1 drops the connection, F2 answers.
    a_->dev().setFault("*", drop);
    QCOMPARE(waitTask(client.get(url)).status, 200);
    QCOMPARE(client.lastGood(), 2);
    QVERIFY(!a_->dev().requests().isEmpty());
    QCOMPARE(b_->dev().requests().size(), 1);

    // Now F2 first, then B, then F1.
    a_->dev().clearFaults();
    a_->dev().clearRequests();
    b_->dev().setFault("*", drop);
    QCOMPARE(waitTask(client.get(url)).status, 200);
    QCOMPARE(client.lastGood(), 1);
    QVERIFY(b_->dev().requests().size() > 1);
    QCOMPARE(a_->dev().requests().size(), 1);
    QCOMPARE(a_->dev().requests().last().path, QByteArray("/api/v1/locations"));

    // Every candidate failing gives the last failure and leaves the last good one.
    a_->dev().setFault("*", drop);
    QCOMPARE(failureOf([&] { waitTask(client.get(url)); }), QStringLiteral("transport"));
    QCOMPARE(client.lastGood(), 1);
}

void TestHttpClients::errorStatusIsAnAnswer()
{
    FailoverHttpClient client({b_->baseUrl()}, std::make_shared<UserAgentClient>(), a_->baseUrl());
    DevFault error;
    error.status = 500;
    a_->dev().setFault("GET /v1/locations", error);
    QCOMPARE(waitTask(client.get(QUrl(a_->baseUrl() + "/v1/locations"))).status, 500);
    QCOMPARE(b_->dev().requests().size(), 0);
    QCOMPARE(client.lastGood(), 0);
}

// A refused stream or refresh is dropped once its head is read; Qt is ending such a reply with an error
// of its own already, and it must not be ended a second time.
void TestHttpClients::refusedReplyLeftUnreadEndsOnce_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("401") << 401;
    QTest::newRow("403") << 403;
    QTest::newRow("500") << 500;
}

void TestHttpClients::refusedReplyLeftUnreadEndsOnce()
{
    QFETCH(int, status);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
    DevFault refusal;
    refusal.status = status;
    refusal.times = -1;
    a_->dev().setFault("GET /v1/me", refusal);
    UserAgentClient client;
    for (int i = 0; i < 5; ++i) {
        auto stream = waitTask(client.send(HttpRequest{"GET", QUrl(a_->baseUrl() + "/v1/me"), {}, {}, {}}));
        QCOMPARE(stream->status(), status);
    }
    // Qt ends the replies from the event loop.
    QTest::qWait(100);
}

void TestHttpClients::foreignUrlGoesUnchangedToEveryAttempt()
{
    // Not under the base address: no candidate's address is put in, every attempt goes to the URL.
    FailoverHttpClient client({a_->baseUrl()}, std::make_shared<UserAgentClient>(), b_->baseUrl());
    QCOMPARE(failureOf([&] { waitTask(client.get(QUrl(refusedBase() + "/v1/locations"))); }),
             QStringLiteral("transport"));
    QCOMPARE(a_->dev().requests().size(), 0);
    QCOMPARE(b_->dev().requests().size(), 0);
}

void TestHttpClients::postIsResentOnlyWhenNeverSent()
{
    const QByteArray body = R"({"refresh_token":"x"})";
    const HttpHeaders json{{"Content-Type", "application/json"}};

    // Refused before sending: the next candidate gets the whole POST.
    {
        const QString base = refusedBase();
        FailoverHttpClient client({a_->baseUrl()}, std::make_shared<UserAgentClient>(), base);
        QCOMPARE(waitTask(client.post(QUrl(base + "/v1/auth/logout"), json, body)).status, 204);
        QCOMPARE(a_->dev().requests().last().body, body);
        QCOMPARE(a_->dev().requests().last().method, QByteArray("POST"));
    }
    // Head time-out: the server may have acted, so the POST is not repeated; a GET is.
    {
        a_->dev().clearRequests();
        FailoverHttpClient client({b_->baseUrl()}, std::make_shared<UserAgentClient>(), a_->baseUrl());
        DevFault slow;
        slow.headDelayMs = 800;
        slow.times = -1;
        a_->dev().setFault("*", slow);
        QCOMPARE(
            failureOf([&] { waitTask(client.post(QUrl(a_->baseUrl() + "/v1/auth/logout"), json, body)); }),
            QStringLiteral("transport"));
        QCOMPARE(b_->dev().requests().size(), 0);
        QCOMPARE(waitTask(client.get(QUrl(a_->baseUrl() + "/v1/locations"))).status, 200);
        QCOMPARE(b_->dev().requests().size(), 1);
    }
}

void TestHttpClients::signInReachesAFrontPastAnAddressThatNeverAnswers()
{
    // The main address never completes a connect: every request, sign-in and refresh included, waits
    // out the head limit there and then goes to the front.
    BlackHole main;
    auto client = std::make_shared<FailoverHttpClient>(QStringList{a_->baseUrl()},
                                                       std::make_shared<UserAgentClient>(), main.base());
    AccountService service(main.base(), client);

    const Session first = waitTask(service.login(identity(), "demo@naveth.test", "en", "demo-password"));
    QVERIFY(!first.accessToken.isEmpty());
    QCOMPARE(client->lastGood(), 1);
    QCOMPARE(a_->dev().requestsTo("POST /v1/auth/login").size(), 1);

    // The front is tried first now, so the refresh lands there without a wait.
    const Session second = waitTask(service.refresh(first.refreshToken));
    QVERIFY(second.refreshToken != first.refreshToken);
    QCOMPARE(client->lastGood(), 1);
    QCOMPARE(a_->dev().requestsTo("POST /v1/auth/refresh").size(), 1);

    // With the front gone too, the main address is tried again and the last failure comes back.
    a_.reset();
    QCOMPARE(failureOf([&] { waitTask(service.refresh(second.refreshToken)); }), QStringLiteral("transport"));
    QCOMPARE(client->lastGood(), 1);
}

void TestHttpClients::failoverGivesEveryAddressItsOwnTime_data()
{
    QTest::addColumn<int>("headMs");
    QTest::addColumn<int>("wholeMs");
    QTest::addColumn<int>("frontHeadDelayMs");
    QTest::addColumn<QString>("failure"); // the start of the error text; empty: the front answers
    const QString headText = QStringLiteral("request timed out after 15s \u2014 check network / DNS");
    const QString wholeText = QStringLiteral("request did not complete within its time limit");
    // Head and whole-request limit in the shipped ratio, 1:1, scaled down.
    QTest::newRow("front answers inside its own head limit") << 1500 << 1500 << 500 << QString();
    QTest::newRow("front answers after its head limit") << 1500 << 1500 << 5000 << headText;
    // The large-request ratio, 1:4: the head limit still ends each attempt.
    QTest::newRow("larger whole limit, front answers late") << 1500 << 6000 << 500 << QString();
    // A whole-request limit below the head limit cuts each attempt with its own text.
    QTest::newRow("whole limit before the head limit") << 5000 << 1500 << 5000 << wholeText;
}

void TestHttpClients::failoverGivesEveryAddressItsOwnTime()
{
    QFETCH(int, headMs);
    QFETCH(int, wholeMs);
    QFETCH(int, frontHeadDelayMs);
    QFETCH(QString, failure);
    Timings t = Timings::current();
    t.httpHeadTimeout = std::chrono::milliseconds(headMs);
    t.wholeRequestTimeout = std::chrono::milliseconds(wholeMs);
    Timings::set(t);
    a_->dev().setFault("GET /v1/locations", fault([&](DevFault &f) { f.headDelayMs = frontHeadDelayMs; }));
    // The main address never completes a connect, so it takes its whole head limit.
    BlackHole main;
    FailoverHttpClient client({a_->baseUrl()}, std::make_shared<UserAgentClient>(), main.base());
    try {
        const HttpResponse response = waitTask(client.get(QUrl(main.base() + "/v1/locations")));
        QVERIFY2(failure.isEmpty(), "expected a failure");
        QCOMPARE(response.status, 200);
        QCOMPARE(client.lastGood(), 1);
    } catch (const TransportError &e) {
        QVERIFY2(!failure.isEmpty() && e.text().startsWith(failure), qPrintable(e.text()));
        QVERIFY(e.text().contains(a_->baseUrl()));
    }
    QCOMPARE(a_->dev().requestsTo("GET /v1/locations").size(), 1);
}

void TestHttpClients::undecodableBodyIsATransportError_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body"); // sent as gzip
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("intact");
    // {"countries":[]} as gzip.
    const QByteArray good = QByteArray::fromHex("1f8b0800000000000203ab564ace2fcd2b29ca4c2d56b28a8ead0500d95085f110000000");
    QByteArray damaged = good;
    damaged.replace(10, 8, QByteArray(8, '\xff'));
    QTest::newRow("200, intact") << 200 << good << "ok" << true;
    QTest::newRow("200, damaged") << 200 << damaged << "transport" << false;
    QTest::newRow("200, bytes after the stream") << 200 << good + "trailing bytes" << "transport" << false;
    // Sent with a length that matches what is sent, so only the stream itself shows the cut.
    QTest::newRow("200, stream cut in half") << 200 << good.left(good.size() / 2) << "transport" << false;
    QTest::newRow("200, trailer cut short") << 200 << good.chopped(6) << "transport" << false;
    QTest::newRow("200, header only") << 200 << good.left(10) << "transport" << false;
    QTest::newRow("200, empty body") << 200 << QByteArray() << "ok" << false;
    QTest::newRow("429, stream cut in half") << 429 << good.left(good.size() / 2) << "ok" << false;
    // An error status is a response, whatever Qt makes of its body.
    QTest::newRow("429, intact") << 429 << good << "ok" << true;
    QTest::newRow("429, damaged") << 429 << damaged << "ok" << false;
    QTest::newRow("500, damaged") << 500 << damaged << "ok" << false;
}

void TestHttpClients::undecodableBodyIsATransportError()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    QFETCH(bool, intact);
    a_->dev().setFault("GET /v1/locations", fault([&](DevFault &f) {
                           f.status = status;
                           f.body = body;
                           f.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}};
                       }));
    UserAgentClient client;
    HttpResponse response;
    QCOMPARE(failureOf([&] { response = waitTask(client.get(QUrl(a_->baseUrl() + "/v1/locations"))); }), outcome);
    if (outcome == QLatin1String("ok")) {
        QCOMPARE(response.status, status);
        if (intact) QCOMPARE(response.body, QByteArray(R"({"countries":[]})"));
    }
}

namespace {
QByteArray gzipped(const QByteArray &plain)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(plain.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// A body larger than one piece of the decoder's output, that compresses but not to nothing.
QByteArray largeBody()
{
    QByteArray body = "{\"countries\":[";
    for (int i = 0; body.size() < 100'000; ++i)
        body += "{\"code\":\"c" + QByteArray::number(i * 7919 % 100'003) + "\"},";
    body.chop(1);
    return body + "]}";
}
} // namespace

// With a length that matches what is sent: only the stream itself shows where it was cut.
void TestHttpClients::largeGzipBodyMustEnd_data()
{
    QTest::addColumn<int>("cut"); // bytes taken off the end of the compressed body
    QTest::addColumn<bool>("whole");
    const qsizetype size = gzipped(largeBody()).size();
    QTest::newRow("whole") << 0 << true;
    QTest::newRow("first half of the stream") << int(size - size / 2) << false;
    QTest::newRow("all but the last 6 bytes of the trailer") << 6 << false;
    QTest::newRow("all but the last byte") << 1 << false;
}

void TestHttpClients::largeGzipBodyMustEnd()
{
    QFETCH(int, cut);
    QFETCH(bool, whole);
    const QByteArray plain = largeBody();
    a_->dev().setFault("GET /v1/locations", fault([&](DevFault &f) {
                           f.status = 200;
                           f.body = gzipped(plain).chopped(cut);
                           f.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}};
                       }));
    UserAgentClient client;
    HttpResponse response;
    QCOMPARE(failureOf([&] { response = waitTask(client.get(QUrl(a_->baseUrl() + "/v1/locations"))); }),
             whole ? QStringLiteral("ok") : QStringLiteral("transport"));
    if (whole) QCOMPARE(response.body, plain);
}

// 64 MiB of zeros in 64 KiB: the reply limit counts what comes out, and nothing holds it whole.
void TestHttpClients::gzipBodyPastTheLimitIsRefused()
{
    const QByteArray bomb = gzipped(QByteArray(64 * 1024 * 1024, '\0'));
    QVERIFY(bomb.size() < 100 * 1024);
    a_->dev().setFault("GET /v1/locations", fault([&](DevFault &f) {
                           f.status = 200;
                           f.body = bomb;
                           f.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}};
                       }));
    UserAgentClient client;
    QCOMPARE(failureOf([&] { (void)waitTask(client.get(QUrl(a_->baseUrl() + "/v1/locations"))); }),
             QStringLiteral("format"));
}

QTEST_GUILESS_MAIN(TestHttpClients)
#include "test_http_clients.moc"
