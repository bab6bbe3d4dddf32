/*
 * Drives the account service over HTTP against a fake back end and checks both sides of each
 * exchange: the request the back end recorded and the value or failure the caller gets. Every test
 * starts with its own back end and service, so recorded requests, spent tokens and canned replies
 * do not carry over. Tests of odd replies first plant one for a route with setFault, then make the
 * matching call. Failures are compared as the short texts failureOf makes, which pin the kind of
 * exception together with its code and status.
 */
#include "failure_kind.h"
#include "fake_backend.h"
#include "refusing_port.h"
#include "task_wait.h"

#include "account_service.h"
#include "services/http/user_agent.h"

#include "platform/clock.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using nlohmann::ordered_json;

namespace {

// Fixed values, so the device members of a sign-in body are the same on every machine that runs
// the tests.
DeviceIdentity identity(const QString &deviceId = QStringLiteral("machine-1"))
{
    DeviceIdentity id;
    id.deviceId = deviceId;
    id.hwIdKind = QStringLiteral("machine_guid");
    id.osVersion = QStringLiteral("Windows 11 Pro");
    return id;
}

// Member names in document order. ordered_json keeps the order of the text, so comparing this list
// checks the order of the members as well as their presence.
QStringList keysOf(const ordered_json &object)
{
    QStringList keys;
    for (const auto &[key, value] : object.items())
        keys.append(QString::fromStdString(key));
    return keys;
}

// A value of another kind gives a marker instead of throwing, so the comparison fails with a
// readable text. It also tells an empty text from null.
QString text(const ordered_json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QStringLiteral("<not a text>");
}

// A canned reply for setFault, which the back end gives in place of its own answer for that route.
DevFault reply(int status, QByteArray body, DevHeaders headers = {})
{
    DevFault f;
    f.status = status;
    f.body = std::move(body);
    f.headers = std::move(headers);
    return f;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, and init and cleanup surround each of those runs.
class TestAccountRequests : public QObject {
    Q_OBJECT
private slots:
    // The version carries build metadata after the plus sign. The User-Agent checks below expect
    // 0.1.30 alone, so that part must not reach the header.
    void initTestCase() { UserAgent::initFrom(QStringLiteral("0.1.30+68e1d4b")); }
    void init();
    void cleanup();

    void signInRequestShape();
    void signInFlows();
    void refreshTokensRotate();
    void logoutNeverFails();
    void qrSignIn();
    void nonceSurvivesQueryEncoding();
    void configQueryAndEntityTag();
    void idsStayOneSegment_data();
    void idsStayOneSegment();
    void unusableIdsAreRefused();
    void publicRequestsCarryNoCredentials();
    void charsets_data();
    void charsets();
    void replyShapes_data();
    void replyShapes();
    void subscriptionChoice_data();
    void subscriptionChoice();
    void accountData();

private:
    // The service talks to the address of this back end, so the back end is made first and
    // released last.
    std::unique_ptr<FakeBackend> backend_;
    std::unique_ptr<AccountService> service_;
};

void TestAccountRequests::init()
{
    backend_ = std::make_unique<FakeBackend>();
    service_ = std::make_unique<AccountService>(backend_->baseUrl());
}

void TestAccountRequests::cleanup()
{
    // The client goes before the server it is connected to.
    service_.reset();
    backend_.reset();
}

// Pins the sign-in and sign-up bodies down to the order of their members, and the headers sent
// along with a sign-in.
void TestAccountRequests::signInRequestShape()
{
    const Session s = waitTask(service_->login(identity(), "demo@naveth.test", "ru", "demo-password"));
    QVERIFY(!s.accessToken.isEmpty());
    const DevRecord r = backend_->dev().requestsTo("POST /v1/auth/login").last();
    QCOMPARE(keysOf(r.json()), QStringList({"email", "password", "device_label", "language", "device_id",
                                            "platform", "hw_id_kind", "os_version"}));
    // The label is the plain platform name, not the longer osVersion that identity() supplies.
    QCOMPARE(text(r.json().at("device_label")), QStringLiteral("Windows"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(r.header("User-Agent"), QByteArray("naveth-windows/0.1.30"));
    QVERIFY(r.header("Authorization").isEmpty());
    // Routes are named without the /api prefix, while the recorded path has it, since it comes
    // from the base URL.
    QCOMPARE(r.path, QByteArray("/api/v1/auth/login"));

    waitTask(service_->registerAccount(identity(), "new@naveth.test", "", "long-password", "DEMOFRIEND"));
    // Only the first six names are compared: the point is that referral_code goes between language
    // and device_id. The language was passed empty and its member is still sent.
    QCOMPARE(keysOf(backend_->dev().requests().last().json()).mid(0, 6),
             QStringList({"email", "password", "device_label", "language", "referral_code", "device_id"}));
    waitTask(service_->passphraseSignup(identity(), "en", ""));
    const ordered_json signup = backend_->dev().requests().last().json();
    QCOMPARE(keysOf(signup).mid(0, 4),
             QStringList({"passphrase", "device_label", "language", "referral_code"}));
    // The member is present as an empty text. Were it left out, at() would throw, and a null would
    // come back from text() as the marker.
    QCOMPARE(text(signup.at("passphrase")), QString());
}

// Goes through the ways to sign in and their refusals. Each success is confirmed by asking getMe
// with the new access token, which shows that the session belongs to the expected account.
void TestAccountRequests::signInFlows()
{
    // Passphrase sign-up, then sign-in with what came back.
    const PassphraseSignupResult created = waitTask(service_->passphraseSignup(identity(), "en", ""));
    // Only what the sign-in field lets one type.
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z2-7]{4}-[A-Z2-7]{4}$"))
                 .match(created.accountNumber)
                 .hasMatch(),
             qPrintable(created.accountNumber));
    // The sign-up request carries an empty passphrase, so the one to sign in with is known only
    // from the result.
    const Session again =
        waitTask(service_->passphraseLogin(created.accountNumber, identity(), "en", created.passphrase));
    QCOMPARE(waitTask(service_->getMe(again.accessToken)).accountNumber, created.accountNumber);

    // The text holds the back end's error code and the HTTP status, so a right code with a wrong
    // status fails too.
    QCOMPARE(failureOf([&] { waitTask(service_->login(identity(), "demo@naveth.test", "en", "wrong")); }),
             QStringLiteral("auth invalid_credentials 401"));
    QCOMPARE(
        failureOf([&] { waitTask(service_->login(identity(), "full@naveth.test", "en", "full-password")); }),
        QStringLiteral("auth device_limit_reached 403"));
    QCOMPARE(failureOf([&] {
                 waitTask(service_->registerAccount(identity(), "x@naveth.test", "en", "short", ""));
             }),
             QStringLiteral("auth weak_password 400"));
    // This address already belongs to an account, as the other tests sign in with it. The password
    // is long enough, so the address is the only ground for refusal.
    QCOMPARE(failureOf([&] {
                 waitTask(
                     service_->registerAccount(identity(), "demo@naveth.test", "en", "long-password", ""));
             }),
             QStringLiteral("auth email_taken 409"));
    const Session google = waitTask(service_->oauthGoogle(identity(), "dev-google:g@naveth.test", "en", ""));
    QCOMPARE(waitTask(service_->getMe(google.accessToken)).oauthProvider, QStringLiteral("google"));
}

// A refresh replaces both tokens: the old refresh token is rejected, the old access token stops
// working, and the new access token still leads to the same account.
void TestAccountRequests::refreshTokensRotate()
{
    ManualClock clock;
    // With a clock that the test controls, the lifetime can be compared exactly. On a running
    // clock, the time between the reply and the check could turn 900 seconds into 899.
    Clock::setInstance(&clock);
    const Session first = waitTask(service_->login(identity(), "demo@naveth.test", "en", "demo-password"));
    QCOMPARE(clock.nowUtc().secsTo(first.expiresAt), 900);
    const Session second = waitTask(service_->refresh(first.refreshToken));
    Clock::setInstance(nullptr);
    QVERIFY(second.refreshToken != first.refreshToken);
    QVERIFY(second.accessToken != first.accessToken);
    QCOMPARE(failureOf([&] { waitTask(service_->refresh(first.refreshToken)); }),
             QStringLiteral("auth refresh_rejected 401"));
    // The first 14 characters are "api HTTP 401: ". What follows is the rest of the message, which
    // this test leaves open.
    QCOMPARE(failureOf([&] { waitTask(service_->getMe(first.accessToken)); }).left(14),
             QStringLiteral("api HTTP 401: "));
    QCOMPARE(waitTask(service_->getMe(second.accessToken)).email, QStringLiteral("demo@naveth.test"));
}

// Logging out ends the session on the back end, and it also completes normally when no back end
// answers.
void TestAccountRequests::logoutNeverFails()
{
    const Session s = waitTask(service_->login(identity(), "demo@naveth.test", "en", "demo-password"));
    waitTask(service_->logout(s.refreshToken));
    QCOMPARE(failureOf([&] { waitTask(service_->refresh(s.refreshToken)); }),
             QStringLiteral("auth refresh_rejected 401"));

    // Nothing accepts connections at this address. Another call would fail here with "transport",
    // but logout has to swallow that, so the expected text is "ok".
    const RefusingPort refusing;
    AccountService unreachable(refusing.base());
    QCOMPARE(failureOf([&] { waitTask(unreachable.logout("rt")); }), QStringLiteral("ok"));
}

// Follows one nonce through its whole life: pending, approved, handed out once, then expired. The
// order of the steps matters, since each poll or approval depends on the state the previous one
// left.
void TestAccountRequests::qrSignIn()
{
    // The token comes straight from the fake back end, standing for a device that is already
    // signed in.
    const QString approver = backend_->accessTokenFor("demo@naveth.test");
    const QrLoginStart start = waitTask(service_->qrStart());
    QVERIFY(start.expiresAt > QDateTime::currentDateTimeUtc());
    QCOMPARE(toString(waitTask(service_->qrPoll(start.nonce)).status),
             QStringLiteral("QrPollStatus.pending"));
    waitTask(service_->qrApprove(approver, "Windows (via QR)", start.nonce));
    // A nonce can be approved once. The second try is told apart from an unknown nonce, which
    // gives 410 further down.
    QCOMPARE(failureOf([&] { waitTask(service_->qrApprove(approver, "Windows (via QR)", start.nonce)); }),
             QStringLiteral("api qr_nonce_used 409"));
    const QrLoginPoll approved = waitTask(service_->qrPoll(start.nonce));
    QVERIFY(approved.status == QrPollStatus::approved);
    // The new session belongs to the account that approved it.
    QCOMPARE(waitTask(service_->getMe(approved.session->accessToken)).email,
             QStringLiteral("demo@naveth.test"));
    // The poll before this one delivered the session, so the same nonce now reads as expired and
    // cannot yield a second session.
    QCOMPARE(toString(waitTask(service_->qrPoll(start.nonce)).status),
             QStringLiteral("QrPollStatus.expired"));
    QCOMPARE(failureOf([&] { waitTask(service_->qrApprove(approver, "Windows (via QR)", "unknown")); }),
             QStringLiteral("api qr_nonce_expired 410"));
    const DevRecord poll = backend_->dev().requestsTo("GET /v1/auth/qr/poll").last();
    QCOMPARE(poll.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(backend_->dev().requestsTo("POST /v1/auth/qr/approve").last().header("Authorization"),
             "Bearer " + approver.toUtf8());
}

// The nonce contains characters that have a meaning of their own in a query, so a missing escape
// would cut it short or change it.
void TestAccountRequests::nonceSurvivesQueryEncoding()
{
    const QString nonce = QStringLiteral("a+b&c=d e/f?");
    waitTask(service_->qrPoll(nonce));
    const DevRecord r = backend_->dev().requests().last();
    // A blank is written as a plus sign, so a real plus must become %2B: "a+b" is sent as a%2Bb
    // and "d e" as d+e.
    QCOMPARE(r.query, QByteArray("nonce=a%2Bb%26c%3Dd+e%2Ff%3F"));
    // The back end's own query reader must get the same nonce back from the raw bytes.
    DevRequest parsed;
    parsed.query = r.query;
    QCOMPARE(parsed.queryValue("nonce"), std::optional<QString>(nonce));
}

// Covers the config request with and without a tag and a location choice, then two unusual
// replies.
void TestAccountRequests::configQueryAndEntityTag()
{
    const QString token = backend_->accessTokenFor("demo@naveth.test");
    const ClientConfigBlob first = waitTask(service_->getConfig(token, {}, std::nullopt));
    const DevRecord plain = backend_->dev().requests().last();
    // An empty selection adds no query at all, and without a known tag there is no If-None-Match
    // header.
    QCOMPARE(plain.query, QByteArray());
    QVERIFY(!plain.header("If-None-Match").size());
    QVERIFY(first.config && first.etag);
    QVERIFY(!first.config->at("nodes").empty());
    // The document keeps the back end's key order.
    QCOMPARE(keysOf(*first.config).first(), QStringLiteral("account_id"));

    // Sending the current tag back means the document has not changed. The result then has no
    // config but keeps the tag, so the caller can go on using its stored copy.
    const ClientConfigBlob same = waitTask(service_->getConfig(token, {}, first.etag));
    QVERIFY(!same.config);
    QCOMPARE(same.etag, first.etag);
    QCOMPARE(backend_->dev().requests().last().header("If-None-Match"), first.etag->toUtf8());

    LocationSelection choice;
    choice.city = QStringLiteral("New York");
    choice.entryCountry = QStringLiteral("de");
    // A server set to an empty text counts as not chosen and stays out of the query checked below.
    choice.server = QStringLiteral("");
    const ClientConfigBlob chosen = waitTask(service_->getConfig(token, choice, std::nullopt));
    QCOMPARE(backend_->dev().requests().last().query, QByteArray("city=New+York&entry_country=de"));
    QCOMPARE(chosen.config->at("nodes").size(), 1u);

    // An empty ETag header is read as no tag. The tag sent with the request must not be returned
    // in its place, as it does not describe this new document.
    backend_->dev().setFault("GET /v1/me/config", reply(200, R"({"nodes":[]})", {{"ETag", ""}}));
    const ClientConfigBlob untagged = waitTask(service_->getConfig(token, {}, first.etag));
    QVERIFY(untagged.config);
    QVERIFY(!untagged.etag);
    // A list is valid JSON but not the object that a config has to be, hence "type" and not
    // "format".
    backend_->dev().setFault("GET /v1/me/config", reply(200, "[]"));
    QCOMPARE(failureOf([&] { waitTask(service_->getConfig(token, {}, std::nullopt)); }),
             QStringLiteral("type"));
}

void TestAccountRequests::idsStayOneSegment_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("path");
    // In a path a blank becomes %20, unlike the plus sign used in queries. An unescaped slash
    // would split the id into two segments.
    QTest::newRow("slash and blank") << "a/b c" << QByteArray("/api/v1/me/devices/a%2Fb%20c");
    // Dots are special only when they make up the whole segment, so this id goes out as it is.
    QTest::newRow("dots inside") << "a..b" << QByteArray("/api/v1/me/devices/a..b");
    QTest::newRow("query characters") << "x?y#z" << QByteArray("/api/v1/me/devices/x%3Fy%23z");
}

// No device has such an id, so the back end answers 404. That is enough here, because the recorded
// route shows that the id arrived as the single {id} segment.
void TestAccountRequests::idsStayOneSegment()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, path);
    const QString token = backend_->accessTokenFor("demo@naveth.test");
    QCOMPARE(failureOf([&] { waitTask(service_->deleteDevice(token, id)); }).left(12),
             QStringLiteral("api HTTP 404"));
    const DevRecord r = backend_->dev().requests().last();
    QCOMPARE(r.path, path);
    QCOMPARE(r.route, QStringLiteral("DELETE /v1/me/devices/{id}"));
    QCOMPARE(r.method, QByteArray("DELETE"));
}

