/*
 * Checks the splitter that turns the body of an event stream, arriving in pieces of any size, into
 * lines of text, and the function that takes the event name out of such a line. Pieces go through
 * feed() in order, and finish() comes last to hand out or refuse what is left over. The splitter
 * carries a half-read line from one piece to the next, so the tests use a new one for each body.
 */
#include "event_line_splitter.h"
#include "services/http/backend_error.h"

#include <QTest>

class TestEventLineSplitter : public QObject {
    Q_OBJECT
private slots:
    void splitsAcrossPieces_data();
    void splitsAcrossPieces();
    void eventNames();
    void bomLedLineGivesNoEvent();
    void failures_data();
    void failures();
};

void TestEventLineSplitter::splitsAcrossPieces_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("LF") << QByteArrayList{"a\nb\n"} << QStringList{"a", "b"};
    QTest::newRow("CRLF") << QByteArrayList{"a\r\nb\r\n"} << QStringList{"a", "b"};
    QTest::newRow("CR") << QByteArrayList{"a\rb\r"} << QStringList{"a", "b"};
    // Empty lines carry nothing the stream reads: none is handed out.
    QTest::newRow("mixed breaks") << QByteArrayList{"a\rb\nc\r\n\nd"} << QStringList{"a", "b", "c", "d"};
    QTest::newRow("CRLF split between pieces")
        << QByteArrayList{"a\r", "\nb\r", "\n"} << QStringList{"a", "b"};
    QTest::newRow("CR then CR across pieces is two breaks")
        << QByteArrayList{"a\r", "\rb"} << QStringList{"a", "b"};
    QTest::newRow("line split mid-text") << QByteArrayList{"ev", "ent: x", "\n"} << QStringList{"event: x"};
    // D0 9F is one character cut in two: neither piece is valid UTF-8 alone, so the bytes can be
    // decoded only once the rest has come.
    QTest::newRow("multi-byte character split")
        << QByteArrayList{"\xd0", "\x9f\xd1\x80\n"} << QStringList{"Пр"};
    QTest::newRow("byte by byte CRLF")
        << QByteArrayList{"x", "\r", "\n", "\r", "\n", "y"} << QStringList{"x", "y"};
    // The first piece has 100000 breaks, more than the 64 KiB a line may hold, so breaks must not
    // count towards a line's length.
    QTest::newRow("a flood of bare CRs")
        << QByteArrayList{QByteArray(100000, '\r'), "event: a" + QByteArray(50000, '\r'), QByteArray(50000, '\r') + "b"}
        << QStringList{"event: a", "b"};
    QTest::newRow("breaks only") << QByteArrayList{"\r\n\r\n\n\n", "\r", "\n"} << QStringList{};
    QTest::newRow("unterminated last line is kept") << QByteArrayList{"a\nb"} << QStringList{"a", "b"};
    QTest::newRow("empty pieces") << QByteArrayList{"", "a", "", "\n", ""} << QStringList{"a"};
    // U+FEFF is text like any other: at the body's start, on a later line, split across pieces.
    const QString bom(QChar(0xfeff));
    // The literal is split after \xbf because e is a hex digit and would be read as part of the
    // escape.
    QTest::newRow("BOM at the body's start is kept") << QByteArrayList{"\xef\xbb\xbf"
                                                                       "event: a\n"}
                                                     << QStringList{bom + "event: a"};
    QTest::newRow("BOM on a later line is kept") << QByteArrayList{"x\n\xef\xbb\xbf"
                                                                   "event: a\r\n"}
                                                 << QStringList{"x", bom + "event: a"};
    QTest::newRow("BOM split across pieces is kept") << QByteArrayList{"\xef", "\xbb",
                                                                       "\xbf"
                                                                       "b\n"}
                                                     << QStringList{bom + "b"};
}

void TestEventLineSplitter::splitsAcrossPieces()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QStringList, lines);
    EventLineSplitter splitter;
    QStringList got;
    for (const QByteArray &piece : pieces)
        got += splitter.feed(piece);
    got += splitter.finish();
    QCOMPARE(got, lines);
}

void TestEventLineSplitter::eventNames()
{
    // The space after the colon is optional and trailing spaces are dropped; the field name must
    // open the line and be in lower case.
    QCOMPARE(EventLineSplitter::eventName("event: config_changed"), std::optional<QString>("config_changed"));
    QCOMPARE(EventLineSplitter::eventName("event:refresh  "), std::optional<QString>("refresh"));
    QCOMPARE(EventLineSplitter::eventName("data: event: x"), std::nullopt);
    QCOMPARE(EventLineSplitter::eventName(": comment"), std::nullopt);
    QCOMPARE(EventLineSplitter::eventName("Event: x"), std::nullopt);
}

// A line that starts with EF BB BF is not an "event:" line, wherever it comes in the body.
void TestEventLineSplitter::bomLedLineGivesNoEvent()
{
    EventLineSplitter splitter;
    QStringList events;
    // Two lines led by the mark are followed by a plain one, which shows that reading goes on past
    // them and only the plain one names an event.
    for (const QString &line : splitter.feed("\xef\xbb\xbf"
                                             "event: config_changed\n\xef\xbb\xbf"
                                             "event: config_changed\nevent: x\n")) {
        if (const auto name = EventLineSplitter::eventName(line)) events << *name;
    }
    QCOMPARE(events, QStringList{"x"});
}

void TestEventLineSplitter::failures_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QStringList>("delivered");

    const QByteArray limit(EventLineSplitter::kMaxLineBytes, 'x');
    QTest::newRow("invalid UTF-8") << QByteArrayList{"event: \xff\n"} << true << QStringList{};
    // A lone D0 may still be completed by a later piece, so only finish() can refuse it; ok was
    // handed out by then.
    QTest::newRow("truncated UTF-8 at the end") << QByteArrayList{"ok\n\xd0"} << true << QStringList{"ok"};
    QTest::newRow("line of exactly 64 KiB")
        << QByteArrayList{limit + "\n"} << false << QStringList{QString(limit)};
    // Pieces of 40000 and 25537 bytes are each within the limit but make 65537 together, one byte
    // too many, so the count must run on across pieces.
    QTest::newRow("line over 64 KiB across pieces")
        << QByteArrayList{limit.left(40000), limit.mid(40000) + "y"} << true << QStringList{};
    QTest::newRow("many short lines")
        << QByteArrayList{QByteArray("ab\n").repeated(3)} << false << QStringList{"ab", "ab", "ab"};
    // feed() cannot both return a line and throw, so it returns event: a and the fault surfaces at
    // a later call; event: b is not delivered.
    QTest::newRow("lines before a fault in the same piece are delivered")
        << QByteArrayList{"event: a\nevent: \xff\n", "event: b\n"} << true << QStringList{"event: a"};
}

void TestEventLineSplitter::failures()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, fails);
    QFETCH(QStringList, delivered);
    EventLineSplitter splitter;
    bool failed = false;
    QStringList got;
    // got is filled call by call, so lines returned before the throw stay in it for the comparison
    // below.
    try {
        for (const QByteArray &piece : pieces)
            got += splitter.feed(piece);
        got += splitter.finish();
    } catch (const FormatError &) {
        failed = true;
    }
    QCOMPARE(failed, fails);
    QCOMPARE(got, delivered);
}

QTEST_GUILESS_MAIN(TestEventLineSplitter)
#include "test_event_line_splitter.moc"
