// The tail of the core's log: line endings, the 500-line window, the byte cap, long lines, unreadable
// files, and the read backwards against a whole-file reference.
#include "log_tail.h"
#include "support_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <random>

namespace {

QByteArray numberedLines(int count, const QByteArray &ending, int from = 1)
{
    QByteArray out;
    for (int i = from; i < from + count; ++i)
        out += "line " + QByteArray::number(i) + ending;
    return out;
}

QString expectedLines(int first, int last)
{
    QStringList lines;
    for (int i = first; i <= last; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    return lines.join(QLatin1Char('\n'));
}

// The tail as a forward reading of the whole file gives it.
QByteArray referenceTail(const QByteArray &bytes, const LogTail::Options &options)
{
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue; // the LF ends it
        if (c == '\n' || (c == '\r' && options.breakAtCr)) {
            lines.append(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.isEmpty()) lines.append(line);
    lines = lines.mid(std::max<qsizetype>(0, lines.size() - options.maxLines));
    for (QByteArray &l : lines) {
        if (options.maxLineBytes == 0 || l.size() <= options.maxLineBytes) continue;
        QByteArray end = l.right(options.maxLineBytes);
        while (!end.isEmpty() && (quint8(end[0]) & 0xc0) == 0x80)
            end.remove(0, 1);
        l = "\xe2\x80\xa6\n" + end;
    }
    return lines.join('\n');
}

} // namespace

class TestLogTail : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString write(const QByteArray &content)
    {
        const QString path = dir.filePath(QStringLiteral("naveth.log"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the log");
        file.write(content);
        return path;
    }

private slots:
    void window_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<int>("firstKept");
        for (const auto &[name, ending] :
             {std::pair{"LF", QByteArray("\n")}, std::pair{"CRLF", QByteArray("\r\n")},
              std::pair{"CR", QByteArray("\r")}}) {
            QTest::addRow("499 %s: whole", name) << 499 << ending << 1;
            QTest::addRow("500 %s: whole", name) << 500 << ending << 1;
            QTest::addRow("501 %s: first dropped", name) << 501 << ending << 2;
        }
    }
    void window()
    {
        QFETCH(int, lines);
        QFETCH(QByteArray, ending);
        QFETCH(int, firstKept);
        QCOMPARE(LogTail::read(write(numberedLines(lines, ending))), expectedLines(firstKept, lines));
        // Without a break after the last line it is still a line.
        QByteArray open = numberedLines(lines, ending);
        open.chop(ending.size());
        QCOMPARE(LogTail::read(write(open)), expectedLines(firstKept, lines));
    }

    void mixedEndingsAndEmptyLines()
    {
        QCOMPARE(LogTail::read(write("a\r\n\nb\rc\r\r\nd")), QStringLiteral("a\n\nb\nc\n\nd"));
        QCOMPARE(LogTail::read(write("")), QString());
    }

    // Where the byte cap ends the read, the first line is sent only when it begins there.
    void cappedWindowStart_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("capTrim");
        QTest::addColumn<int>("firstKept");
        QTest::newRow("after LF") << QByteArray("older\n") << 0 << 1;
        QTest::newRow("after CR") << QByteArray("older\r") << 0 << 1;
        QTest::newRow("inside CR LF") << QByteArray("older\r\n") << -1 << 1; // the LF is in the window
        QTest::newRow("inside a line") << QByteArray("older\n") << 2 << 2;
    }
    void cappedWindowStart()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, capTrim);
        QFETCH(int, firstKept);
        const QByteArray body = numberedLines(10, "\r\n");
        QCOMPARE(LogTail::read(write(before + body), 500, body.size() - capTrim),
                 expectedLines(firstKept, 10));
    }

    void veryLargeFileIsReadFromTheEnd()
    {
        // 10 MB of long lines, then the last 500 short ones.
        const QString path = dir.filePath(QStringLiteral("big.log"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray longLine = QByteArray(4000, 'x') + '\n';
            for (int i = 0; i < 2500; ++i)
                file.write(longLine);
            file.write(numberedLines(500, "\n"));
        }
        QCOMPARE(LogTail::read(path), expectedLines(1, 500));
        // With long lines only, the byte cap ends the read; a line cut by it is not sent.
        // Wanting more lines than the cap holds: the read ends at the cap, without the line it cuts.
        const QString capped = *LogTail::read(path, 600, 100 * 1024);
        QVERIFY(capped.endsWith(QStringLiteral("line 500")));
        const QStringList cappedLines = capped.split(QLatin1Char('\n'));
        QCOMPARE(cappedLines.size(), 500 + (100 * 1024 - numberedLines(500, "\n").size()) / 4001);
        QCOMPARE(cappedLines.first(), QString(4000, QLatin1Char('x')));
    }

    // Random files of short and long lines, breaks of every kind and multi-byte characters, many of
    // them across the 64 KiB chunks the file is read in: the tail read backwards is the whole file's.
    void matchesWholeFileReading()
    {
        std::mt19937 random(37);
        const QByteArray pieces[] = {"a", "\n", "\r", "\r\n", "\xe2\x82\xac", "\xd0\x96"};
        for (int round = 0; round < 120; ++round) {
            LogTail::Options options;
            options.maxLines = 1 + int(random() % 40);
            options.byteCap = std::numeric_limits<qint64>::max();
            options.maxLineBytes = (round % 3 == 0) ? 0 : 1 + qint64(random() % 70000);
            options.breakAtCr = round % 2 == 0;
            QByteArray bytes;
            const qsizetype size = qsizetype(random() % 300000);
            const int breakEvery = 1 + int(random() % 50000);
            while (bytes.size() < size) {
                const std::size_t kind = random() % unsigned(breakEvery) == 0
                                             ? 1 + random() % 3
                                             : (random() % 4 ? 0 : 4 + random() % 2);
                bytes += pieces[kind];
            }
            const QString path = write(bytes);
            const auto tail = LogTail::read(path, options);
            QVERIFY2(tail, qPrintable(QStringLiteral("round %1").arg(round)));
            QVERIFY2(*tail == QString::fromUtf8(referenceTail(bytes, options)),
                     qPrintable(QStringLiteral("round %1, %2 bytes").arg(round).arg(bytes.size())));
        }
    }

    // A CR LF across the chunks is one break; a bare CR is a break only where asked for.
    void crLfAcrossChunks_data()
    {
        QTest::addColumn<bool>("breakAtCr");
        QTest::addColumn<QString>("shown");
        const QString last(65535, u'z');
        QTest::newRow("CR ends lines") << true << QStringLiteral("a\nb\n") + last;
        QTest::newRow("LF and CR LF only") << false << QStringLiteral("a\rb\n") + last;
    }
    void crLfAcrossChunks()
    {
        QFETCH(bool, breakAtCr);
        // The last chunk begins with the LF of "b\r\n".
        const QByteArray bytes = "a\rb\r\n" + QByteArray(65535, 'z');
        LogTail::Options options;
        options.breakAtCr = breakAtCr;
        QTEST(*LogTail::read(write(bytes), options), "shown");
    }

    void stoppedReadEnds()
    {
        std::stop_source stop;
        stop.request_stop();
        QString failure;
        QVERIFY(
            !LogTail::read(write(numberedLines(10, "\n")), LogTail::Options{}, &failure, stop.get_token()));
        QCOMPARE(failure, QStringLiteral("the read was stopped"));
    }

    void unreadable()
    {
        QVERIFY(!LogTail::read(dir.filePath(QStringLiteral("missing.log"))));
        QVERIFY(!LogTail::read(write("fine\n\xff\xfe broken\n")));
        // Unless the reader asks for what can be read: then such bytes are U+FFFD.
        LogTail::Options replacing;
        replacing.replaceInvalid = true;
        QCOMPARE(LogTail::read(write("fine\n\xff\xfe broken\n"), replacing), QStringLiteral("fine\n\uFFFD\uFFFD broken"));
        QVERIFY(!LogTail::read(dir.path())); // a folder
        // A multi-byte character cut by the start of the window is not an error.
        QByteArray content = "\xd0\x96\xd0\x96\xd0\x96\n" + numberedLines(500, "\n");
        QCOMPARE(LogTail::read(write(content), 500, content.size() - 1), expectedLines(1, 500));
    }

    void pathFollowsLocalAppData()
    {
        const QByteArray saved = qgetenv("LOCALAPPDATA");
        qputenv("LOCALAPPDATA", dir.path().toUtf8());
        QCOMPARE(SupportService::desktopLogPath(),
                 QDir::toNativeSeparators(dir.path() + QStringLiteral("/naveth/naveth.log")));
        // Unset or empty: no path at all, never one at the root.
        qputenv("LOCALAPPDATA", "");
        QCOMPARE(SupportService::desktopLogPath(), QString());
        qunsetenv("LOCALAPPDATA");
        QCOMPARE(SupportService::desktopLogPath(), QString());
        if (!saved.isEmpty()) qputenv("LOCALAPPDATA", saved);
    }
};

QTEST_GUILESS_MAIN(TestLogTail)
#include "test_log_tail.moc"