// An id that would address the collection or the account itself is never sent.
void TestAccountRequests::unusableIdsAreRefused()
{
    const QString token = backend_->accessTokenFor("demo@naveth.test");
    for (const QString id : {"", ".", ".."}) {
        QVERIFY_THROWS_EXCEPTION(InvalidRequestError, waitTask(service_->deleteDevice(token, id)));
        QVERIFY_THROWS_EXCEPTION(InvalidRequestError, waitTask(service_->revokeSession(token, id)));
        QVERIFY_THROWS_EXCEPTION(InvalidRequestError, waitTask(service_->previewReferral(id)));
    }
    // The refusal happens before anything is sent. Getting the token leaves no request behind
    // either, so the count is exactly zero.
    QCOMPARE(backend_->dev().requests().size(), 0);
}

// The referral preview and the location list are asked for without a token. Unlike the QR poll,
// these requests have no Content-Type either.
void TestAccountRequests::publicRequestsCarryNoCredentials()
{
    const ReferralPreview preview = waitTask(service_->previewReferral("DEMOFRIEND"));
    // Basis points: 1000 of them are 10 percent.
    QCOMPARE(preview.discountBps, 1000);
    const QList<LocationCountry> countries = waitTask(service_->getLocations());
    QVERIFY(!countries.isEmpty());
    QVERIFY(!countries.first().cities.first().servers.isEmpty());
    for (const DevRecord &r : backend_->dev().requests()) {
        QVERIFY(r.header("Authorization").isEmpty());
        QVERIFY(r.header("Content-Type").isEmpty());
        QCOMPARE(r.header("User-Agent"), QByteArray("naveth-windows/0.1.30"));
    }
}

