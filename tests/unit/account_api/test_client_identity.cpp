/*
 * Checks how the client names itself to the back end and how it arrives at the addresses it talks
 * to. The user agent is global state made from the build's version, so it is reset after each test
 * and a test that needs it sets it up itself. Addresses start as one setting string, which
 * splitFronts() turns into a list; buildClient() then decides whether a failover client is needed,
 * and that client puts the base address ahead of the fronts. Escaping of URL parts and the refusal
 * of Google sign-in are checked on their own.
 */
#include "account_service.h"
#include "google_sign_in_helper.h"
#include "services/http/backend_error.h"
#include "services/http/failover_http_client.h"
#include "services/http/url_codec.h"
#include "services/http/user_agent.h"
#include "services/http/user_agent_client.h"

#include "task_wait.h"

#include <QTest>

#include <qcoro/qcorotask.h>

class TestClientIdentity : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after every test function and after every data row, also when one has
    // failed, so no version leaks into the next.
    void cleanup() { UserAgent::reset(); }
    // Qt Test runs the slots in the order of declaration. Standing first, this one sees the values
    // from before any initialisation, not those left by a reset.
    void beforeInit();
    void versionFromBuild_data();
    void versionFromBuild();
    void builtVersion();
    void encodings_data();
    void encodings();
    void candidates_data();
    void candidates();
    void blankFrontsUseThePlainClient();
    void splitFronts_data();
    void splitFronts();
    void googleSignInIsNotOffered();
};

void TestClientIdentity::beforeInit()
{
    QCOMPARE(UserAgent::platform(), QStringLiteral("unknown"));
    QCOMPARE(UserAgent::version(), QStringLiteral("0.0.0"));
    QCOMPARE(UserAgent::value(), QStringLiteral("naveth-unknown/0.0.0"));
}

// The version is what stands before the first plus sign, and 0.0.0 when nothing stands there.
void TestClientIdentity::versionFromBuild_data()
{
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("value");
    QTest::newRow("standard") << "0.1.30+68e1d4b"
                              << "naveth-windows/0.1.30";
    QTest::newRow("no build part") << "1.2.3"
                                   << "naveth-windows/1.2.3";
    QTest::newRow("starts with +") << "+68e1d4b"
                                   << "naveth-windows/0.0.0";
    QTest::newRow("empty") << ""
                           << "naveth-windows/0.0.0";
    // Cutting at the last plus sign instead would leave "2.0.0+a".
    QTest::newRow("two +") << "2.0.0+a+b"
                           << "naveth-windows/2.0.0";
}

void TestClientIdentity::versionFromBuild()
{
    QFETCH(QString, build);
    QFETCH(QString, value);
    UserAgent::initFrom(build);
    QCOMPARE(UserAgent::value(), value);
    QCOMPARE(UserAgent::platform(), QStringLiteral("windows"));
    // Takes the part after the last slash, so "naveth-windows/0.1.30" is checked against "0.1.30".
    QCOMPARE(UserAgent::version(), value.section(QLatin1Char('/'), -1));
}

// A second init() must leave the value as it was. The version is written out here, so it has to be
// changed together with the one the build reports.
void TestClientIdentity::builtVersion()
{
    waitTask(UserAgent::init());
    QCOMPARE(UserAgent::value(), QStringLiteral("naveth-windows/0.1.30"));
    waitTask(UserAgent::init());
    QCOMPARE(UserAgent::value(), QStringLiteral("naveth-windows/0.1.30"));
}

// The two encodings differ only in the blank, which is %20 in a path segment and + in a query
// value. A real plus sign therefore has to become %2B, or a query would read it back as a blank.
void TestClientIdentity::encodings_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QString>("query");
    QTest::newRow("plain") << "abc-1.2_~"
                           << "abc-1.2_~"
                           << "abc-1.2_~";
    QTest::newRow("slash and blank") << "a/b c"
                                     << "a%2Fb%20c"
                                     << "a%2Fb+c";
    QTest::newRow("plus and ampersand") << "a+b&c=d"
                                        << "a%2Bb%26c%3Dd"
                                        << "a%2Bb%26c%3Dd";
    QTest::newRow("dots stay one segment") << ".."
                                           << ".."
                                           << "..";
    QTest::newRow("question mark and hash") << "?#"
                                            << "%3F%23"
                                            << "%3F%23";
    // The letter is escaped byte by byte in UTF-8, where it takes the two bytes C3 and BC.
    QTest::newRow("non-ASCII") << "ü"
                               << "%C3%BC"
                               << "%C3%BC";
}

