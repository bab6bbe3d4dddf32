/*
 * Drives the client's stream of config events against a fake back end and checks what comes out:
 * the event names in order, whether the stream closed, and the failure that ended it. Each test
 * gets a fresh back end, service and token, with time limits cut to 300 ms. A stream is created,
 * usually given a Listener, and only then started. Events come from real changes to an account or
 * from a planted reply body. Where nothing may happen, the test waits a short fixed time and
 * checks that nothing did. The last test covers the back end's own request log.
 */
#include "failure_kind.h"
#include "fake_backend.h"
#include "task_wait.h"

#include "account_service.h"
#include "services/http/user_agent.h"

#include "platform/timings.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QString kStreamRoute = QStringLiteral("GET /v1/me/config/stream");

// What a stream delivered, up to its close.
struct Listener {
    QStringList events;
    bool closed = false;
    QString failure; // failureOf form, "ok" after a normal end

    // Call it before start(), so that no event is missed. The connections have no context object
    // and capture this Listener by address, so it must not be moved and must exist for as long as
    // the stream can emit.
    void attach(ConfigEventStream &stream)
    {
        QObject::connect(&stream, &ConfigEventStream::eventReceived,
                         [this](const QString &e) { events.append(e); });
        QObject::connect(&stream, &ConfigEventStream::closed, [this, &stream] {
            closed = true;
            // The error is null after a normal end; otherwise it is rethrown so that failureOf can
            // word it like a failed call. closed and failure are set in the same slot, so a test
            // that waits for closed can read failure at once.
            const auto error = stream.error();
            failure = failureOf([&] {
                if (error) std::rethrow_exception(error);
            });
        });
    }
};

} // namespace

class TestConfigEventStream : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UserAgent::initFrom(QStringLiteral("0.1.30")); }
    void init();
    void cleanup();

    void nothingIsSentBeforeStart();
    void liveStreamOutlivesTheHeadLimit();
    void bodyLines_data();
    void bodyLines();
    void statusFailures_data();
    void statusFailures();
    void cancelStopsEverything();
    void cancelBeforeTheHead();
    void revokedSessionEndsItsStream();
    void requestLogKeepsTheNewest();

private:
    // Made anew by init() and dropped by cleanup(), which Qt Test runs around each data row as
    // well, so a fault planted for one row does not reach the next.
    std::unique_ptr<FakeBackend> backend_;
    std::unique_ptr<AccountService> service_;
    QString token_;
};

void TestConfigEventStream::init()
{
    // The limits are process-wide, so cleanup() has to put them back. Those not set here keep
    // their defaults.
    Timings t;
    t.httpHeadTimeout = std::chrono::milliseconds(300);
    t.bodyStallTimeout = std::chrono::milliseconds(300); // buffered replies only
    Timings::set(t);
    backend_ = std::make_unique<FakeBackend>();
    service_ = std::make_unique<AccountService>(backend_->baseUrl());
    token_ = backend_->accessTokenFor("demo@naveth.test");
}

void TestConfigEventStream::cleanup()
{
    // The client goes before the server it talks to.
    service_.reset();
    backend_.reset();
    Timings::reset();
}

void TestConfigEventStream::nothingIsSentBeforeStart()
{
    auto stream = service_->streamConfigEvents(token_);
    // Lets the event loop run, so that a request sent too early would have time to arrive.
    QTest::qWait(50);
    QCOMPARE(backend_->dev().requestsTo(kStreamRoute).size(), 0);
    stream->start();
    QTRY_COMPARE(backend_->dev().requestsTo(kStreamRoute).size(), 1);
    const DevRecord r = backend_->dev().requestsTo(kStreamRoute).first();
    QCOMPARE(r.header("Accept"), QByteArray("text/event-stream"));
    QCOMPARE(r.header("Cache-Control"), QByteArray("no-cache"));
    QCOMPARE(r.header("Authorization"), "Bearer " + token_.toUtf8());
    QCOMPARE(r.header("User-Agent"), QByteArray("naveth-windows/0.1.30"));
}