// The bytes C3 A9 are "é" in UTF-8 and "Ã©" in Latin-1, so the text that comes out shows which
// decoding was used.
void TestAccountRequests::charsets_data()
{
    QTest::addColumn<QByteArray>("contentType"); // empty: no header at all
    QTest::addColumn<QByteArray>("profile");     // the bytes of the text value
    QTest::addColumn<QString>("read");           // "format" when it fails
    QTest::newRow("JSON without charset is UTF-8")
        << QByteArray("application/json") << QByteArray("\xc3\xa9") << "é";
    QTest::newRow("named UTF-8, quoted")
        << QByteArray("application/json; charset=\"UTF-8\"") << QByteArray("\xc3\xa9") << "é";
    // E9 alone is "é" in Latin-1 and invalid in UTF-8, so this row passes only if the named
    // charset is followed.
    QTest::newRow("named Latin-1") << QByteArray("application/json; charset=iso-8859-1") << QByteArray("\xe9")
                                   << "é";
    QTest::newRow("other type without charset is Latin-1")
        << QByteArray("text/plain") << QByteArray("\xc3\xa9") << "Ã©";
    QTest::newRow("no Content-Type is Latin-1") << QByteArray() << QByteArray("\xc3\xa9") << "Ã©";
    // The UTF-8 default of JSON applies only when no charset is named. An unknown name falls back
    // to Latin-1 even for a JSON type.
    QTest::newRow("unknown charset is Latin-1")
        << QByteArray("application/json; charset=x-klingon") << QByteArray("\xc3\xa9") << "Ã©";
    // FF never occurs in UTF-8. The reply is refused as a whole instead of being read with a
    // replacement character.
    QTest::newRow("invalid UTF-8") << QByteArray("application/json; charset=utf-8") << QByteArray("\xff")
                                   << "format";
    // The lone quote lands between the two quotes of the template and gives
    // {"override_profile":"""}, which does not parse.
    QTest::newRow("not JSON at all") << QByteArray("application/json") << QByteArray("\"") << "format";
}

