// The support service against the development back end: ticket bodies, replies, token use, statuses,
// encoded ids, the signed-out case and the whole-request limit.
#include "side_fixture.h"

#include "support_service.h"

#include <QDir>

using nlohmann::ordered_json;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(DevFault)

namespace {

const QString submitRoute = QStringLiteral("POST /v1/support/tickets");
const QString listRoute = QStringLiteral("GET /v1/support/tickets");
const QString unreadRoute = QStringLiteral("GET /v1/support/unread-count");
const QString refreshRoute = QStringLiteral("POST /v1/auth/refresh");

// LOCALAPPDATA pointed at a folder of the test's own for as long as it lives.
struct LocalAppData {
    explicit LocalAppData(std::optional<QByteArray> lines)
    {
        if (!lines) {
            qunsetenv("LOCALAPPDATA");
            return;
        }
        qputenv("LOCALAPPDATA", dir.path().toUtf8());
        QDir(dir.path()).mkpath(QStringLiteral("naveth"));
        QFile log(dir.filePath(QStringLiteral("naveth/naveth.log")));
        if (!log.open(QIODevice::WriteOnly)) qFatal("cannot write the log");
        log.write(*lines);
    }
    ~LocalAppData() { qunsetenv("LOCALAPPDATA"); }
    QTemporaryDir dir;
};

QByteArray lines(int count)
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += "core line " + QByteArray::number(i) + "\r\n";
    return out;
}

SupportContext context()
{
    SupportContext c;
    c.appVersion = QStringLiteral("naveth-windows/0.1.30");
    c.tunnelState = QStringLiteral("connected");
    c.activeServer = QStringLiteral("de1.naveth.test:443");
    return c;
}

} // namespace

class TestSupportService : public QObject {
    Q_OBJECT
private slots:
    void submitBody_data()
    {
        QTest::addColumn<bool>("anonymous");
        QTest::addColumn<bool>("attachLogs");
        QTest::addColumn<int>("logLines");     // -1: LOCALAPPDATA unset
        QTest::addColumn<int>("firstLogLine"); // 0: no "logs"
        QTest::newRow("named, logs not asked for") << false << false << 3 << 0;
        QTest::newRow("anonymous, 501 lines lose the first") << true << true << 501 << 2;
        QTest::newRow("499 lines whole") << false << true << 499 << 1;
        QTest::newRow("empty log file") << false << true << 0 << 0;
        QTest::newRow("no LOCALAPPDATA") << false << true << -1 << 0;
    }
    void submitBody()
    {
        QFETCH(bool, anonymous);
        QFETCH(bool, attachLogs);
        QFETCH(int, logLines);
        QFETCH(int, firstLogLine);
        LocalAppData folder(logLines < 0 ? std::nullopt : std::optional(lines(logLines)));
        SideFixture f;
        f.loadAndSignIn();
        const QString text = QStringLiteral("  Cannot\nconnect\tsince today  ");
        const SupportSubmitResult result =
            f.await(SupportService(f.provider.get())
                        .submitTicket(SupportType::connection, text, context(), anonymous, attachLogs));
        QVERIFY(result.ok);
        QCOMPARE(result.number, std::optional<qint64>(f.backend.state().nextTicketNumber - 1));

        const auto sent = f.backend.requestsTo(submitRoute);
        QCOMPARE(sent.size(), 1);
        const ordered_json body = sent.first().json();
        QStringList keys;
        for (const auto &item : body.items())
            keys.append(QString::fromStdString(item.key()));
        QStringList expected{"subject", "category", "body"};
        if (anonymous) expected.append(QStringLiteral("anonymous"));
        expected.append(QStringLiteral("context"));
        if (firstLogLine) expected.append(QStringLiteral("logs"));
        QCOMPARE(keys, expected);
        const auto textOf = [&body](const char *key) {
            return QString::fromStdString(body[key].get<std::string>());
        };
        QCOMPARE(textOf("subject"), QStringLiteral("[Connection] Cannot connect since today"));
        QCOMPARE(textOf("category"), QStringLiteral("connection"));
        QCOMPARE(textOf("body"), text);
        if (anonymous) QVERIFY(body["anonymous"] == true);
        QCOMPARE(body["context"].dump(), context().toMap().dump());
        QCOMPARE(sent.first().header("Authorization"),
                 "Bearer " + f.provider->session()->accessToken.toUtf8());
        QVERIFY(sent.first().header("User-Agent").startsWith("naveth-"));
        if (firstLogLine) {
            const QStringList logs = textOf("logs").split(QLatin1Char('\n'));
            QCOMPARE(logs.size(), logLines - firstLogLine + 1);
            QCOMPARE(logs.first(), QStringLiteral("core line %1").arg(firstLogLine));
            QCOMPARE(logs.last(), QStringLiteral("core line %1").arg(logLines));
        }
    }