void TestClientIdentity::encodings()
{
    QFETCH(QString, raw);
    QFETCH(QString, segment);
    QFETCH(QString, query);
    QCOMPARE(urlcodec::segment(raw), segment);
    QCOMPARE(urlcodec::queryValue(raw), query);
}

void TestClientIdentity::candidates_data()
{
    QTest::addColumn<QStringList>("fronts");
    QTest::addColumn<QStringList>("candidates");
    QTest::newRow("blanks trimmed, repeats dropped")
        << QStringList{"  https://f1.test/api ", "https://b.test/api", "", "https://f2.test/api"}
        << QStringList{"https://b.test/api", "https://f1.test/api", "https://f2.test/api"};
    QTest::newRow("repeated front") << QStringList{"https://f1.test/api", "https://f1.test/api"}
                                    << QStringList{"https://b.test/api", "https://f1.test/api"};
}

void TestClientIdentity::candidates()
{
    QFETCH(QStringList, fronts);
    QFETCH(QStringList, candidates);
    const FailoverHttpClient client(fronts, std::make_shared<UserAgentClient>(),
                                    QStringLiteral("https://b.test/api"));
    QCOMPARE(client.candidates(), candidates);
    // Before any request this is 0, the place of the base address in the list.
    QCOMPARE(client.lastGood(), 0);
}

void TestClientIdentity::blankFrontsUseThePlainClient()
{
    auto inner = std::make_shared<UserAgentClient>();
    // Compares the pointers: with nothing but blank fronts the very client passed in comes back,
    // not a wrapper around it.
    QCOMPARE(AccountService::buildClient(inner, "https://b.test/api", {"", "  ", "\t"}).get(), inner.get());
    // One usable front among blank ones is enough to get the failover client.
    QVERIFY(dynamic_cast<FailoverHttpClient *>(
        AccountService::buildClient(inner, "https://b.test/api", {"", "https://f.test/api"}).get()));
    QCOMPARE(AccountService::builtFronts(), QStringList()); // empty in the standard build
}

// Commas and semicolons both separate. Entries are trimmed, tabs included, empty ones vanish, and
// the order of the setting is kept.
void TestClientIdentity::splitFronts_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("fronts");
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("only separators and blanks") << " , ;\t, " << QStringList{};
    QTest::newRow("commas, trimmed, order kept")
        << " https://b.example/api , ,https://a.example/api,"
        << QStringList{"https://b.example/api", "https://a.example/api"};
    QTest::newRow("semicolons, as CMake lists")
        << "https://f1.test/api;https://f2.test/api" << QStringList{"https://f1.test/api", "https://f2.test/api"};
    // The second f1 is dropped and the first keeps its place, so four entries give three fronts.
    QTest::newRow("both, with a repeat")
        << " https://f1.test/api , ,https://f2.test/api;https://f3.test/api ;https://f1.test/api"
        << QStringList{"https://f1.test/api", "https://f2.test/api", "https://f3.test/api"};
}

void TestClientIdentity::splitFronts()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, fronts);
    QCOMPARE(AccountService::splitFronts(setting), fronts);
}

void TestClientIdentity::googleSignInIsNotOffered()
{
    QVERIFY(!GoogleSignInHelper::isSupportedPlatform());
    try {
        // signIn() returns a task, and its error may only surface when the task is waited for, so
        // the wait belongs inside the try block.
        waitTask(GoogleSignInHelper::signIn());
        QFAIL("expected a failure");
    } catch (const UnsupportedOperationError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Google sign-in is not available on windows"));
    }
}

QTEST_GUILESS_MAIN(TestClientIdentity)
#include "test_client_identity.moc"