void TestAccountRequests::charsets()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, profile);
    QFETCH(QString, read);
    const QString token = backend_->accessTokenFor("demo@naveth.test");
    // The bytes are spliced in raw, without JSON escaping, so the service gets exactly what the
    // row holds.
    backend_->dev().setFault("GET /v1/me/policy", reply(200, R"({"override_profile":")" + profile + R"("})",
                                                        {{"Content-Type", contentType}}));
    ordered_json policy;
    const QString outcome = failureOf([&] { policy = waitTask(service_->getPolicy(token)); });
    // When the call fails, policy is never assigned, so only the kind of failure can be compared.
    if (read == QLatin1String("format")) {
        QCOMPARE(outcome, read);
    } else {
        QCOMPARE(outcome, QStringLiteral("ok"));
        QCOMPARE(QString::fromStdString(policy.at("override_profile").get<std::string>()), read);
    }
}

// Separates two kinds of bad reply: "format" for text that cannot be read, be it JSON or a date,
// and "type" for readable JSON with a member missing or of the wrong kind. Some rows show what is
// tolerated instead.
void TestAccountRequests::replyShapes_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("outcome");
    const QByteArray date = "\"2026-01-01T00:00:00Z\"";
    QTest::newRow("me without account_id") << "me" << QByteArray(R"({"email":"a@b"})") << "type";
    // A number written with a fraction is not taken as an integer, even when the fraction is zero.
    QTest::newRow("me device_count 2.0")
        << "me" << QByteArray(R"({"account_id":"a","device_count":2.0})") << "type";
    QTest::newRow("login without access_token")
        << "login" << QByteArray(R"({"refresh_token":"r"})") << "type";
    QTest::newRow("login reply not JSON") << "login" << QByteArray("<html>") << "format";
    QTest::newRow("login reply a list") << "login" << QByteArray("[]") << "type";
    // last_seen is given and valid, so the missing created_at is what makes the item fail.
    QTest::newRow("device lacking created_at")
        << "devices" << QByteArray(R"({"devices":[{"id":"d","last_seen":)" + date + "}]}") << "type";
    QTest::newRow("devices item not an object") << "devices" << QByteArray(R"({"devices":["d"]})") << "type";
    // A missing list reads as empty, and so do null rows further down. A list member of another
    // kind, such as the payments object below, is an error.
    QTest::newRow("devices absent is empty") << "devices" << QByteArray("{}") << "ok";
    QTest::newRow("payments not a list") << "payments" << QByteArray(R"({"payments":{}})") << "type";
    QTest::newRow("sessions with bad date")
        << "sessions" << QByteArray(R"({"sessions":[{"id":"s","created_at":"x","expires_at":)" + date + "}]}")
        << "format";
    QTest::newRow("usage rows null") << "usageByNode" << QByteArray(R"({"rows":null})") << "ok";
    QTest::newRow("hand-off without ttl")
        << "handoff" << QByteArray(R"({"handoff_url":"https://x.test/a"})") << "type";
    QTest::newRow("passphrase attach without passphrase") << "attachPassphrase" << QByteArray("{}") << "ok";
    QTest::newRow("policy not an object") << "getPolicy" << QByteArray("[]") << "type";
}