    void submitReply_data()
    {
        QTest::addColumn<DevFault>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("number"); // -1: none
        QTest::newRow("real number cut")
            << SideFixture::reply(R"({"id":"t","number":12.0})", 201) << true << qint64(12);
        QTest::newRow("text number is none")
            << SideFixture::reply(R"({"number":"12"})", 201) << true << qint64(-1);
        QTest::newRow("body not JSON") << SideFixture::reply("<html>", 200) << true << qint64(-1);
        QTest::newRow("500") << SideFixture::fault(500) << false << qint64(-1);
        QTest::newRow("401 twice") << SideFixture::fault(401, 2) << false << qint64(-1);
    }
    void submitReply()
    {
        QFETCH(DevFault, answer);
        QFETCH(bool, ok);
        QFETCH(qint64, number);
        SideFixture f;
        f.loadAndSignIn();
        f.backend.setFault(submitRoute, answer);
        const auto result =
            f.await(SupportService(f.provider.get())
                        .submitTicket(SupportType::other, QStringLiteral("x"), context(), false, false));
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.number, number < 0 ? std::nullopt : std::optional(number));
    }

    // A 401 refreshes the session once and repeats the call once.
    void unauthorizedOnce_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("unread count") << unreadRoute;
        QTest::newRow("ticket list") << listRoute;
    }
    void unauthorizedOnce()
    {
        QFETCH(QString, route);
        SideFixture f;
        f.loadAndSignIn();
        QTRY_VERIFY(f.provider->subscription().has_value());
        f.setUnread(1);
        f.backend.clearRequests();
        f.backend.setFault(route, SideFixture::fault(401));
        SupportService service(f.provider.get());
        if (route == unreadRoute)
            QCOMPARE(f.await(service.getUnreadCount()), qint64(1));
        else
            QCOMPARE(f.await(service.listMyTickets()).size(), f.demo().tickets.size());
        QCOMPARE(f.count(route), 2);
        QCOMPARE(f.count(refreshRoute), 1);
        const auto calls = f.backend.requestsTo(route);
        QVERIFY(calls[0].header("Authorization") != calls[1].header("Authorization"));
    }

    void statusAndReading()
    {
        SideFixture f;
        f.loadAndSignIn();
        SupportService service(f.provider.get());
        f.backend.setFault(listRoute, SideFixture::fault(503));
        try {
            f.await(service.listMyTickets());
            QFAIL("503 must fail");
        } catch (const SupportHttpError &e) {
            QCOMPARE(e.code, 503);
            QCOMPARE(e.text(), QStringLiteral("http_503"));
        }
        QCOMPARE(f.backend.requestsTo(listRoute).last().query, "status=all");

        const auto tickets = f.await(service.listMyTickets());
        QVERIFY(!tickets.isEmpty());
        const QString id = tickets.first().id;
        f.await(service.postMessage(id, QStringLiteral("Any news?")));
        const SupportTicketThread thread = f.await(service.getTicket(id));
        QCOMPARE(thread.ticket.id, id);
        QCOMPARE(thread.messages.last().body, QStringLiteral("Any news?"));
        QVERIFY(thread.messages.last().isUser());
        QCOMPARE(f.backend.requestsTo(QStringLiteral("POST /v1/support/tickets/{id}/messages"))
                     .last()
                     .json()
                     .dump(),
                 R"({"body":"Any news?"})");
    }

    void idsStayOneSegment()
    {
        SideFixture f;
        f.loadAndSignIn();
        SupportService service(f.provider.get());
        f.backend.clearRequests();
        QVERIFY_THROWS_EXCEPTION(SupportHttpError, f.await(service.getTicket(QStringLiteral("a/b c"))));
        QCOMPARE(f.backend.requests().last().path, "/api/v1/support/tickets/a%2Fb%20c");
        f.backend.clearRequests();
        QVERIFY_THROWS_EXCEPTION(InvalidRequestError, f.await(service.getTicket(QStringLiteral(".."))));
        QVERIFY_THROWS_EXCEPTION(InvalidRequestError,
                                 f.await(service.postMessage(QStringLiteral("."), QStringLiteral("x"))));
        QVERIFY(f.backend.requests().isEmpty());
    }

    void signedOutSendsNothing()
    {
        SideFixture f;
        f.await(f.provider->load());
        f.backend.clearRequests();
        SupportService service(f.provider.get());
        QCOMPARE(f.await(service.getUnreadCount()), qint64(0));
        QVERIFY_THROWS_EXCEPTION(SupportNotLoggedIn, f.await(service.listMyTickets()));
        QVERIFY_THROWS_EXCEPTION(SupportNotLoggedIn, f.await(service.getTicket(QStringLiteral("t"))));
        QVERIFY_THROWS_EXCEPTION(SupportNotLoggedIn, f.await(service.postMessage(QStringLiteral("t"), "x")));
        QVERIFY(!f.await(service.submitTicket(SupportType::billing, "x", context(), false, false)).ok);
        QVERIFY(f.backend.requests().isEmpty());
    }

    // The head comes at once and the body trickles: the whole-request limit ends the call.
    void wholeRequestLimit()
    {
        SideFixture f;
        f.loadAndSignIn();
        Timings t = Timings::current();
        t.wholeRequestTimeout = 150ms;
        Timings::set(t);
        DevFault trickle;
        trickle.bodyPieceDelayMs = 200;
        trickle.bodyPieces = 3;
        f.backend.setFault(listRoute, trickle);
        SupportService service(f.provider.get());
        QVERIFY_THROWS_EXCEPTION(TransportError, f.await(service.listMyTickets()));
        // The next call is not disturbed by the aborted one.
        QVERIFY(!f.await(service.listMyTickets()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSupportService)
#include "test_support_service.moc"
