// The ticket list and a ticket's thread over a real account provider and the in-process back end:
// the states of a load, what each row and message shows, and replying.
#include "account_fixture.h"

#include "screens/support/support_tickets_screen_model.h"
#include "screens/support/ticket_thread_screen_model.h"

#include "await_task.h"
#include "model_rows.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Routes are written as method and path template. The same string sets a fault, counts requests
// and looks them up, so {id} stands for whichever ticket was asked for.
const QString kList = QStringLiteral("GET /v1/support/tickets");
const QString kThread = QStringLiteral("GET /v1/support/tickets/{id}");
const QString kPost = QStringLiteral("POST /v1/support/tickets/{id}/messages");

// Polls the condition, with qWait running the event loop between checks so that replies and
// signals can arrive. The condition is checked before the deadline, so one that turns true during
// the last wait still counts. On a timeout it returns false, and the QVERIFY around the call
// reports it.
template <typename F> bool waitUntil(F condition, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(5);
    }
    return true;
}

// Builds the scripted reply that setFault hands to the back end for a route; a 200 with a chosen
// body is as valid here as an error status.
DevFault answer(int status, QByteArray body = {}, int delayMs = 0)
{
    DevFault f;
    f.status = status;
    // An empty body leaves the field as DevFault has it, so passing {} means "no body given" and
    // not "send an empty one".
    if (!body.isEmpty()) f.body = std::move(body);
    f.headDelayMs = delayMs;
    return f;
}

// Returns a reference into the fake back end, so a change made through it alters what later
// requests are answered with.
DevAccount &demo(AccountFixture &a)
{
    return a.fake.account(QString::fromLatin1(AccountFixture::demoEmail));
}

} // namespace

class TestSupportTickets : public QObject {
    Q_OBJECT
private slots:
    void listShowsTheTickets()
    {
        AccountFixture a;
        a.loadAndSignIn();
        DevTicket &seeded = demo(a).tickets.first();
        // 5 * 60 = 300 s before the fixture's clock, which the row must show as "5m ago".
        seeded.updatedAt = a.clock.nowUtc().addSecs(-5 * 60);
        // The copy is taken before the append below: appending may move the list's storage, after
        // which the reference seeded must not be used.
        DevTicket bare = seeded;
        bare.id = "tkt_2";
        bare.number = 7;
        bare.subject.clear();
        bare.status = "answered";
        demo(a).tickets.append(bare);

        SupportTicketsScreenModel list;
        list.setAccount(a.provider.get());
        // The model already reads "loading" before the first refresh, so the screen can't flash an
        // empty or failed state while nothing has been asked for.
        QCOMPARE(list.status(), QString("loading"));
        list.refresh();
        QCOMPARE(list.status(), QString("loading"));
        QVERIFY(waitUntil([&] { return list.status() != "loading"; }));
        QCOMPARE(list.status(), QString("list"));
        QCOMPARE(a.backend.requestsTo(kList).last().query, QByteArray("status=all"));

        const QVariantList rows = modelRows(*list.tickets());
        QCOMPARE(rows.size(), 2);
        const QVariantMap first = rows.at(0).toMap();
        QCOMPARE(first.value("id").toString(), QString("tkt_demo_1"));
        QCOMPARE(first.value("numberText").toString(), QString("#1001"));
        QCOMPARE(first.value("title").toString(), QString("[Connection] Slow speeds in the evening"));
        QCOMPARE(first.value("statusLabel").toString(), QString("Open"));
        QCOMPARE(first.value("statusTone").toString(), QString("primary"));
        QCOMPARE(first.value("age").toString(), QString("5m ago"));
        const QVariantMap second = rows.at(1).toMap();
        // With the subject cleared the row's title is the number, 7 giving "#7".
        QCOMPARE(second.value("title").toString(), QString("#7"));
        QCOMPARE(second.value("statusLabel").toString(), QString("answered"));
        QCOMPARE(second.value("statusTone").toString(), QString("muted"));
    }