void TestAccountRequests::replyShapes()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    const QString token = backend_->accessTokenFor("demo@naveth.test");
    // Pairs each operation name with the route to fake and the call that requests it. The two must
    // match, or the canned reply would not be met and the back end would answer normally.
    const QHash<QString, std::pair<QString, std::function<void()>>> calls{
        {"me", {"GET /v1/me", [&] { waitTask(service_->getMe(token)); }}},
        {"login", {"POST /v1/auth/login", [&] { waitTask(service_->login(identity(), "e", "en", "p")); }}},
        {"devices", {"GET /v1/me/devices", [&] { waitTask(service_->listDevices(token)); }}},
        {"payments", {"GET /v1/me/billing/payments", [&] { waitTask(service_->listPayments(token)); }}},
        {"sessions", {"GET /v1/me/sessions", [&] { waitTask(service_->listSessions(token)); }}},
        {"usageByNode",
         {"GET /v1/me/usage/by-node", [&] { waitTask(service_->getUsageByNode(token, "7d")); }}},
        {"handoff",
         {"POST /v1/auth/web-handoff", [&] { waitTask(service_->createWebHandoff(token, "/app")); }}},
        {"attachPassphrase",
         {"POST /v1/me/auth/passphrase", [&] { waitTask(service_->attachPassphrase(token)); }}},
        {"getPolicy", {"GET /v1/me/policy", [&] { waitTask(service_->getPolicy(token)); }}},
    };
    // For an unknown name, value() would return an empty function, and calling it throws an
    // exception that failureOf does not catch.
    QVERIFY(calls.contains(operation));
    backend_->dev().setFault(calls.value(operation).first, reply(200, body));
    QCOMPARE(failureOf(calls.value(operation).second), outcome);
}

