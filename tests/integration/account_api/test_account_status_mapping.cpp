/*
 * Checks how AccountService turns HTTP statuses into failures, by making real calls to a fake back
 * end that has been told to answer one route with a chosen status and body. A hash pairs a short
 * operation name with its route and a call; the data rows name an entry, a status, a body and the
 * expected outcome text. The test plants the fault, makes the call and compares what failureOf
 * reports. A loop over the same hash covers an unmapped status, and QR polling, where several
 * statuses are results and not failures, has its own rows.
 */
#include "failure_kind.h"
#include "fake_backend.h"
#include "task_wait.h"

#include "account_service.h"
#include "services/http/user_agent.h"

#include <QTest>

#include <functional>

namespace {

// The route serves twice in a test: as the key the fault is planted under and as the key the
// requests are counted under. It is the route pattern, so deleteDevice with id "d" is found under
// "DELETE /v1/me/devices/{id}". The call takes a token even where the lambda ignores it, so that
// one signature fits signed-in and signed-out operations.
struct Operation {
    QString route;
    std::function<void(AccountService &, const QString &token)> call;
};

DeviceIdentity identity()
{
    DeviceIdentity id;
    id.deviceId = QStringLiteral("test-device");
    id.hwIdKind = QStringLiteral("cookie");
    return id;
}

// Returns a reference to one static hash: the loop in everyOperationChecksItsStatus takes begin()
// and end() from separate calls, and these must belong to the same container. Each lambda waits
// for its task inside, so a failure is thrown while failureOf is still around it. A new entry is
// picked up by that loop without further work, and so must fail on a 502 as the others do.
const QHash<QString, Operation> &operations()
{
    using S = AccountService;
    static const QHash<QString, Operation> all{
        {"login",
         {"POST /v1/auth/login",
          [](S &s, const QString &) { waitTask(s.login(identity(), "a@b.c", "en", "pw")); }}},
        {"register",
         {"POST /v1/auth/register",
          [](S &s, const QString &) { waitTask(s.registerAccount(identity(), "a@b.c", "en", "pw", "")); }}},
        {"passphraseLogin",
         {"POST /v1/auth/passphrase/login",
          [](S &s, const QString &) { waitTask(s.passphraseLogin("ZZ23-4567", identity(), "en", "p")); }}},
        {"passphraseSignup",
         {"POST /v1/auth/passphrase/signup",
          [](S &s, const QString &) { waitTask(s.passphraseSignup(identity(), "en", "")); }}},
        {"google",
         {"POST /v1/auth/oauth/google",
          [](S &s, const QString &) { waitTask(s.oauthGoogle(identity(), "token", "en", "")); }}},
        {"refresh", {"POST /v1/auth/refresh", [](S &s, const QString &) { waitTask(s.refresh("rt")); }}},
        {"logout", {"POST /v1/auth/logout", [](S &s, const QString &) { waitTask(s.logout("rt")); }}},
        {"qrStart", {"POST /v1/auth/qr/start", [](S &s, const QString &) { waitTask(s.qrStart()); }}},
        {"qrApprove",
         {"POST /v1/auth/qr/approve",
          [](S &s, const QString &t) { waitTask(s.qrApprove(t, "Windows (via QR)", "n")); }}},
        {"handoff",
         {"POST /v1/auth/web-handoff",
          [](S &s, const QString &t) { waitTask(s.createWebHandoff(t, "/app/billing")); }}},
        {"me", {"GET /v1/me", [](S &s, const QString &t) { waitTask(s.getMe(t)); }}},
        {"config",
         {"GET /v1/me/config", [](S &s, const QString &t) { waitTask(s.getConfig(t, {}, std::nullopt)); }}},
        {"subscription",
         {"GET /v1/me/billing/subscription", [](S &s, const QString &t) { waitTask(s.getSubscription(t)); }}},
        {"payments",
         {"GET /v1/me/billing/payments", [](S &s, const QString &t) { waitTask(s.listPayments(t)); }}},
        {"devices", {"GET /v1/me/devices", [](S &s, const QString &t) { waitTask(s.listDevices(t)); }}},
        {"deleteDevice",
         {"DELETE /v1/me/devices/{id}", [](S &s, const QString &t) { waitTask(s.deleteDevice(t, "d")); }}},
        {"sessions", {"GET /v1/me/sessions", [](S &s, const QString &t) { waitTask(s.listSessions(t)); }}},
        {"revokeSession",
         {"DELETE /v1/me/sessions/{id}", [](S &s, const QString &t) { waitTask(s.revokeSession(t, "x")); }}},
        {"usage", {"GET /v1/me/usage", [](S &s, const QString &t) { waitTask(s.getUsage(t, "7d")); }}},
        {"usageByNode",
         {"GET /v1/me/usage/by-node", [](S &s, const QString &t) { waitTask(s.getUsageByNode(t, "7d")); }}},
        {"referrals", {"GET /v1/me/referrals", [](S &s, const QString &t) { waitTask(s.getReferrals(t)); }}},
        {"preview",
         {"GET /v1/referrals/preview/{code}",
          [](S &s, const QString &) { waitTask(s.previewReferral("DEMOFRIEND")); }}},
        {"redeemReferral",
         {"POST /v1/me/referral", [](S &s, const QString &t) { waitTask(s.redeemReferral(t, "X")); }}},
        {"redeemPromo",
         {"POST /v1/me/promo/redeem", [](S &s, const QString &t) { waitTask(s.redeemPromo(t, "X")); }}},
        {"attachEmail",
         {"POST /v1/me/auth/email",
          [](S &s, const QString &t) { waitTask(s.attachEmail(t, "a@b.c", "password1")); }}},
        {"detachEmail",
         {"DELETE /v1/me/auth/email", [](S &s, const QString &t) { waitTask(s.detachEmail(t)); }}},
        {"attachPassphrase",
         {"POST /v1/me/auth/passphrase", [](S &s, const QString &t) { waitTask(s.attachPassphrase(t)); }}},
        {"detachPassphrase",
         {"DELETE /v1/me/auth/passphrase", [](S &s, const QString &t) { waitTask(s.detachPassphrase(t)); }}},
        {"getPolicy", {"GET /v1/me/policy", [](S &s, const QString &t) { waitTask(s.getPolicy(t)); }}},
        {"updatePolicy",
         {"PUT /v1/me/policy",
          [](S &s, const QString &t) {
              // An explicit empty array, since a default-constructed json value would be null.
              waitTask(s.updatePolicy(t, "", false, nlohmann::ordered_json::array()));
          }}},
        {"locations", {"GET /v1/locations", [](S &s, const QString &) { waitTask(s.getLocations()); }}},
    };
    return all;
}

} // namespace