    void recordsWithoutFields()
    {
        AccountFixture a;
        a.loadAndSignIn();
        // The only field is the id. The others take their defaults: number 0 gives "#0", a missing
        // status reads as open, and a missing time leaves the age empty.
        a.backend.setFault(kList, answer(200, R"({"tickets":[{"id":"x"}]})"));
        SupportTicketsScreenModel list;
        list.setAccount(a.provider.get());
        list.refresh();
        QVERIFY(waitUntil([&] { return list.status() != "loading"; }));
        const QVariantMap row = modelRows(*list.tickets()).at(0).toMap();
        QCOMPARE(row.value("title").toString(), QString("#0"));
        QCOMPARE(row.value("statusLabel").toString(), QString("Open"));
        QCOMPARE(row.value("age").toString(), QString());
    }

    void emptyAndFailedStates_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty list") << 200 << QByteArray(R"({"tickets":[]})") << "empty"
                                    << "You haven't opened any tickets yet";
        // A reply without the tickets key counts as an empty list, not as a failure, as long as it
        // is a readable object.
        QTest::newRow("no list at all") << 200 << QByteArray("{}") << "empty"
                                        << "You haven't opened any tickets yet";
        QTest::newRow("server error") << 500 << QByteArray() << "error"
                                      << "Couldn't load your tickets.";
        // Status 200 is not enough: a body that can't be parsed ends in the same state and text as
        // a server error.
        QTest::newRow("unreadable") << 200 << QByteArray("<html>") << "error"
                                    << "Couldn't load your tickets.";
    }
    void emptyAndFailedStates()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        AccountFixture a;
        a.loadAndSignIn();
        // The scripted answer is used up by one request. That is why the second refresh below,
        // with no further setup, gets the seeded list.
        a.backend.setFault(kList, answer(status, body));
        SupportTicketsScreenModel list;
        list.setAccount(a.provider.get());
        list.refresh();
        QVERIFY(waitUntil([&] { return list.status() != "loading"; }));
        QTEST(list.status(), "state");
        QTEST(list.stateText(), "text");
        QVERIFY(modelRows(*list.tickets()).isEmpty());
        // Pulling loads again.
        list.refresh();
        QVERIFY(waitUntil([&] { return list.status() != "loading"; }));
        QCOMPARE(list.status(), QString("list"));
        // Two refreshes, two requests: a failed load is not repeated by itself.
        QCOMPARE(a.count(kList), 2);
    }

    void signedOutIsTheErrorState()
    {
        AccountFixture a;
        // The provider is loaded but nobody signs in. The refresh must still leave "loading", and
        // the request count of 0 below shows that the error is decided without asking the server.
        AccountFixture::await(a.provider->load());
        SupportTicketsScreenModel list;
        list.setAccount(a.provider.get());
        list.refresh();
        QVERIFY(waitUntil([&] { return list.status() != "loading"; }));
        QCOMPARE(list.status(), QString("error"));
        QCOMPARE(a.count(kList), 0);
    }

    void aNewerLoadWins()
    {
        AccountFixture a;
        a.loadAndSignIn();
        a.backend.setFault(kList, answer(500, {}, 300)); // the first load fails, late
        SupportTicketsScreenModel list;
        list.setAccount(a.provider.get());
        list.refresh();
        // The second refresh waits until the first request has reached the back end. Otherwise the
        // second could take the delayed 500 meant for the first, and the order under test would be
        // lost.
        QVERIFY(waitUntil([&] { return a.count(kList) == 1; }));
        list.refresh();
        QVERIFY(waitUntil([&] { return list.status() == "list"; }));
        // The 400 ms wait outlasts the 300 ms delay, so a late 500 that was still applied would
        // turn the state to "error" before the last check.
        QTest::qWait(400); // the first answer arrives and is dropped
        QCOMPARE(list.status(), QString("list"));
    }

    void threadShowsTheMessages()
    {
        AccountFixture a;
        a.loadAndSignIn();
        TicketThreadScreenModel thread;
        thread.setAccount(a.provider.get());
        // The account and the ticket id are set before reload(), which is what starts the load.
        thread.setTicketId("tkt_demo_1");
        thread.reload();
        QCOMPARE(thread.status(), QString("loading"));
        QVERIFY(waitUntil([&] { return thread.status() != "loading"; }));
        QCOMPARE(thread.status(), QString("loaded"));
        QCOMPARE(thread.title(), QString("#1001 — [Connection] Slow speeds in the evening"));
        QCOMPARE(thread.statusLabel(), QString("Open"));
        QVERIFY(!thread.closed());
        const QVariantList messages = modelRows(*thread.messages());
        // The seeded ticket holds two messages, the user's first and the support answer second;
        // the rows keep that order.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).toMap().value("kind").toString(), QString("user"));
        QCOMPARE(messages.at(0).toMap().value("label").toString(), QString("You"));
        QCOMPARE(messages.at(0).toMap().value("body").toString(),
                 QString("Speeds drop every evening around 8 pm."));
        QCOMPARE(messages.at(1).toMap().value("kind").toString(), QString("support"));
        QCOMPARE(messages.at(1).toMap().value("label").toString(), QString("Support"));
    }

    void threadRecords_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QStringList>("kinds");
        // The last message has no author_type and must come out as support, the same as any author
        // that is neither system nor user.
        QTest::newRow("closed, every author")
            << QByteArray(R"({"ticket":{"id":"t","number":5,"subject":"S","status":"closed"},"messages":[
                 {"author_type":"system","body":"a"},{"author_type":"user","body":"b"},
                 {"author_type":"operator","body":"c"},{"body":"d"}]})")
            << "#5 — S" << true << QStringList{"system", "user", "support", "support"};
        // Without a status the ticket is not closed, and without a messages key the thread is
        // empty but still loaded.
        QTest::newRow("no messages") << QByteArray(R"({"ticket":{"id":"t","number":6,"subject":"S"}})")
                                     << "#6 — S" << false << QStringList{};
        QTest::newRow("resolved is not closed")
            << QByteArray(R"({"ticket":{"number":8,"subject":"S","status":"resolved"},"messages":[]})")
            << "#8 — S" << false << QStringList{};
        // An empty object is a loaded thread, not an error. Number 0 and an empty subject give "#0
        // — ", with the trailing space kept.
        QTest::newRow("nothing at all") << QByteArray("{}") << "#0 — " << false << QStringList{};
    }
    void threadRecords()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, kinds);
        AccountFixture a;
        a.loadAndSignIn();
        // The fault answers for the route whatever the id, so the ticket "t" need not exist in the
        // fake account.
        a.backend.setFault(kThread, answer(200, reply));
        TicketThreadScreenModel thread;
        thread.setAccount(a.provider.get());
        thread.setTicketId("t");
        thread.reload();
        QVERIFY(waitUntil([&] { return thread.status() != "loading"; }));
        QCOMPARE(thread.status(), QString("loaded"));
        QTEST(thread.title(), "title");
        QTEST(thread.closed(), "closed");
        QStringList shown;
        for (const QVariant &m : modelRows(*thread.messages()))
            shown.append(m.toMap().value("kind").toString());
        QCOMPARE(shown, kinds);
    }

    void threadLoadFails()
    {
        AccountFixture a;
        a.loadAndSignIn();
        TicketThreadScreenModel thread;
        thread.setAccount(a.provider.get());
        // No fault is set here: the id is absent from the demo account, and the back end's own
        // answer leads to the error state.
        thread.setTicketId("tkt_missing");
        thread.reload();
        QVERIFY(waitUntil([&] { return thread.status() != "loading"; }));
        QCOMPARE(thread.status(), QString("error"));
        // The same model is used again, which shows that an earlier error does not stick once
        // another ticket is loaded.
        thread.setTicketId("tkt_demo_1");
        thread.reload();
        QVERIFY(waitUntil([&] { return thread.status() != "loading"; }));
        QCOMPARE(thread.status(), QString("loaded"));
    }

    void reply()
    {
        AccountFixture a;
        a.loadAndSignIn();
        TicketThreadScreenModel thread;
        thread.setAccount(a.provider.get());
        thread.setTicketId("tkt_demo_1");
        thread.reload();
        QVERIFY(waitUntil([&] { return thread.status() == "loaded"; }));
        // The spies are attached after the first load, so their counts cover the reply alone.
        QSignalSpy taken(&thread, &TicketThreadScreenModel::replyTaken);
        QSignalSpy messages(&thread, &TicketThreadScreenModel::message);

        // Text that is only whitespace is refused at once: send() returns false, sending() stays
        // false and no request goes out.
        QVERIFY(!thread.send("  \n\t "));
        QVERIFY(!thread.sending());
        QCOMPARE(a.count(kPost), 0);

        // send() returns true when the reply is accepted, not when it has arrived; sending() is
        // true straight away, and that is what turns the second call down.
        QVERIFY(thread.send("  It works now, thanks!  "));
        QVERIFY(thread.sending());
        QVERIFY(!thread.send("twice")); // one reply at a time
        // sending() stays true through the post and the thread's reload after it. The state and
        // the rows can therefore be checked below without a second wait.
        QVERIFY(waitUntil([&] { return !thread.sending(); }));
        QCOMPARE(a.count(kPost), 1);
        // The outer spaces are removed before posting, while those between the words stay.
        QCOMPARE(a.backend.requestsTo(kPost).last().json().at("body").get<std::string>(),
                 std::string("It works now, thanks!"));
        QCOMPARE(taken.count(), 1);
        QCOMPARE(messages.count(), 0);
        QCOMPARE(thread.status(), QString("loaded"));
        const QVariantList shown = modelRows(*thread.messages());
        // Two seeded messages and the new one make three; the new row comes from the reloaded
        // thread and stands last.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.last().toMap().value("body").toString(), QString("It works now, thanks!"));
        QCOMPARE(shown.last().toMap().value("kind").toString(), QString("user"));
    }

    void replyFailures_data()
    {
        QTest::addColumn<bool>("postFails");
        QTest::addColumn<bool>("fieldEmptied");
        QTest::addColumn<QString>("state");
        // replyTaken is not emitted, so the field keeps its text, and the thread that was already
        // loaded stays on show.
        QTest::newRow("the post fails: the text stays") << true << false << "loaded";
        // The post went through, so replyTaken is emitted and the text is given up, yet the failed
        // reload puts the thread in the error state. The message shown is the same as for a failed
        // post.
        QTest::newRow("the reload after it fails") << false << true << "error";
    }
    void replyFailures()
    {
        QFETCH(bool, postFails);
        AccountFixture a;
        a.loadAndSignIn();
        TicketThreadScreenModel thread;
        thread.setAccount(a.provider.get());
        thread.setTicketId("tkt_demo_1");
        thread.reload();
        QVERIFY(waitUntil([&] { return thread.status() == "loaded"; }));
        // The fault is set only after the first load. Set earlier, the one for the thread route
        // would be used up by that load and not by the reload that follows the reply.
        a.backend.setFault(postFails ? kPost : kThread, answer(503));
        QSignalSpy taken(&thread, &TicketThreadScreenModel::replyTaken);
        QSignalSpy messages(&thread, &TicketThreadScreenModel::message);
        QVERIFY(thread.send("Still broken here"));
        QVERIFY(waitUntil([&] { return !thread.sending(); }));
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().at(0).toString(), QString("Couldn't send your reply. Please try again."));
        // The column holds a bool, so the count is turned into one: a single signal means the
        // field was emptied.
        QTEST(taken.count() == 1, "fieldEmptied");
        QTEST(thread.status(), "state");
    }

    // Both models are destroyed while their requests are under way; the provider in the fixture
    // outlives them. There is no state left to compare, so what is tested is that late answers do
    // not reach a destroyed model and crash.
    void closedMidwayTouchesNothing()
    {
        AccountFixture a;
        a.loadAndSignIn();
        // The 200 ms delay keeps the post unanswered at the moment the thread model goes away.
        a.backend.setFault(kPost, answer(201, R"({"id":"m"})", 200));
        auto thread = std::make_unique<TicketThreadScreenModel>();
        thread->setAccount(a.provider.get());
        thread->setTicketId("tkt_demo_1");
        // The thread was never loaded: send() needs the account and the ticket id, not a finished
        // load.
        QVERIFY(thread->send("Going away now"));
        auto list = std::make_unique<SupportTicketsScreenModel>();
        list->setAccount(a.provider.get());
        list->refresh();
        thread.reset();
        list.reset();
        // Destroying the models does not take back the requests; each still reaches the back end
        // once.
        QVERIFY(waitUntil([&] { return a.count(kPost) == 1 && a.count(kList) == 1; }));
        // 300 ms is longer than the 200 ms delay, so the answer to the post arrives within the
        // test and not after it.
        QTest::qWait(300);
    }
};

// The application object must exist before the tests run, since qWait and the replies depend on
// its event loop. QCoreApplication is enough, as no window is opened. The exit code is the number
// of failed tests.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestSupportTickets tickets;
    return QTest::qExec(&tickets, argc, argv);
}

#include "test_support_tickets.moc"
