// Where a long text is cut for the screen: between characters a reader sees, with the bidirectional
// embeddings the kept part opened closed before the "…".
#include "util/shown_text.h"

#include <QTest>

namespace {

const QString ell = QStringLiteral("\u2026");
// PDF ends an embedding or override (RLE, RLO), while PDI, below, ends an isolate (RLI, LRI). The
// two are not interchangeable, so the cut has to add the right one for each that is still open.
const QString pdf = QStringLiteral("\u202C");
const QString pdi = QStringLiteral("\u2069");

QString times(const QString &piece, int n)
{
    return piece.repeated(n);
}

} // namespace

class TestShownText : public QObject {
    Q_OBJECT
private slots:
    // Limits count UTF-16 code units of the original text. The closing marks and the "…" come on
    // top, so a cut result may be longer than its limit: "abcdef" with limit 5 gives six units.
    void cut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("shown");
        const QString e = QStringLiteral("e\u0301"); // e and a combining acute: one character read
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // 8 code units
        const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");                           // DE, 4 code units
        QTest::newRow("short: whole") << QStringLiteral("abc") << 5 << QStringLiteral("abc");
        QTest::newRow("exactly the limit: whole") << QStringLiteral("abcde") << 5 << QStringLiteral("abcde");
        QTest::newRow("one over") << QStringLiteral("abcdef") << 5 << QStringLiteral("abcde") + ell;
        // The emoji takes units 4 and 5, so a cut at 5 would fall between its halves and moves
        // back to 4.
        QTest::newRow("a surrogate pair is not split")
            << QStringLiteral("abcd\U0001F600x") << 5 << QStringLiteral("abcd") + ell;
        // Each letter with its accent is two units. Limit 5 falls inside the third pair, leaving
        // two pairs; limit 6 falls right after it, leaving three.
        QTest::newRow("a combining mark stays with its letter") << times(e, 4) << 5 << times(e, 2) + ell;
        QTest::newRow("combining: cut after a whole one") << times(e, 4) << 6 << times(e, 3) + ell;
        // The family fills units 2 to 9. Limit 6 lands inside it and falls back to 2, while limit
        // 10 in the next row just fits it.
        QTest::newRow("a ZWJ sequence is not split") << QStringLiteral("ab") + family + QStringLiteral("cd") << 6
                                                     << QStringLiteral("ab") + ell;
        QTest::newRow("a ZWJ sequence kept whole") << QStringLiteral("ab") + family + QStringLiteral("cd") << 10
                                                   << QStringLiteral("ab") + family + ell;
        QTest::newRow("a flag is not split") << QStringLiteral("a") + flag + flag << 7
                                             << QStringLiteral("a") + flag + ell;
        // Regional indicators pair up from the start of their run. The flags begin at 1, 5 and 9,
        // so limit 8 lies in the second one and the cut goes back to 5.
        QTest::newRow("flags after an odd start") << QStringLiteral("x") + flag + flag + flag << 8
                                                  << QStringLiteral("x") + flag + ell;
        QTest::newRow("CR LF is one character") << QStringLiteral("abcd\r\nx") << 5 << QStringLiteral("abcd") + ell;
        const QString marks30(30, QChar(0x0301));
        QTest::newRow("thirty marks in a row: whole") << QStringLiteral("a") + marks30 + QStringLiteral("b") << 100
                                                      << QStringLiteral("a") + marks30 + QStringLiteral("b");
        // Only 37 units, well under the limit, yet the text is cut: the 31st mark in a row ends
        // it, and the "b" after the marks is lost too.
        QTest::newRow("more marks in a row: the text ends before them, short or not")
            << QStringLiteral("a") + marks30 + QString(5, QChar(0x0301)) + QStringLiteral("b") << 100
            << QStringLiteral("a") + marks30 + ell;
        // Marks are counted as characters, not code units: each of these is a surrogate pair, so
        // the 30 kept ones take 60 units.
        QTest::newRow("marks of the supplementary planes count")
            << QStringLiteral("a") + QStringLiteral("\U0001D165").repeated(31) << 100
            << QStringLiteral("a") + QStringLiteral("\U0001D165").repeated(30) + ell;
        // Sixty marks in all, but a letter restarts the count, so no run exceeds 20.
        QTest::newRow("runs broken by letters are not counted together")
            << (QStringLiteral("a") + QString(20, QChar(0x0301))).repeated(3) << 100
            << (QStringLiteral("a") + QString(20, QChar(0x0301))).repeated(3);
        // The boundary finder of complex scripts puts a boundary inside a surrogate pair.
        const QString grin = QStringLiteral("\U0001F600");
        const QString thai = QStringLiteral("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35");
        const QString hindi = QStringLiteral("\u0928\u092E\u0938\u094D\u0924\u0947");
        QTest::newRow("Thai, an emoji at the bound is not split") << thai.left(4) + grin + thai << 5
                                                                 << thai.left(4) + ell;
        QTest::newRow("Hindi, an emoji at the bound is not split") << hindi.left(2) + grin + hindi << 3
                                                                  << hindi.left(2) + ell;
        QTest::newRow("Hindi, an emoji after the bound") << hindi.left(3) + grin + hindi << 3
                                                        << hindi.left(3) + ell;
        // Clusters that grow without marks: past kShownMarks extenders the text ends, as under marks.
        const QString thumb = QStringLiteral("\U0001F44D");
        const QString tone = QStringLiteral("\U0001F3FD");
        QTest::newRow("skin-tone modifiers in a row") << thumb + tone.repeated(5000) << 10000
                                                      << thumb + tone.repeated(30) + ell;
        const QString blackFlag = QStringLiteral("\U0001F3F4");
        const QString tag = QStringLiteral("\U000E0067");
        QTest::newRow("tag characters in a row") << blackFlag + tag.repeated(5000) << 10000
                                                 << blackFlag + tag.repeated(30) + ell;
        const QString zwj = QStringLiteral("\u200D");
        // Both the joiner and the emoji it brings in count as extenders, so 15 joined pairs use up
        // the 30 allowed.
        QTest::newRow("emoji joined by ZWJ") << (grin + zwj).repeated(3333) << 10000
                                             << grin + (zwj + grin).repeated(15) + ell;
        const QString england = QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F");
        // The count restarts with each sequence. A family has four extenders, so twenty of them
        // would make 80 if the count ran on.
        QTest::newRow("ZWJ sequences and tag flags side by side: whole")
            << family.repeated(20) + england.repeated(5) + thumb + tone << 1000
            << family.repeated(20) + england.repeated(5) + thumb + tone;
        const QString man = QStringLiteral("\U0001F468");
        // The trailing joiner links every family into one sequence. Five repeats are 30
        // characters, of which the first is the base, so 29 extenders are used and the next man is
        // the 30th.
        QTest::newRow("families joined by ZWJ") << (family + zwj).repeated(200) << 10000
                                                << (family + zwj).repeated(5) + man + ell;
        // Each emoji sequence costs the shaper a fallback of its own: 200 joins at most, wherever.
        QTest::newRow("10,000 family sequences: 100 whole")
            << family.repeated(10000) << 10000 << family.repeated(100) + man + ell;
        // A skin tone counts as one join, so the 201st thumb is kept without its tone.
        QTest::newRow("2,500 skin-toned emoji: 200 whole")
            << (thumb + tone).repeated(2500) << 10000 << (thumb + tone).repeated(200) + thumb + ell;
        QTest::newRow("200 joins: whole") << family.repeated(100) << 10000 << family.repeated(100);
        // Forty joiners would exceed the 30 extenders of a single emoji chain, but here letters
        // break them up and the emoji join count does not apply.
        QTest::newRow("letters joined by ZWJ are not emoji: whole")
            << (QStringLiteral("\u0915\u094D") + zwj).repeated(40) << 1000
            << (QStringLiteral("\u0915\u094D") + zwj).repeated(40);
        QTest::newRow("zero-width joiners in a row") << QStringLiteral("a") + zwj.repeated(100) << 1000
                                                     << QStringLiteral("a") + zwj.repeated(30) + ell;
        QTest::newRow("RLE closed") << QStringLiteral("a\u202Bbcdefg") << 4 << QStringLiteral("a\u202Bbc") + pdf + ell;
        QTest::newRow("RLO closed") << QStringLiteral("\u202Eabcdefg") << 4 << QStringLiteral("\u202Eabc") + pdf + ell;
        QTest::newRow("RLI closed") << QStringLiteral("\u2067abcdefg") << 4 << QStringLiteral("\u2067abc") + pdi + ell;
        // The override was opened last, so its PDF comes before the PDI of the isolate around it.
        QTest::newRow("nested: innermost first") << QStringLiteral("\u2067a\u202Ebcdefg") << 5
                                                 << QStringLiteral("\u2067a\u202Ebc") + pdf + pdi + ell;
        QTest::newRow("closed inside: nothing added") << QStringLiteral("\u202Ba\u202Cbcdefg") << 5
                                                      << QStringLiteral("\u202Ba\u202Cbc") + ell;
        QTest::newRow("PDI closes the embeddings inside its isolate")
            << QStringLiteral("\u2067\u202Ba\u2069bcdefg") << 6 << QStringLiteral("\u2067\u202Ba\u2069bc") + ell;
        // The PDF inside the isolate has no effect on the embedding outside, so both are still
        // open at the cut and are closed from the inside out.
        QTest::newRow("PDF does not close an embedding outside an open isolate")
            << QStringLiteral("\u202B\u2066\u202Cabcdefg") << 5 << QStringLiteral("\u202B\u2066\u202Cab") + pdi + pdf + ell;
        // The line feed ends the paragraph and with it the override, so no PDF is added.
        QTest::newRow("a new paragraph starts with none open")
            << QStringLiteral("\u202Ea\nbcdefg") << 5 << QStringLiteral("\u202Ea\nbc") + ell;
        // The text's own PDI lies beyond the cut, so one is added in its place. The space before
        // the cut is kept, not trimmed.
        QTest::newRow("right to left, closed before the mark")
            << QStringLiteral("\u2067\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\u2069") << 6
            << QStringLiteral("\u2067\u05E9\u05DC\u05D5\u05DD ") + pdi + ell;
    }
    void cut()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        // QTEST compares the result with the "shown" column of the current row.
        QTEST(shownText(text, limit), "shown");
    }

    // A text of millions of characters is cut by reading only its start.
    void longTextCostsItsLimit()
    {
        const QString text = QStringLiteral("a\u0301").repeated(4'000'000);
        const QString shown = shownText(text, kShownTextLength);
        // Each accented letter takes two units, so this exact size holds only while
        // kShownTextLength is even; with an odd limit the cut would step back one unit.
        QCOMPARE(shown.size(), kShownTextLength + 1);
        QVERIFY(shown.endsWith(QStringLiteral("\u0301\u2026")));
        const QString flood = QStringLiteral("a") + QString(4'000'000, QChar(0x0301));
        // Here the run of marks ends the text, not the length limit, so the result is one letter,
        // kShownMarks accents and the "…".
        QCOMPARE(shownText(flood, kShownTextLength), QStringLiteral("a") + QString(kShownMarks, QChar(0x0301)) + u'\u2026');
    }
};

QTEST_MAIN(TestShownText)
#include "test_shown_text.moc"
