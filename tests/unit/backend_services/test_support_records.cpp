// Ticket subjects, the diagnostic context and the reading of ticket replies.
#include "support_records.h"
#include "support_service.h"

#include "services/http/backend_error.h"

#include <QTest>

using nlohmann::json;

// Support requests are checked in both directions: what is sent, as a subject line and a
// diagnostic map, and what is read back, as ticket summaries and threads. Sending normalises text
// and leaves out empty fields. Reading forgives unusable dates and numbers but raises TypeError
// when a message is no object or an id is no text. The metatype declaration lets a whole
// SupportContext travel through a test data column.
Q_DECLARE_METATYPE(SupportContext)

class TestSupportRecords : public QObject {
    Q_OBJECT
private slots:
    void subject_data()
    {
        // The type travels as an int, so SupportType needs no metatype of its own; subject() casts
        // it back.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("subject");
        const QString eighty = QString(80, QLatin1Char('a'));
        // Text that is empty after trimming is replaced by a fixed phrase, so the subject is more
        // than the label.
        QTest::newRow("only blanks") << int(SupportType::other) << QStringLiteral("   \t ")
                                     << QStringLiteral("[Other] support request");
        // Each run of white space becomes a single space and the ends are trimmed: the break \r\n
        // gives one space, not two.
        QTest::newRow("breaks and tabs make one line")
            << int(SupportType::connection) << QStringLiteral("  no\r\nhandshake\t\tat  all \n")
            << QStringLiteral("[Connection] no handshake at all");
        QTest::newRow("unicode white space")
            << int(SupportType::billing) << QStringLiteral("paid\u00a0\u2003twice\u3000")
            << "[Billing] paid twice";
        // The limit of 80 applies to the text without its label, so this subject is 90 characters
        // long: 10 for the label with its space and 80 for the text. A single b in the result
        // would mean that the cut came too late.
        QTest::newRow("300 characters keep the first 80")
            << int(SupportType::billing) << eighty + QString(220, QLatin1Char('b'))
            << QStringLiteral("[Billing] ") + eighty;
        // 79 units, then a pair that would straddle the cut: the pair goes whole.
        QTest::newRow("no half surrogate pair")
            << int(SupportType::other) << QString(79, QLatin1Char('x')) + QStringLiteral("\U0001F600tail")
            << QStringLiteral("[Other] ") + QString(79, QLatin1Char('x'));
        // The emoji takes two UTF-16 units, so 78 + 2 is exactly 80 and only the tail is cut off.
        QTest::newRow("a pair that fits stays")
            << int(SupportType::other) << QString(78, QLatin1Char('x')) + QStringLiteral("\U0001F600tail")
            << QStringLiteral("[Other] ") + QString(78, QLatin1Char('x')) + QStringLiteral("\U0001F600");
    }
    void subject()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, subject);
        QCOMPARE(SupportService::subjectFor(SupportType(type), text), subject);
    }

    void contextMap_data()
    {
        QTest::addColumn<SupportContext>("context");
        QTest::addColumn<QString>("map");
        // The platform is not set here and still appears in the map, while appVersion, also left
        // alone, does not.
        SupportContext bare;
        bare.tunnelState = QStringLiteral("disconnected");
        bare.activeServer = QString();
        bare.email = QString();
        QTest::newRow("absent and empty fields left out")
            << bare << R"({"platform":"windows","tunnel_state":"disconnected"})";
        SupportContext full;
        full.appVersion = QStringLiteral("naveth-windows/0.1.30");
        full.tunnelState = QStringLiteral("connected");
        full.activeServer = QStringLiteral("de1.naveth.test:443");
        full.activeStrategy = QStringLiteral("www.microsoft.com");
        full.transport = QStringLiteral("tcp");
        full.email = QStringLiteral("demo@naveth.test");
        full.plan = QStringLiteral("premium");
        // The comparison is on dumped text, so a change in the order of the keys fails this row
        // too.
        QTest::newRow("every field, in order")
            << full
            << R"({"app_version":"naveth-windows/0.1.30","platform":"windows","tunnel_state":"connected",)"
               R"("active_server":"de1.naveth.test:443","active_strategy":"www.microsoft.com",)"
               R"("transport":"tcp","email":"demo@naveth.test","plan":"premium"})";
    }
    void contextMap()
    {
        QFETCH(SupportContext, context);
        QFETCH(QString, map);
        QCOMPARE(QString::fromStdString(context.toMap().dump()), map);
    }

    void ticketNumber_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<qint64>("number");
        QTest::newRow("integer") << R"({"number": 12})" << qint64(12);
        // The fraction is dropped, not rounded: 12.9 gives 12 and not 13.
        QTest::newRow("real cut") << R"({"number": 12.9})" << qint64(12);
        QTest::newRow("text of an integer") << R"({"number": "12"})" << qint64(12);
        // A number that cannot be read becomes 0 instead of raising an error, so 0 also stands for
        // an unknown number.
        QTest::newRow("other text") << R"({"number": "twelve"})" << qint64(0);
        QTest::newRow("boolean") << R"({"number": true})" << qint64(0);
        QTest::newRow("absent") << R"({})" << qint64(0);
    }
    void ticketNumber()
    {
        QFETCH(QString, entry);
        QFETCH(qint64, number);
        QCOMPARE(SupportTicketSummary::fromJson(json::parse(entry.toStdString())).number, number);
    }

    void ticketReading()
    {
        // The reply mixes good and poor values on purpose: a date that is no date, a time given as
        // a number, an unknown key, and messages without an author, body or time.
        const json reply = json::parse(R"({
            "ticket": {"id": "tkt_1", "subject": "s", "status": "closed", "updated_at": "not a date",
                       "channel": "app"},
            "messages": [
                {"author_type": "user", "body": "hi", "created_at": "2025-03-01T10:00:00Z"},
                {"body": "answer", "created_at": 17},
                {"author_type": "system", "id": "m3"}
            ]})");
        const SupportTicketThread thread = SupportTicketThread::fromJson(reply);
        QCOMPARE(thread.ticket.id, QStringLiteral("tkt_1"));
        QVERIFY(thread.isClosed());
        QVERIFY(!thread.ticket.updatedAt);
        QCOMPARE(thread.messages.size(), 3);
        QVERIFY(thread.messages[0].isUser());
        QCOMPARE(thread.messages[0].createdAt->toUTC(), QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(thread.messages[1].authorType, QStringLiteral("operator")); // a reply of the team
        // A number is not taken as a timestamp; the message stays and only its time is left unset.
        QVERIFY(!thread.messages[1].createdAt);
        QVERIFY(thread.messages[2].isSystem());

        // An empty object is a readable reply: it gives an open ticket without messages.
        const SupportTicketThread empty = SupportTicketThread::fromJson(json::object());
        QCOMPARE(empty.ticket.status, QStringLiteral("open"));
        QVERIFY(empty.messages.isEmpty() && !empty.isClosed());

        // Wrong kinds in the structure or in a text field are not forgiven the way dates are: they
        // fail the whole thread.
        QVERIFY_THROWS_EXCEPTION(TypeError,
                                 SupportTicketThread::fromJson(json::parse(R"({"messages": [1]})")));
        QVERIFY_THROWS_EXCEPTION(TypeError,
                                 SupportTicketThread::fromJson(json::parse(R"({"ticket": {"id": 5}})")));
    }
};

QTEST_GUILESS_MAIN(TestSupportRecords)
#include "test_support_records.moc"