void TestConfigEventStream::liveStreamOutlivesTheHeadLimit()
{
    auto stream = service_->streamConfigEvents(token_);
    Listener listener;
    listener.attach(*stream);
    stream->start();
    QTRY_COMPARE(backend_->dev().openStreams(), 1);
    QTest::qWait(600); // twice the head and stall limits with nothing on the line

    // One policy update gives two events, and their order is part of the check. The touch below
    // adds a third.
    waitTask(service_->updatePolicy(token_, "", true, nlohmann::ordered_json::array()));
    QTRY_COMPARE(listener.events, QStringList({"policy_changed", "config_changed"}));
    backend_->dev().touchConfig(backend_->account("demo@naveth.test"));
    QTRY_COMPARE(listener.events.size(), 3);
    QVERIFY(!listener.closed);

    // Another account's change does not reach this stream.
    backend_->dev().touchConfig(backend_->account("trial@naveth.test"));
    QTest::qWait(50);
    QCOMPARE(listener.events.size(), 3);
}

void TestConfigEventStream::bodyLines_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("pieceDelayMs");
    QTest::addColumn<bool>("closeMidBody");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("failure");

    const QByteArray four = "event: config_changed\ndata: {}\n\nevent:refresh\n";
    // With 46 bytes in seven pieces, some cuts must fall inside a line, so the reader has to join
    // the parts. The space after the colon is optional, and the event line alone is enough:
    // "refresh" arrives though no blank line follows it. Data and blank lines report nothing.
    QTest::newRow("four lines in pieces")
        << four << 60 << false << QStringList{"config_changed", "refresh"} << "ok";
    // A lone CR ends a line just as CRLF does. The line ": c" has no field name and gives no
    // event, and the last line counts although the body ends without a break.
    QTest::newRow("CR and CRLF breaks") << QByteArray("event: a\r\revent: b\r\n: c\r\nevent: c") << 60
                                        << false << QStringList{"a", "b", "c"} << "ok";
    // In this row and the next, the good line before the bad one is still delivered.
    QTest::newRow("invalid UTF-8 fails the stream")
        << QByteArray("event: a\nevent: \xff\xfe\n") << 0 << false << QStringList{"a"} << "format";
    QTest::newRow("line over 64 KiB fails the stream")
        << QByteArray("event: a\n") + QByteArray(70 * 1024, 'x') + "\n"
        << 0 << false << QStringList{"a"} << "format";
    // The two event lines take 18 bytes; the 64 spaces after them are padding, so that the
    // connection can break mid-body with both lines already sent.
    QTest::newRow("connection closed mid-body") << QByteArray("event: a\nevent: b\n") + QByteArray(64, ' ')
                                                << 0 << true << QStringList{"a", "b"} << "transport";
}

void TestConfigEventStream::bodyLines()
{
    QFETCH(QByteArray, body);
    QFETCH(int, pieceDelayMs);
    QFETCH(bool, closeMidBody);
    QFETCH(QStringList, events);
    QFETCH(QString, failure);
    DevFault fault;
    fault.status = 200;
    fault.body = body;
    fault.headers = {{"Content-Type", "text/event-stream"}};
    fault.bodyPieceDelayMs = pieceDelayMs;
    fault.bodyPieces = 7;
    fault.closeMidBody = closeMidBody;
    backend_->dev().setFault(kStreamRoute, fault);

    auto stream = service_->streamConfigEvents(token_);
    Listener listener;
    listener.attach(*stream);
    stream->start();
    // The events and the failure are final only once the stream has closed.
    QTRY_VERIFY(listener.closed);
    QCOMPARE(listener.events, events);
    QCOMPARE(listener.failure, failure);
}

void TestConfigEventStream::statusFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("failure");
    QTest::newRow("401") << 401 << "auth stream_unauthorized 401";
    QTest::newRow("403") << 403 << "auth stream_unauthorized 403";
    // A success status is not enough to open a stream: 204 fails with the same message as 500. 401
    // and 403 share a message too, but are of kind auth.
    QTest::newRow("204 is not 200") << 204 << "api stream_http 204";
    QTest::newRow("500") << 500 << "api stream_http 500";
}

void TestConfigEventStream::statusFailures()
{
    QFETCH(int, status);
    QFETCH(QString, failure);
    DevFault fault;
    fault.status = status;
    backend_->dev().setFault(kStreamRoute, fault);
    auto stream = service_->streamConfigEvents(token_);
    Listener listener;
    listener.attach(*stream);
    // The Listener only keeps a flag, so the spy is what counts the closes. The short wait at the
    // end gives a second one time to show.
    QSignalSpy closed(stream.get(), &ConfigEventStream::closed);
    stream->start();
    QTRY_VERIFY(listener.closed);
    QCOMPARE(listener.failure, failure);
    QVERIFY(listener.events.isEmpty());
    QTest::qWait(20);
    QCOMPARE(closed.size(), 1);
}