// Qt Test runs the private slots; a slot ending in _data fills the rows for the slot of the same
// name, which then runs once per row.
class TestAccountStatusMapping : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UserAgent::initFrom(QStringLiteral("0.1.30")); }
    void statuses_data();
    void statuses();
    void everyOperationChecksItsStatus();
    void qrPoll_data();
    void qrPoll();
};

void TestAccountStatusMapping::statuses_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The outcome is the text from failureOf: the kind of failure, its message and the status, or
    // "ok" when nothing was thrown. In "api HTTP 500: oops 500" the kind is api, the message "HTTP
    // 500: oops" and the status 500.
    QTest::addColumn<QString>("outcome");

    // Most rows for mapped statuses send this, which shows that their mapping needs nothing from
    // the body. Rows for unmapped ones send a word that must turn up in the message.
    const QByteArray none = "{}";
    QTest::newRow("login 401") << "login" << 401 << none << "auth invalid_credentials 401";
    QTest::newRow("login 403") << "login" << 403 << none << "auth device_limit_reached 403";
    QTest::newRow("login 500") << "login" << 500 << QByteArray("oops") << "api HTTP 500: oops 500";
    // The mapping belongs to the operation, not to the status: 400 has a meaning for register
    // below but none for login, which falls back to the plain HTTP text.
    QTest::newRow("login 400 unmapped") << "login" << 400 << QByteArray("bad") << "api HTTP 400: bad 400";
    QTest::newRow("register 409") << "register" << 409 << none << "auth email_taken 409";
    // Register splits 400 by the error text in the body. The odd capitals show that the search
    // ignores case: "PassWord too short" gives weak_password, while "bad e-mail" gives
    // invalid_input.
    QTest::newRow("register 400 about the password")
        << "register" << 400 << QByteArray(R"({"error":"PassWord too short"})") << "auth weak_password 400";
    QTest::newRow("register 400 otherwise")
        << "register" << 400 << QByteArray(R"({"error":"bad e-mail"})") << "auth invalid_input 400";
    QTest::newRow("register 403") << "register" << 403 << none << "auth device_limit_reached 403";
    QTest::newRow("register 401 unmapped") << "register" << 401 << QByteArray("no") << "api HTTP 401: no 401";
    QTest::newRow("passphrase login 401")
        << "passphraseLogin" << 401 << none << "auth invalid_credentials 401";
    QTest::newRow("passphrase login 403")
        << "passphraseLogin" << 403 << none << "auth device_limit_reached 403";
    QTest::newRow("passphrase sign-up 403")
        << "passphraseSignup" << 403 << none << "auth device_limit_reached 403";
    QTest::newRow("passphrase sign-up 401 unmapped")
        << "passphraseSignup" << 401 << QByteArray("x") << "api HTTP 401: x 401";
    QTest::newRow("google 401") << "google" << 401 << none << "auth invalid_credentials 401";
    QTest::newRow("google 403") << "google" << 403 << none << "auth device_limit_reached 403";
    QTest::newRow("google 503") << "google" << 503 << none << "auth google_signin_unavailable 503";
    QTest::newRow("refresh 401") << "refresh" << 401 << none << "auth refresh_rejected 401";
    QTest::newRow("refresh 403 unmapped") << "refresh" << 403 << QByteArray("x") << "api HTTP 403: x 403";
    QTest::newRow("logout 500 is swallowed") << "logout" << 500 << none << "ok";
    QTest::newRow("qr start 429") << "qrStart" << 429 << none << "api qr_start_rate_limited 429";
    QTest::newRow("qr start 404") << "qrStart" << 404 << none << "api qr_not_supported 404";
    QTest::newRow("qr approve 409") << "qrApprove" << 409 << none << "api qr_nonce_used 409";
    QTest::newRow("qr approve 410") << "qrApprove" << 410 << none << "api qr_nonce_expired 410";
    QTest::newRow("qr approve 429") << "qrApprove" << 429 << none << "api qr_approve_rate_limited 429";
    QTest::newRow("hand-off 500") << "handoff" << 500 << QByteArray("down") << "api HTTP 500: down 500";

    QTest::newRow("referral 400") << "redeemReferral" << 400 << none << "api referral_invalid 400";
    QTest::newRow("referral 404") << "redeemReferral" << 404 << none << "api referral_not_found 404";
    // A 409 here takes its message from the reply's "code", trimmed: "  already_attributed "
    // becomes already_attributed. The four rows after it have no usable code (text that is not
    // JSON, blanks only, a number, an array at the top level) and must give referral_conflict
    // instead of a parse error.
    QTest::newRow("referral 409 with the reply's code")
        << "redeemReferral" << 409 << QByteArray(R"({"code":"  already_attributed "})")
        << "api already_attributed 409";
    QTest::newRow("referral 409 not JSON")
        << "redeemReferral" << 409 << QByteArray("conflict") << "api referral_conflict 409";
    QTest::newRow("referral 409 empty code")
        << "redeemReferral" << 409 << QByteArray(R"({"code":"  "})") << "api referral_conflict 409";
    QTest::newRow("referral 409 numeric code")
        << "redeemReferral" << 409 << QByteArray(R"({"code":7})") << "api referral_conflict 409";
    QTest::newRow("referral 409 array")
        << "redeemReferral" << 409 << QByteArray(R"(["already_paid"])") << "api referral_conflict 409";
    QTest::newRow("referral 503") << "redeemReferral" << 503 << none << "api referral_unavailable 503";
    QTest::newRow("promo 400") << "redeemPromo" << 400 << none << "api promo_invalid 400";
    QTest::newRow("promo 404") << "redeemPromo" << 404 << none << "api promo_not_found 404";
    QTest::newRow("promo 409") << "redeemPromo" << 409 << none << "api promo_already_used 409";
    QTest::newRow("promo 410") << "redeemPromo" << 410 << none << "api promo_unavailable 410";
    // The same message as for register with 409, but of kind api and not auth.
    QTest::newRow("attach e-mail 409") << "attachEmail" << 409 << none << "api email_taken 409";
    QTest::newRow("detach e-mail 409") << "detachEmail" << 409 << none << "api last_auth_method 409";
    QTest::newRow("detach passphrase 409") << "detachPassphrase" << 409 << none << "api last_auth_method 409";
    // An empty body is not valid JSON, so this passes only if the call does not insist on parsing
    // one after a 304.
    QTest::newRow("config 304 is no failure") << "config" << 304 << QByteArray() << "ok";
}

