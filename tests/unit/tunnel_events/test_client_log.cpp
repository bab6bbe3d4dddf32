#include "platform/clock.h"
#include "services/tunnel/client_log.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace std::chrono;

class TestClientLog : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    ManualClock clock_;

    QString logFile() const { return dir_.path() + QStringLiteral("/naveth/naveth-client.log"); }
    QByteArray contents(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        qputenv("LOCALAPPDATA", dir_.path().toUtf8());
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        Clock::setInstance(&clock_);
    }
    void cleanup() { Clock::setInstance(nullptr); }

    void noFolderWithoutLocalAppData_data()
    {
        QTest::addColumn<bool>("set");
        QTest::newRow("unset") << false;
        QTest::newRow("empty") << true;
    }
    void noFolderWithoutLocalAppData()
    {
        QFETCH(bool, set);
        if (set)
            qputenv("LOCALAPPDATA", "");
        else
            qunsetenv("LOCALAPPDATA");
        QVERIFY(!clientLogPath());
        clientLog(QStringLiteral("[test] nowhere"));
        clientLogFlush();
        QVERIFY(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void linesInCallOrderWithStamps()
    {
        clientLog(QStringLiteral("first"));
        clock_.advance(microseconds{1500});
        clientLog(QStringLiteral("two\nlines"));
        clientLog(QString());
        clientLogFlush();
        const QList<QByteArray> lines = contents(logFile()).split('\n');
        QCOMPARE(lines.size(), 5); // four lines and the empty rest after the last line feed
        QVERIFY(lines[0].endsWith(" first"));
        QCOMPARE(lines[0].indexOf(' '), 23);
        QVERIFY(lines[1].endsWith(" two"));
        QCOMPARE(lines[1].indexOf(' '), 26);
        QCOMPARE(lines[2], QByteArray("lines"));
        QCOMPARE(lines[3].size(), 27);
        QVERIFY(lines[3].endsWith(' '));
        QVERIFY(!contents(logFile()).contains('\r'));
    }

    // Texts from outside keep their first 1,024 characters in a line; a character outside the BMP
    // counts once and is never split.
    void excerpt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        const QString a1024(1024, u'a');
        const QString face = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("short") << "no route to host"
                               << "no route to host";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("exactly the limit") << a1024 << a1024;
        QTest::newRow("one over") << a1024 + "b" << a1024 + "\u2026 (1 more)";
        QTest::newRow("long") << a1024 + QString(4000, u'b') << a1024 + "\u2026 (4000 more)";
        QTest::newRow("pairs, within the limit in characters") << face.repeated(1024) << face.repeated(1024);
        QTest::newRow("pairs over the limit") << face.repeated(1030) << face.repeated(1024) + "\u2026 (6 more)";
        QTest::newRow("a pair at the cut") << QString(1023, u'a') + face + face
                                           << QString(1023, u'a') + face + "\u2026 (1 more)";
    }
    void excerpt()
    {
        QFETCH(QString, text);
        QTEST(clientLogExcerpt(text), "line");
    }

    void stampLengths_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<int>("length");
        QTest::newRow("whole millisecond") << qint64(1'700'000'000'123'000) << 23;
        QTest::newRow("microseconds") << qint64(1'700'000'000'123'004) << 26;
        QTest::newRow("whole second") << qint64(1'700'000'000'000'000) << 23;
    }
    void stampLengths()
    {
        QFETCH(qint64, micros);
        QFETCH(int, length);
        const QString stamp = clientLogStamp(system_clock::time_point{microseconds{micros}});
        QCOMPARE(stamp.size(), length);
        QCOMPARE(stamp[10], QLatin1Char('T'));
        QVERIFY(!stamp.contains(QLatin1Char('Z')) && !stamp.contains(QLatin1Char('+')));
        if (length == 26)
            QVERIFY(stamp.endsWith(QStringLiteral(".123004")));
    }

    void rotatesOnlyPastTheLimit()
    {
        QDir().mkpath(dir_.path() + QStringLiteral("/naveth"));
        {
            QFile f(logFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(clientLogMaxBytes, 'x'));
        }
        QFile old(logFile() + QStringLiteral(".1"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older backup");
        old.close();

        clientLog(QStringLiteral("at the limit"));
        clientLogFlush();
        QVERIFY(QFileInfo(logFile()).size() > clientLogMaxBytes); // exactly 2 MiB is not rotated
        QCOMPARE(contents(logFile() + QStringLiteral(".1")), QByteArray("older backup"));

        clientLog(QStringLiteral("past the limit"));
        clientLogFlush();
        QVERIFY(contents(logFile()).endsWith(" past the limit\n"));
        QCOMPARE(contents(logFile()).count('\n'), 1);
        QVERIFY(contents(logFile() + QStringLiteral(".1")).endsWith(" at the limit\n"));
    }

    void failedRotationKeepsBothFiles_data()
    {
        QTest::addColumn<bool>("backupIsFolder");
        // The file held open by another program, as on Windows: the rename itself fails.
        QTest::newRow("rename refused") << false;
        // A real failure here: a folder in the backup's place cannot be replaced by a file.
        QTest::newRow("backup is a folder") << true;
    }
    void failedRotationKeepsBothFiles()
    {
        QFETCH(bool, backupIsFolder);
        QDir().mkpath(dir_.path() + QStringLiteral("/naveth"));
        {
            QFile f(logFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(clientLogMaxBytes + 1, 'x'));
        }
        const QString backup = logFile() + QStringLiteral(".1");
        if (backupIsFolder) {
            QVERIFY(QDir().mkpath(backup));
            QFile inside(backup + QStringLiteral("/kept"));
            QVERIFY(inside.open(QIODevice::WriteOnly));
        } else {
            QFile old(backup);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("older backup");
            setClientLogRenameForTests([](const QString &, const QString &) { return false; });
        }
        const auto restore = qScopeGuard([] { setClientLogRenameForTests(nullptr); });

        clientLog(QStringLiteral("not rotated"));
        clientLogFlush();
        QVERIFY(contents(logFile()).startsWith("xxxx"));
        QVERIFY(contents(logFile()).endsWith(" not rotated\n"));
        if (backupIsFolder)
            QVERIFY(QFileInfo::exists(backup + QStringLiteral("/kept")));
        else
            QCOMPARE(contents(backup), QByteArray("older backup"));

        // The next line tries again, and once the rename works the backup is replaced in one step.
        setClientLogRenameForTests(nullptr);
        if (backupIsFolder) QVERIFY(QDir(backup).removeRecursively());
        clientLog(QStringLiteral("rotated"));
        clientLogFlush();
        QVERIFY(contents(logFile()).endsWith(" rotated\n"));
        QCOMPARE(contents(logFile()).count('\n'), 1);
        QVERIFY(contents(backup).endsWith(" not rotated\n"));
    }

    void deletedFolderIsMadeAgain()
    {
        clientLog(QStringLiteral("one"));
        clientLogFlush();
        QVERIFY(QDir(dir_.path() + QStringLiteral("/naveth")).removeRecursively());
        clientLog(QStringLiteral("two"));
        clientLogFlush();
        QVERIFY(contents(logFile()).endsWith(" two\n"));
    }

    void manyQuickCallsKeepOrder()
    {
        for (int i = 0; i < 200; ++i)
            clientLog(QString::number(i));
        clientLogFlush();
        const QList<QByteArray> lines = contents(logFile()).split('\n');
        for (int i = 0; i < 200; ++i)
            QVERIFY(lines[i].endsWith(" " + QByteArray::number(i)));
    }
};

QTEST_GUILESS_MAIN(TestClientLog)
#include "test_client_log.moc"