void TestConfigEventStream::cancelStopsEverything()
{
    auto stream = service_->streamConfigEvents(token_);
    Listener listener;
    listener.attach(*stream);
    stream->start();
    QTRY_COMPARE(backend_->dev().openStreams(), 1);
    backend_->dev().touchConfig(backend_->account("demo@naveth.test"));
    QTRY_COMPARE(listener.events.size(), 1);

    stream->cancel();
    // The back end may still hold the stream open here. Waiting for the count to reach 0 runs the
    // event loop, so an event that slipped past the cancel would have a chance to arrive before
    // the size is compared.
    backend_->dev().touchConfig(backend_->account("demo@naveth.test"));
    QTRY_COMPARE(backend_->dev().openStreams(), 0);
    QCOMPARE(listener.events.size(), 1);
    // A cancel is the caller's own act and gives no closed signal.
    QVERIFY(!listener.closed);

    // Destroying a live stream is a cancel too.
    auto second = service_->streamConfigEvents(token_);
    second->start();
    QTRY_COMPARE(backend_->dev().openStreams(), 1);
    second.reset();
    QTRY_COMPARE(backend_->dev().openStreams(), 0);
}

void TestConfigEventStream::cancelBeforeTheHead()
{
    DevFault slow;
    // 150 ms is inside the 300 ms head limit, so the reply would arrive if the stream were not
    // cancelled. The 400 ms wait below outlasts both times, so it would show a late event as well
    // as a time-out.
    slow.headDelayMs = 150;
    slow.status = 200;
    slow.body = "event: late\n";
    backend_->dev().setFault(kStreamRoute, slow);
    auto stream = service_->streamConfigEvents(token_);
    Listener listener;
    listener.attach(*stream);
    stream->start();
    // The request has to be out before the cancel, or the test would cover a stream that never
    // reached the back end.
    QTRY_COMPARE(backend_->dev().requestsTo(kStreamRoute).size(), 1);
    stream->cancel();
    QTest::qWait(400);
    QVERIFY(listener.events.isEmpty());
    QVERIFY(!listener.closed);
}

void TestConfigEventStream::revokedSessionEndsItsStream()
{
    // A second session of the same account. It does the revoking, so the token used for that call
    // is not the one being ended, and its stream is the one expected to live on.
    const QString other = backend_->accessTokenFor("demo@naveth.test");
    auto mine = service_->streamConfigEvents(token_);
    auto theirs = service_->streamConfigEvents(other);
    Listener mineHeard, theirsHeard;
    mineHeard.attach(*mine);
    theirsHeard.attach(*theirs);
    mine->start();
    theirs->start();
    QTRY_COMPARE(backend_->dev().openStreams(), 2);

    QString sessionId;
    // Revoking takes a session id, but the test holds only the token, so the id is looked up in
    // the back end's state.
    for (const DevSession &s : backend_->state().sessions) {
        if (s.accessToken == token_) sessionId = s.id;
    }
    QVERIFY(!sessionId.isEmpty());
    waitTask(service_->revokeSession(other, sessionId));
    QTRY_VERIFY(mineHeard.closed);
    QCOMPARE(backend_->dev().openStreams(), 1);

    // The other session's stream goes on hearing its account.
    backend_->dev().touchConfig(backend_->account("demo@naveth.test"));
    // The exact list also shows that the revocation itself sent no event to this stream.
    QTRY_COMPARE(theirsHeard.events, QStringList{"config_changed"});
    QVERIFY(mineHeard.events.isEmpty());
    QVERIFY(!theirsHeard.closed);
}

void TestConfigEventStream::requestLogKeepsTheNewest()
{
    // Nine requests follow, eight for locations and one for the account, and five are kept: the
    // last four for locations and the account one. Finding that one at the end shows that the
    // oldest entries were dropped.
    backend_->dev().setRecordLimit(5);
    for (int i = 0; i < 8; ++i)
        waitTask(service_->getLocations());
    waitTask(service_->getMe(token_));
    QCOMPARE(backend_->dev().requests().size(), 5);
    QCOMPARE(backend_->dev().requests().last().route, QStringLiteral("GET /v1/me"));
}

QTEST_GUILESS_MAIN(TestConfigEventStream)
#include "test_config_event_stream.moc"