void TestAccountStatusMapping::statuses()
{
    QFETCH(QString, operation);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    // Declared before the service, so that it is destroyed after it.
    FakeBackend backend;
    const Operation &op = operations().value(operation);
    // value() gives a default Operation for an unknown name, and calling its empty function would
    // throw std::bad_function_call. The check turns a mistyped name in a row into a plain test
    // failure.
    QVERIFY(op.call);
    DevFault fault;
    fault.status = status;
    fault.body = body;
    backend->setFault(op.route, fault);
    AccountService service(backend.baseUrl());
    const QString token = backend.accessTokenFor("demo@naveth.test");
    QCOMPARE(failureOf([&] { op.call(service, token); }), outcome);
    // One request means that the status did not make the service try again, a 401 included. It
    // also proves that the planted route was the one called, which matters for the rows expecting
    // "ok": a call that missed the fault could give that too.
    QCOMPARE(backend->requestsTo(op.route).size(), 1);
}

// Any operation, for a status it does not map, fails with the status check's text.
void TestAccountStatusMapping::everyOperationChecksItsStatus()
{
    FakeBackend backend;
    AccountService service(backend.baseUrl());
    const QString token = backend.accessTokenFor("demo@naveth.test");
    for (auto it = operations().begin(); it != operations().end(); ++it) {
        // Its failures are swallowed, as the logout row in statuses_data shows, so it would give
        // "ok" here.
        if (it.key() == QLatin1String("logout")) continue;
        DevFault fault;
        // This has to be a status that none of the entries maps. 503 would not do, since google
        // and redeemReferral give it messages of their own.
        fault.status = 502;
        fault.body = "gateway";
        backend->setFault(it->route, fault);
        // QCOMPARE leaves the method at the first mismatch, so the entries after it, in the hash's
        // unspecified order, are not tried.
        QCOMPARE(failureOf([&] { it->call(service, token); }), QStringLiteral("api HTTP 502: gateway 502"));
    }
}