// Shows how one subscription is picked from a list: the status decides first, and the later start
// breaks a tie.
void TestAccountRequests::subscriptionChoice_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("chosen"); // id-less: the plan code, or "-" for absent, "type" for a failure
    // All entries share one id and end date, so only the status and the start can decide. The plan
    // code tells which entry was picked.
    auto sub = [](const char *plan, const char *status, const char *start) {
        return QByteArray(R"({"id":"x","plan_code":")") + plan + R"(","status":")" + status +
               R"(","start_at":")" + start + R"(","end_at":"2027-01-01T00:00:00Z"})";
    };
    // The cancelled entry starts almost two years later and still loses.
    QTest::newRow("active beats a later cancelled")
        << "[" + sub("old-active", "active", "2025-01-01T00:00:00Z") + "," +
               sub("new-cancelled", "cancelled", "2026-11-01T00:00:00Z") + "]"
        << "old-active";
    // Here the winner is second in the list, and in the next row it is first, so the position does
    // not decide.
    QTest::newRow("two active: the later start") << "[" + sub("a1", "active", "2025-01-01T00:00:00Z") + "," +
                                                        sub("a2", "active", "2026-01-01T00:00:00Z") + "]"
                                                 << "a2";
    // Statuses the service does not know rank equally, so February wins over January.
    QTest::newRow("unknown statuses: the later start")
        << "[" + sub("u1", "paused", "2026-02-01T00:00:00Z") + "," +
               sub("u2", "odd", "2026-01-01T00:00:00Z") + "]"
        << "u1";
    QTest::newRow("trialing beats past_due") << "[" + sub("p", "past_due", "2026-02-01T00:00:00Z") + "," +
                                                    sub("t", "trialing", "2025-01-01T00:00:00Z") + "]"
                                             << "t";
    // An item that is not an object is passed over, which leaves nothing to choose.
    QTest::newRow("only a text item") << QByteArray(R"(["active"])") << "-";
    QTest::newRow("empty list") << QByteArray("[]") << "-";
    // An object is not passed over like the text above: an incomplete one fails the whole call.
    QTest::newRow("object without id fails")
        << QByteArray(R"([{"start_at":"2026-01-01T00:00:00Z","end_at":"2026-01-01T00:00:00Z"}])") << "type";
}

