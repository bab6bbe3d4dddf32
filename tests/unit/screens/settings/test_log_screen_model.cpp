// The log screen's logic over a real file under a LOCALAPPDATA of the test's own: what it shows for
// each kind of file, and what copy and clear do.
#include "screens/settings/log_screen_model.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

QByteArray numberedLines(int from, int to, const char *end = "\n")
{
    QByteArray bytes;
    for (int i = from; i <= to; ++i)
        bytes += "line " + QByteArray::number(i) + end;
    return bytes;
}

QString joinedLines(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(u'\n');
}

} // namespace

class TestLogScreenModel : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString file_;

    void write(const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        QFile f(file_);
        QVERIFY(f.open(mode));
        f.write(bytes);
    }
    std::unique_ptr<LogScreenModel> openScreen()
    {
        auto model = std::make_unique<LogScreenModel>();
        [&] { QTRY_VERIFY(!model->loading()); }();
        return model;
    }

private slots:
    void initTestCase()
    {
        qputenv("LOCALAPPDATA", dir_.path().toLocal8Bit());
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("naveth")));
        file_ = dir_.filePath(QStringLiteral("naveth/naveth.log"));
    }
    void init()
    {
        QFile::remove(file_);
        QDir(file_).removeRecursively();
    }

    void pathFollowsLocalAppData()
    {
        QCOMPARE(LogScreenModel::currentLogPath(), QDir::toNativeSeparators(file_));
        qunsetenv("LOCALAPPDATA");
        QCOMPARE(LogScreenModel::currentLogPath(),
                 QDir::toNativeSeparators(QStringLiteral("/naveth/naveth.log")));
        auto model = openScreen();
        QCOMPARE(model->notFoundText(), QStringLiteral("No log file found at:\n") +
                                            QDir::toNativeSeparators(QStringLiteral("/naveth/naveth.log")));
        qputenv("LOCALAPPDATA", dir_.path().toLocal8Bit());
    }

    void shownText_data()
    {
        QTest::addColumn<QByteArray>("content"); // "-" for no file at all
        QTest::addColumn<QString>("shown");
        QTest::newRow("missing") << QByteArray("-") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("a few lines") << numberedLines(1, 3) << joinedLines(1, 3);
        QTest::newRow("a thousand lines, the last 200") << numberedLines(1, 1000) << joinedLines(801, 1000);
        QTest::newRow("CR LF ends") << numberedLines(1, 300, "\r\n") << joinedLines(101, 300);
        QTest::newRow("no final line end") << QByteArray("first\nlast") << QStringLiteral("first\nlast");
        QTest::newRow("UTF-8") << QByteArray("привет\n") << QStringLiteral("привет");
        QTest::newRow("a bare CR stays in its line") << QByteArray("a\rb") << QStringLiteral("a\rb");
        QTest::newRow("CR LF split, bare CR kept") << QByteArray("a\r\r\nb\r") << QStringLiteral("a\r\nb\r");
        // A byte that is not UTF-8 (a core writing its code page) shows as U+FFFD; the rest stays.
        QTest::newRow("one byte not UTF-8") << QByteArray("first\nd\xe9j\xe0 vu\nlast\n")
                                           << QStringLiteral("first\nd\uFFFDj\uFFFD vu\nlast");
        QTest::newRow("a character cut short") << QByteArray("a\xd0\nb\n") << QStringLiteral("a\uFFFD\nb");
    }
    void shownText()
    {
        QFETCH(QByteArray, content);
        if (content != "-") write(content);
        auto model = openScreen();
        QTEST(model->logText(), "shown");
        QCOMPARE(model->logPath(), QDir::toNativeSeparators(file_));
    }

    // A line longer than 64 KiB shows its end from a character's start, after the marker; copy takes
    // what is shown.
    void longLineShowsItsEnd_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("end");
        QTest::newRow("ASCII") << QByteArray("start" + QByteArray(1 << 20, 'x') + "end")
                               << QString(65533, u'x') + QStringLiteral("end");
        // 65,536 bytes begin inside a three-byte character: the line starts at the next one.
        QTest::newRow("three-byte characters") << QString(350000, u'€').toUtf8() << QString(21845, u'€');
        QTest::newRow("just within") << QByteArray(65536, 'y') << QString(65536, u'y');
    }
    void longLineShowsItsEnd()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, end);
        write("before\n" + line + "\n");
        auto model = openScreen();
        const QString marker = line.size() > 65536 ? QStringLiteral("…\n") : QString();
        QCOMPARE(model->logText().size(), (QStringLiteral("before\n") + marker + end).size());
        QCOMPARE(model->logText(), QStringLiteral("before\n") + marker + end);
        model->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), model->logText());
    }

    // The view shows one item per line, each whole (the item bounds what it lays out); copy takes the
    // whole text.
    void linesFollowTheText()
    {
        write("short\n" + QByteArray(3000, 'x') + "\n\nlast\n");
        auto model = openScreen();
        QCOMPARE(model->logText(), QStringLiteral("short\n") + QString(3000, u'x') + QStringLiteral("\n\nlast"));
        QCOMPARE(model->lines(), QStringList({"short", QString(3000, u'x'), "", "last"}));
        model->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), model->logText());
        model->clear();
        QTRY_COMPARE(model->lines(), QStringList());
    }

    // A refresh ends the read still running for the load before it; only the latest fills the view.
    void secondLoadEndsTheFirst()
    {
        static std::atomic<int> calls;
        static std::atomic<bool> firstStopped;
        static std::atomic<bool> firstReturned;
        calls = 0;
        firstStopped = false;
        firstReturned = false;
        LogScreenModel::setReaderForTests([](const QString &, std::stop_token stop) {
            if (++calls > 1) return QStringLiteral("second");
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            firstStopped = stop.stop_requested();
            firstReturned = true;
            return QStringLiteral("first");
        });
        auto model = std::make_unique<LogScreenModel>();
        QTRY_COMPARE(calls.load(), 1);
        model->load();
        QTRY_COMPARE(model->logText(), QStringLiteral("second"));
        QTRY_VERIFY_WITH_TIMEOUT(firstReturned, 30000);
        QVERIFY(firstStopped);
        QTest::qWait(50);
        QCOMPARE(model->logText(), QStringLiteral("second"));

        // Closing the screen ends its read too.
        calls = 0;
        firstReturned = false;
        model = std::make_unique<LogScreenModel>();
        QTRY_COMPARE(calls.load(), 1);
        model.reset();
        QTRY_VERIFY_WITH_TIMEOUT(firstReturned, 30000);
        QVERIFY(firstStopped);
        LogScreenModel::setReaderForTests(nullptr);
    }

    void unreadableFilesShowTheReason()
    {
        // A folder where the file should be: no reading, and clearing fails without a word.
        QVERIFY(QDir().mkpath(file_));
        auto model = openScreen();
        const QString error = model->logText();
        QVERIFY2(error.startsWith(QStringLiteral("Error reading logs: ")) && error.size() > 20,
                 qPrintable(error));
        QSignalSpy messages(model.get(), &LogScreenModel::message);
        model->clear();
        QTest::qWait(100);
        QCOMPARE(messages.size(), 0);
        QCOMPARE(model->logText(), error);
    }

    // A file that opens but yields fewer bytes than its size says is not called broken UTF-8.
    void shortReadIsNotAnEncodingError()
    {
        write("ok\n\xff\xfe broken\n");
        QCOMPARE(LogScreenModel::readShown(file_), QStringLiteral("ok\n\uFFFD\uFFFD broken"));

        // Kernel attribute files report a size of a page and hold a few bytes.
        const QString attribute = QStringLiteral("/sys/devices/system/cpu/online");
        QFileInfo info(attribute);
        if (!info.exists() || info.size() <= 16) QSKIP("no sysfs attribute file to read short");
        const QString shown = LogScreenModel::readShown(attribute);
        QVERIFY2(shown.startsWith(QStringLiteral("Error reading logs: ")), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("UTF-8")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("bytes could be read")), qPrintable(shown));
    }

    void refreshShowsWhatWasAdded()
    {
        write(numberedLines(1, 150));
        auto model = openScreen();
        QCOMPARE(model->logText(), joinedLines(1, 150));
        write(numberedLines(151, 420), QIODevice::Append);
        model->load();
        QTRY_COMPARE(model->logText(), joinedLines(221, 420));
        QVERIFY(!model->loading());
    }

    // A selection is a range of whole lines, either way round; copying it takes those lines whole,
    // never cut; a new load or a clear drops it.
    void selectionCopiesWholeLines()
    {
        const QByteArray longLine(5000, 'x');
        write("zero\none\n" + longLine + "\nthree\nfour\n");
        auto model = openScreen();
        QSignalSpy messages(model.get(), &LogScreenModel::message);
        QCOMPARE(model->selectedText(), QString());
        model->copySelection(); // nothing selected: nothing copied
        QCOMPARE(messages.size(), 0);

        model->select(3, 1);
        QCOMPARE(model->selectionFirst(), 1);
        QCOMPARE(model->selectionLast(), 3);
        model->copySelection();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one\n") + QString(longLine) + QStringLiteral("\nthree"));
        QCOMPARE(messages.size(), 1);
        model->extendSelection(0); // the anchor stays
        QCOMPARE(model->selectedText(), QStringLiteral("zero\none\n") + QString(longLine) + QStringLiteral("\nthree"));
        model->extendSelection(99); // past the end: the last line
        QCOMPARE(model->selectedText(), QStringLiteral("three\nfour"));
        model->clearSelection();
        model->extendSelection(2); // none to extend: that line alone
        QCOMPARE(model->selectedText(), QString(longLine));
        model->selectAll();
        QCOMPARE(model->selectedText(), model->logText());

        model->load();
        QTRY_VERIFY(!model->loading());
        QCOMPARE(model->selectionFirst(), -1);
        QCOMPARE(model->selectedText(), QString());
        model->selectAll();
        model->clear();
        QTRY_COMPARE(model->lines(), QStringList());
        QCOMPARE(model->selectedText(), QString());
    }

    void copyAndClear()
    {
        write(numberedLines(1, 5));
        auto model = openScreen();
        QSignalSpy messages(model.get(), &LogScreenModel::message);

        model->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), joinedLines(1, 5));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Logs copied to clipboard"));
        QCOMPARE(messages.at(0).at(1).toInt(), 1000);

        model->clear();
        QTRY_COMPARE(messages.size(), 2);
        QCOMPARE(messages.at(1).at(0).toString(), QStringLiteral("Logs cleared"));
        QCOMPARE(messages.at(1).at(1).toInt(), 1000);
        QCOMPARE(model->logText(), QString());
        QVERIFY(QFile::exists(file_));
        QCOMPARE(QFileInfo(file_).size(), 0);

        // Clearing a file that is gone empties the view all the same.
        write(numberedLines(1, 2));
        model->load();
        QTRY_COMPARE(model->logText(), joinedLines(1, 2));
        QFile::remove(file_);
        model->clear();
        QTRY_COMPARE(messages.size(), 3);
        QCOMPARE(model->logText(), QString());
        QVERIFY(!QFile::exists(file_));
    }
};

QTEST_MAIN(TestLogScreenModel)
#include "test_log_screen_model.moc"