void TestAccountStatusMapping::qrPoll_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("result");
    // Among these codes only 200 approves; 201 and 204 are successes too but count as pending,
    // like 202. 401 and 410 are ordinary results of a poll and come back in the QrLoginPoll, while
    // 404 is thrown.
    QTest::newRow("200 approved") << 200 << "QrPollStatus.approved";
    QTest::newRow("202 pending") << 202 << "QrPollStatus.pending";
    QTest::newRow("201 pending") << 201 << "QrPollStatus.pending";
    QTest::newRow("204 pending") << 204 << "QrPollStatus.pending";
    QTest::newRow("401 rejected") << 401 << "QrPollStatus.rejected";
    QTest::newRow("410 expired") << 410 << "QrPollStatus.expired";
    QTest::newRow("404 fails") << 404 << "api HTTP 404: {} 404";
}

void TestAccountStatusMapping::qrPoll()
{
    QFETCH(int, status);
    QFETCH(QString, result);
    FakeBackend backend;
    DevFault fault;
    fault.status = status;
    // Only the approved reply has to carry tokens, as only it yields a session. For the others
    // "{}" is enough, and the 404 row expects to see it in the message.
    fault.body =
        status == 200 ? QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":60})") : "{}";
    backend->setFault("GET /v1/auth/qr/poll", fault);
    AccountService service(backend.baseUrl());
    // Declared outside the lambda so that it can be read afterwards. If the call throws, it keeps
    // its default state.
    QrLoginPoll poll;
    const QString outcome = failureOf([&] { poll = waitTask(service.qrPoll("n")); });
    // One column holds both sorts of expectation: the name of the poll status if the call
    // returned, the failure text if it threw.
    QCOMPARE(outcome == QLatin1String("ok") ? toString(poll.status) : outcome, result);
    // A session must be there exactly when the status is approved. In the 404 row this looks at a
    // default QrLoginPoll, which therefore must not start out as approved without a session.
    QCOMPARE(bool(poll.session), poll.status == QrPollStatus::approved);
}

// The tests need an event loop but no GUI, hence the guiless main. The .moc include is needed
// because the class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(TestAccountStatusMapping)
#include "test_account_status_mapping.moc"