void TestAccountRequests::subscriptionChoice()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, chosen);
    const QString token = backend_->accessTokenFor("demo@naveth.test");
    backend_->dev().setFault("GET /v1/me/billing/subscription",
                             reply(200, R"({"subscriptions":)" + list + "}"));
    std::optional<SubscriptionInfo> result;
    const QString outcome = failureOf([&] { result = waitTask(service_->getSubscription(token)); });
    // An absent subscription is written as "-", so one comparison covers both a pick and no pick.
    if (chosen == QLatin1String("type"))
        QCOMPARE(outcome, chosen);
    else
        QCOMPARE(result ? result->planCode : QStringLiteral("-"), chosen);
}

// The seeded account's data reads through every record.
void TestAccountRequests::accountData()
{
    const QString token = backend_->accessTokenFor("demo@naveth.test");
    const MeResponse me = waitTask(service_->getMe(token));
    QCOMPARE(me.plan, QStringLiteral("pro"));
    QVERIFY(!me.accessLapsed());
    QCOMPARE(waitTask(service_->getSubscription(token))->status, QStringLiteral("active"));
    QCOMPARE(waitTask(service_->listPayments(token)).size(), 3);
    const QList<TunnelDevice> devices = waitTask(service_->listDevices(token));
    QVERIFY(!devices.isEmpty());
    // Deleting takes effect on the back end, so the list read afterwards is one shorter.
    waitTask(service_->deleteDevice(token, devices.first().id));
    QCOMPARE(waitTask(service_->listDevices(token)).size(), devices.size() - 1);
    const QList<DeviceSession> sessions = waitTask(service_->listSessions(token));
    QCOMPARE(sessions.size(), 1);
    QCOMPARE(waitTask(service_->getUsage(token, "1d")).series.size(), 24);
    QCOMPARE(waitTask(service_->getUsage(token, "30d")).quotaRemaining, -1);
    QVERIFY(!waitTask(service_->getUsageByNode(token, "7d")).isEmpty());
    QCOMPARE(waitTask(service_->getReferrals(token)).referralCode, QStringLiteral("DEMOFRIEND"));
    QCOMPARE(waitTask(service_->redeemPromo(token, "WELCOME30")).benefitDays, 30);
    // A promo code works once per account, so the same call is refused the second time.
    QCOMPARE(failureOf([&] { waitTask(service_->redeemPromo(token, "WELCOME30")); }),
             QStringLiteral("api promo_already_used 409"));
    // The order matters: once the passphrase has been attached and removed again, the email is the
    // last way to sign in, so detaching it is refused.
    QVERIFY(!waitTask(service_->attachPassphrase(token)).isEmpty());
    waitTask(service_->detachPassphrase(token));
    QCOMPARE(failureOf([&] { waitTask(service_->detachEmail(token)); }),
             QStringLiteral("api last_auth_method 409"));
    const WebHandoff handoff = waitTask(service_->createWebHandoff(token, "/app/billing"));
    QVERIFY(handoff.handoffUrl.path().startsWith(QLatin1String("/app/billing")));

    ordered_json overlay = ordered_json::array();
    // nlohmann turns a braced list of name and value pairs into an object, so this appends one
    // rule with three members in this order.
    overlay.push_back({{"type", "domain_suffix"}, {"value", "example.com"}, {"action", "bypass"}});
    waitTask(service_->updatePolicy(token, "strict", true, overlay));
    const DevRecord put = backend_->dev().requests().last();
    QCOMPARE(put.method, QByteArray("PUT"));
    QCOMPARE(keysOf(put.json()), QStringList({"override_profile", "disabled", "overlay"}));
    QCOMPARE(keysOf(put.json().at("overlay").at(0)), QStringList({"type", "value", "action"}));
    // Reading the policy back shows that the back end stored the update, not only that the request
    // had the right shape.
    QCOMPARE(text(waitTask(service_->getPolicy(token)).at("override_profile")), QStringLiteral("strict"));
    // This is the account's only session, so revoking it makes the token useless. Everything that
    // needs the token has to come before this.
    waitTask(service_->revokeSession(token, sessions.first().id));
    QCOMPARE(failureOf([&] { waitTask(service_->getMe(token)); }).left(12), QStringLiteral("api HTTP 401"));

    // A second account with its own token. Its access has lapsed, yet the cancelled subscription
    // is still returned, not treated as absent.
    const QString lapsed = backend_->accessTokenFor("lapsed@naveth.test");
    QVERIFY(waitTask(service_->getMe(lapsed)).accessLapsed());
    QCOMPARE(waitTask(service_->getSubscription(lapsed))->status, QStringLiteral("cancelled"));
}

// Runs the tests with an event loop, which the network calls need, but without a GUI.
QTEST_GUILESS_MAIN(TestAccountRequests)
#include "test_account_requests.moc"
