// Reports of failed tunnel starts, against the development back end.
#include "binder_fixture.h"

#include "services/backend/client_error_reporter.h"
#include "services/http/user_agent.h"

// Reaches a state the public operations never leave behind: a session without a server address.
class AccountProviderTestAccess {
public:
    // The session itself stays, so the row that uses this tests the missing address alone.
    static void dropServerUrl(AccountProvider &p) { p.serverUrl_.reset(); }
};

namespace {

// Method and path in one string: the same key sets faults and picks out recorded requests.
const QString route = QStringLiteral("POST /v1/support/client-errors");

// A QString column cannot hold nullopt, so the marker stands for it: "<absent>" gives no value,
// while "" gives a present but empty string.
std::optional<QString> optionalText(const QString &text)
{
    return text == QLatin1String("<absent>") ? std::nullopt : std::optional(text);
}

} // namespace

// Each test builds its own AccountFixture and judges the reporter from outside, by the requests
// recorded for the route and by the lines in the debug log.
class TestClientErrorReporter : public QObject {
    Q_OBJECT

private slots:
    // The build suffix is there to be dropped: "0.1.30+abc1234" must appear as
    // "naveth-windows/0.1.30" in both the body and the User-Agent header.
    void initTestCase() { UserAgent::initFrom(QStringLiteral("0.1.30+abc1234")); }
    void cleanupTestCase() { UserAgent::reset(); }

    void sentOnlyWithASessionAndAServerAddress_data()
    {
        QTest::addColumn<QString>("account"); // "signed in", "signed out", "no server address"
        QTest::addColumn<QString>("serverAddr");
        QTest::addColumn<QString>("sni");
        QTest::addColumn<QString>("body"); // "" when nothing is sent
        // Bodies are compared as text, so the order of the keys matters as well as their values.
        const QString tail =
            QStringLiteral(R"("client_version":"naveth-windows/0.1.30","platform":"windows"})");
        QTest::newRow("all keys")
            << "signed in"
            << "a.test:443"
            << "cdn.test"
            << R"({"message":"EXCEPTION: boom","server_addr":"a.test:443","sni":"cdn.test",)" + tail;
        QTest::newRow("empty keys left out") << "signed in"
                                             << ""
                                             << ""
                                             << R"({"message":"EXCEPTION: boom",)" + tail;
        QTest::newRow("absent keys left out") << "signed in"
                                              << "<absent>"
                                              << "<absent>"
                                              << R"({"message":"EXCEPTION: boom",)" + tail;
        QTest::newRow("signed out") << "signed out"
                                    << "a.test:443"
                                    << "cdn.test"
                                    << "";
        QTest::newRow("no server address") << "no server address"
                                           << "a.test:443"
                                           << "cdn.test"
                                           << "";
    }
    void sentOnlyWithASessionAndAServerAddress()
    {
        QFETCH(QString, account);
        QFETCH(QString, serverAddr);
        QFETCH(QString, sni);
        QFETCH(QString, body);
        AccountFixture f;
        // The signed-out row needs this load, so that it differs from the others only in the
        // missing sign-in.
        AccountFixture::await(f.provider->load());
        if (account != QLatin1String("signed out")) f.loadAndSignIn();
        if (account == QLatin1String("no server address"))
            AccountProviderTestAccess::dropServerUrl(*f.provider);
        f.backend.clearRequests();

        ClientErrorReporter reporter(*f.provider);
        DebugCapture log;
        awaitTask(
            reporter.report(QStringLiteral("EXCEPTION: boom"), optionalText(serverAddr), optionalText(sni)));
        const auto sent = f.backend.requestsTo(route);
        // An empty expected body means no request at all; leaving here also keeps first() below
        // from running on an empty list.
        if (body.isEmpty()) {
            QCOMPARE(sent.size(), 0);
            return;
        }
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QString::fromUtf8(sent.first().body), body);
        QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.first().header("Authorization"),
                 "Bearer " + f.provider->session()->accessToken.toUtf8());
        QCOMPARE(sent.first().header("User-Agent"), QByteArray("naveth-windows/0.1.30"));
        QCOMPARE(log.matching(QStringLiteral("ClientErrorReporter")).size(), 0);
    }

    void refusalsEndSilentlyAndTheTokenIsSentAsItIs_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("500") << 500;
    }
    void refusalsEndSilentlyAndTheTokenIsSentAsItIs()
    {
        QFETCH(int, status);
        AccountFixture f;
        f.loadAndSignIn();
        // Copied before the clock moves, so the header is compared with the token as it was at
        // sign-in.
        const QString token = f.provider->session()->accessToken;
        f.clock.advance(24h); // long past the token's expiry
        f.backend.setFault(route, statusFault(status));
        // Clears the sign-in traffic, so that the counts below cover the report alone.
        f.backend.clearRequests();

        ClientErrorReporter reporter(*f.provider);
        DebugCapture log;
        awaitTask(reporter.report(QStringLiteral("x")));
        const auto sent = f.backend.requestsTo(route);
        QCOMPARE(sent.size(), 1); // no second try
        // With the token expired, a reporter that renewed it first would show up here.
        QCOMPARE(f.count(QStringLiteral("POST /v1/auth/refresh")), 0);
        QCOMPARE(sent.first().header("Authorization"), "Bearer " + token.toUtf8());
        QCOMPARE(log.matching(QStringLiteral("ClientErrorReporter")).size(), 0);
    }

    void aSlowBackEndNeverDelaysTheCaller()
    {
        AccountFixture f;
        Timings t;
        // The three times are set well apart: the report gives up at 200 ms, the reply would come
        // after 3000 ms, and the check below allows 2000 ms. A report that waited for the reply
        // would therefore fail the test.
        t.errorReportTimeout = 200ms;
        Timings::set(t);
        f.loadAndSignIn();
        f.backend.setFault(route, headDelay(3000));

        auto reporter = std::make_unique<ClientErrorReporter>(*f.provider);
        DebugCapture log;
        QElapsedTimer elapsed;
        elapsed.start();
        auto report = reporter->report(QStringLiteral("x"), QStringLiteral("a.test:443"));
        // The task has started but is suspended, so control is back here before any reply.
        QVERIFY(!report.isReady()); // the caller goes on at once
        // The running report must not touch its reporter after this point. The provider it was
        // given lives on in the fixture.
        reporter.reset();           // a newer reporter may take its place meanwhile
        awaitTask(std::move(report));
        QVERIFY(elapsed.elapsed() < 2000);
        // A timeout leaves one log line, unlike the 401 and 500 replies above, which leave none.
        // The 200 in the text is the limit set at the start of this test.
        QCOMPARE(
            log.matching(QStringLiteral("ClientErrorReporter: report failed: no reply within 200 ms")).size(),
            1);
    }
};

// Runs the tests under a QCoreApplication, which gives the awaited tasks an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestClientErrorReporter)
#include "test_client_error_reporter.moc"
