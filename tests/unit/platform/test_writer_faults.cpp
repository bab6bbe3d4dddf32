// Every file the client writes, under every fault of the file system and under kill -9: what the next
// start reads is the old or the new contents whole, never nothing; no copy of it is left beside it;
// a failed write names the system's reason.
#include "debug_capture.h"
#include "file_faults.h"

#include "platform/preferences.h"
#include "platform/replace_file.h"
#include "screens/signin/passphrase_signup_screen_model.h"
#include "services/tunnel/client_log.h"
#include "services/tunnel/speed_test_history.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstring>

using FileFaults::Fault;

namespace {

// The values serve as indexes into writerNames and travel as plain ints through test rows and the
// child's command line, so both lists keep the same order.
enum class Writer { Preferences, BackgroundList, AccountFile, SpeedHistory, ClientLog };

const char *const writerNames[] = {"preferences", "background list", "account file", "speed history",
                                   "client log"};

// Large enough that a write goes past Qt's buffer and can be cut short by a full disk.
const QString padding = QString(70 * 1024, u'p');
// strays() spells out the file name made from this number, so the two change together.
const QString accountNumber = QStringLiteral("1234-5678");

// Three writers share this file: Preferences and BackgroundList under the key gen, SpeedHistory
// under speed_test_history_v1.
QString prefsPath(const QString &folder)
{
    return folder + QStringLiteral("/preferences.json");
}
QString accountPath(const QString &folder)
{
    return folder + u'/' + PassphraseSignupScreenModel::accountFileName(accountNumber);
}
QString logPath(const QString &folder)
{
    return folder + QStringLiteral("/naveth/naveth-client.log");
}
// The generation must hold no space, since wholeLogLine() reads it as one word.
QString logLine(const QString &generation)
{
    return QStringLiteral("[test] ") + generation + u' ' + padding;
}

// Group 2 is the generation and group 3 the run of p's. A line cut after 1000 of them still
// matches, so a caller that needs the whole text compares the length of group 3 with the 71680 of
// padding.
const QRegularExpression &wholeLogLine()
{
    static const QRegularExpression whole(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})? \\[test\\] (\\S+) (p+)$"));
    return whole;
}

// A missing file and an empty one both give no bytes, which nextStart() takes as no generation at
// all.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Ends the whole run on failure, because tests on a half-made seed would prove nothing.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A good file with one raw TAB inside a text, which the reader repairs, and the writer's generation "old".
void seed(Writer writer, const QString &folder)
{
    switch (writer) {
    case Writer::Preferences:
    case Writer::BackgroundList:
    case Writer::SpeedHistory: {
        // No writer changes these four values. nextStart() demands them back intact, so a file
        // that lost part of its contents shows even when gen reads well.
        nlohmann::json values = {{"kill_switch", true},
                                 {"dns_upstream", "9.9.9.9:53"},
                                 {"name", "TAB"},
                                 {"padding", padding.toStdString()}};
        if (writer == Writer::Preferences) values["gen"] = "old";
        // The braces make an array of one entry, the length by which nextStart() knows the seeded
        // list.
        if (writer == Writer::BackgroundList) values["gen"] = {"old"};
        if (writer == Writer::SpeedHistory) {
            SpeedTestResult result;
            result.timestamp = std::chrono::system_clock::now();
            result.serverLabel = QStringLiteral("old");
            result.sample.downloadMbps = 1;
            // The history is a string that itself holds JSON text, hence the dump() inside the
            // outer object.
            values["speed_test_history_v1"] = nlohmann::ordered_json::array({result.toJson()}).dump();
        }
        QByteArray text = QByteArray::fromStdString(values.dump(2));
        // dump() would write a tab as an escape, so a placeholder goes through it and the raw TAB
        // is put into the finished text.
        text.replace("\"TAB\"", "\"a\tb\"");
        writeBytes(prefsPath(folder), text);
        break;
    }
    case Writer::AccountFile:
        writeBytes(accountPath(folder), "old\n" + padding.toUtf8());
        break;
    case Writer::ClientLog: {
        // clientLog() takes no path; the folder reaches it through this variable, which change()
        // sets again for its own call.
        qputenv("LOCALAPPDATA", QFile::encodeName(folder));
        clientLog(logLine(QStringLiteral("old")));
        // The old line has to be in the file before a fault or a kill comes into play.
        clientLogFlush();
        break;
    }
    }
}

// One change by the writer; false when it reports a failure.
bool change(Writer writer, const QString &folder, const QString &generation)
{
    switch (writer) {
    case Writer::Preferences:
        // A new store for each change reads the file afresh, so the repair of the raw TAB is part
        // of the write under test.
        return Preferences(prefsPath(folder)).setString(QStringLiteral("gen"), generation);
    case Writer::BackgroundList: {
        Preferences store(prefsPath(folder));
        QStringList list{generation};
        // With the generation in front this makes 3001 entries, the other length nextStart()
        // accepts.
        for (int i = 0; i < 3000; ++i)
            list << QStringLiteral("server-%1.example:443").arg(i);
        // finish() gives the outcome of the background write while store is still alive.
        return store.setStringListInBackground(QStringLiteral("gen"), list).finish();
    }
    case Writer::SpeedHistory: {
        Preferences store(prefsPath(folder));
        SpeedTestResult result;
        result.timestamp = std::chrono::system_clock::now();
        result.serverLabel = generation;
        // add() reports a failed save by throwing; it is turned into the same false the other
        // writers give.
        try {
            SpeedTestHistory(store).add(result);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }
    case Writer::AccountFile:
        try {
            PassphraseSignupScreenModel::writeAccountFile({folder, {}}, accountNumber,
                                                          generation + u'\n' + padding);
            return true;
        } catch (const PassphraseSignupScreenModel::SaveError &e) {
            // The detail goes to the message log because faults() looks there for the system's
            // reason.
            qWarning().noquote() << "[test] account file:" << e.detail;
            return false;
        }
    case Writer::ClientLog:
        qputenv("LOCALAPPDATA", QFile::encodeName(folder));
        clientLog(logLine(generation));
        clientLogFlush();
        return true; // the log tells no one
    }
    return false;
}

// What the next start reads: the generation whose contents are there whole, "" when none is.
QString nextStart(Writer writer, const QString &folder)
{
    switch (writer) {
    case Writer::Preferences:
    case Writer::BackgroundList:
    case Writer::SpeedHistory: {
        const Preferences store(prefsPath(folder));
        // An optional without a value differs from each expected one, so a lost key counts as
        // damage just as a changed value does. The name must come back with its TAB, which proves
        // the repair.
        if (store.getBool(QStringLiteral("kill_switch")) != true ||
            store.getString(QStringLiteral("dns_upstream")) != QStringLiteral("9.9.9.9:53") ||
            store.getString(QStringLiteral("name")) != QStringLiteral("a\tb") ||
            store.getString(QStringLiteral("padding")) != padding)
            return {};
        if (writer == Writer::Preferences) return store.getString(QStringLiteral("gen")).value_or(QString());
        if (writer == Writer::BackgroundList) {
            const QStringList list = store.getStringList(QStringLiteral("gen")).value_or(QStringList());
            // One entry is the seeded list and 3001 the changed one; another length means part of
            // a list and reads as nothing.
            return list.size() == 1 || list.size() == 3001 ? list.value(0) : QString();
        }
        // SpeedTestHistory wants a store it could write to, though only load() is called here. The
        // first entry is taken as the newest: after "new" is added to the seeded "old", the tests
        // expect "new".
        const auto history = SpeedTestHistory(const_cast<Preferences &>(store)).load();
        return history.isEmpty() ? QString() : history.first().serverLabel;
    }
    case Writer::AccountFile: {
        // Opening the store sweeps for the preferences; the account file has this call of its own,
        // made before reading as at a start.
        PassphraseSignupScreenModel::removeAccountFileLeftovers({folder, {}});
        // A whole file splits into exactly two lines. One cut inside the padding still has two, so
        // the second is compared in full.
        const QStringList lines = QString::fromUtf8(readBytes(accountPath(folder))).split(u'\n');
        return lines.size() == 2 && lines[1] == padding ? lines[0] : QString();
    }
    case Writer::ClientLog: {
        // The generation of the last whole line; a line cut by a crash may stand before it.
        QString last;
        // Each whole line overwrites the one before, so the last wins. The empty piece after the
        // final newline matches nothing and changes nothing.
        for (const QByteArray &line : readBytes(logPath(folder)).split('\n')) {
            const auto match = wholeLogLine().match(QString::fromUtf8(line));
            if (match.hasMatch() && match.capturedLength(3) == padding.size()) last = match.captured(2);
        }
        return last;
    }
    }
    return {};
}

// The log lies one folder deeper than the other files, and both the faults and the search for
// strays must point at the folder really written to.
QString folderOf(Writer writer, const QString &dir)
{
    return writer == Writer::ClientLog ? dir + QStringLiteral("/naveth") : dir;
}

// Files in the writer's folder that are no file of the client's own.
QStringList strays(Writer writer, const QString &dir)
{
    // The file kept aside as .bad and the log ending in .1 count as the client's own, so what
    // comes out is a write's leftovers or a user's copy.
    static const QStringList own{"preferences.json",  "preferences.json.bad", "naveth-account-1234-5678.txt",
                                 "naveth-client.log", "naveth-client.log.1",  "naveth"};
    QStringList out;
    for (const QString &name :
         QDir(folderOf(writer, dir))
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (!own.contains(name)) out << name;
    return out;
}

// A name that is none of the first three means rename; "loop" is dealt with before this is called.
Fault faultFromName(const QByteArray &name)
{
    if (name == "write") return Fault::KillAtWrite;
    if (name == "sync") return Fault::KillAtSync;
    if (name == "link") return Fault::KillAtLink;
    return Fault::KillAtRename;
}

} // namespace

class TestWriterFaults : public QObject {
    Q_OBJECT

private slots:
    // If this fails, Qt Test runs none of the tests, which could show nothing without working
    // faults.
    void initTestCase() { QVERIFY(FileFaults::reachQt()); }

    void faults_data()
    {
        QTest::addColumn<int>("writer");
        QTest::addColumn<int>("fault");
        // The system's own text for the error, which faults() looks for in the captured messages.
        QTest::addColumn<QString>("reason");
        const struct {
            const char *name;
            Fault fault;
            const char *reason;
        } faults[] = {
            {"ENOSPC", Fault::NoSpace, "No space left on device"},
            {"ENOSPC after 1000 bytes", Fault::NoSpaceAfter, "No space left on device"},
            {"EIO", Fault::Io, "Input/output error"},
            {"fsync", Fault::Sync, "Input/output error"},
            {"link", Fault::Link, "Too many links"},
            {"rename", Fault::Rename, "Device or resource busy"},
            {"open EACCES", Fault::OpenRefused, "Permission denied"},
        };
        // Five writers by seven faults give 35 pairs; the three left out for the log make it 32
        // rows.
        for (int w = 0; w < 5; ++w) {
            for (const auto &f : faults) {
                // The log appends in place: it neither syncs, links nor renames.
                if (Writer(w) == Writer::ClientLog &&
                    (f.fault == Fault::Sync || f.fault == Fault::Link || f.fault == Fault::Rename))
                    continue;
                QTest::addRow("%s, %s", writerNames[w], f.name)
                    << w << int(f.fault) << QString::fromLatin1(f.reason);
            }
        }
    }
    void faults()
    {
        QFETCH(int, writer);
        QFETCH(int, fault);
        QFETCH(QString, reason);
        const Writer w = Writer(writer);
        QTemporaryDir dir;
        seed(w, dir.path());
        bool written = true;
        QStringList said;
        {
            // The faults last only as long as this block, because nextStart() has to read the disk
            // without them. The messages are copied out before the capture ends.
            const DebugCapture capture;
            // The 1000 is for the row that fails after that many bytes: far less than the padding,
            // so the write breaks off in the middle.
            const FileFaults::Injected injected(folderOf(w, dir.path()), Fault(fault), 1000);
            written = change(w, dir.path(), QStringLiteral("new"));
            said = capture.messages();
        }
        // For the log change() returns true whatever happens, so only the file's contents are
        // checked.
        if (w != Writer::ClientLog) {
            QVERIFY(!written);
            QVERIFY2(said.join(u'\n').contains(reason), qPrintable(said.join(u'\n')));
            // Qt gives this text when it holds no error of its own, so finding it would mean the
            // real reason was lost on the way.
            QVERIFY2(!said.join(u'\n').contains(QStringLiteral("Unknown error")),
                     qPrintable(said.join(u'\n')));
        }
        // The failed write must leave the earlier generation readable; for the log that is the
        // last whole line.
        QCOMPARE(nextStart(w, dir.path()), QStringLiteral("old"));
        QCOMPARE(strays(w, dir.path()), QStringList());
        if (w == Writer::ClientLog) {
            // split() gives an empty piece after the final newline, so empty is allowed. Only 60
            // bytes are shown on failure, as a whole line runs past 70000.
            for (const QByteArray &line : readBytes(logPath(dir.path())).split('\n'))
                QVERIFY2(line.isEmpty() || wholeLogLine().match(QString::fromUtf8(line)).hasMatch(),
                         line.left(60));
        }
        // Once the disk is well again, the next write goes through whole.
        QVERIFY(change(w, dir.path(), QStringLiteral("again")));
        QCOMPARE(nextStart(w, dir.path()), QStringLiteral("again"));
        QCOMPARE(strays(w, dir.path()), QStringList());
    }

    // Copies the user keeps beside the client's files, named as a write's leftovers once were (the
    // file's name, a dot and six letters or digits), stay through every start and every write.
    void usersCopiesStay_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"naveth-account-QX4D-7MTA.txt.backup", "naveth-account-QX4D-7MTA.txt.before",
                                 "naveth-account-QX4D-7MTA.txt.copy12", "naveth-account-my old account.txt.backup",
                                 "naveth-account-1234-5678.txt.backup", "preferences.json.backup",
                                 "preferences.json.bad.before"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void usersCopiesStay()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QByteArray copy = "the user's own copy\n" + padding.toUtf8();
        writeBytes(dir.filePath(name), copy);
        // The writers take turns in one folder. Both preferences rounds start from a fresh file
        // with a raw TAB, so they go through the repair as well as the write.
        for (const Writer w : {Writer::Preferences, Writer::AccountFile, Writer::SpeedHistory}) {
            seed(w, dir.path());
            QVERIFY(change(w, dir.path(), QStringLiteral("new")));
            QCOMPARE(nextStart(w, dir.path()), QStringLiteral("new")); // the start-up sweeps
        }
        QCOMPARE(readBytes(dir.filePath(name)), copy);
        // The list must be exactly this name: the copy was not removed, and no write left anything
        // beside it.
        QCOMPARE(strays(Writer::Preferences, dir.path()), QStringList{name});
    }

    // A kill while an unreadable file is kept aside over a copy kept earlier: the next start removes
    // what that write left, and the earlier copy is whole.
    void killedKeepingAside()
    {
        QTemporaryDir dir;
        seed(Writer::Preferences, dir.path()); // a raw TAB: the file is repaired and kept aside first
        const QByteArray earlier = "an earlier unreadable file";
        // With a .bad file already there, keeping the unreadable file aside has to replace it, and
        // the kill comes at that rename.
        writeBytes(prefsPath(dir.path()) + QStringLiteral(".bad"), earlier);
        QProcess child;
        // The test program starts itself as the writer; main() knows the child by the first of
        // these four arguments.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--writer-child"), QString::number(int(Writer::Preferences)), dir.path(),
                     QStringLiteral("rename")});
        QVERIFY(child.waitForFinished(60000));
        // A normal exit would mean that the fault never struck and the checks below prove nothing.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // Checked before nextStart(), which sweeps the folder.
        QVERIFY(!strays(Writer::Preferences, dir.path()).isEmpty()); // the killed write's copy
        QCOMPARE(nextStart(Writer::Preferences, dir.path()), QStringLiteral("old"));
        QCOMPARE(strays(Writer::Preferences, dir.path()), QStringList());
        // nextStart() read and repaired the file without keeping it aside again, so the earlier
        // bytes are still there.
        QCOMPARE(readBytes(prefsPath(dir.path()) + QStringLiteral(".bad")), earlier);
    }

    // A process killed at each step of a write, then at random moments of a write loop.
    void killed_data()
    {
        QTest::addColumn<int>("writer");
        for (int w = 0; w < 5; ++w)
            QTest::addRow("%s", writerNames[w]) << w;
    }
    void killed()
    {
        QFETCH(int, writer);
        const Writer w = Writer(writer);
        QTemporaryDir dir;
        seed(w, dir.path());
        // The generations a start may rightly find; it grows with each write that is known to have
        // gone through.
        QStringList seen{QStringLiteral("old")};
        // Starts a child, lets it be killed, and returns true only if it was killed and the next
        // start reads a whole generation that was really written. A negative killAfterMs leaves
        // the kill to the injected fault.
        const auto run = [&](const QString &step, int killAfterMs) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--writer-child"), QString::number(writer), dir.path(), step});
            if (!child.waitForStarted()) return false;
            if (killAfterMs >= 0) {
                // Without this wait a short delay could run out while the process is still
                // starting, before it has written anything.
                child.waitForReadyRead(30000); // the loop has begun
                QThread::msleep(killAfterMs);
                child.kill();
            }
            child.waitForFinished(60000);
            if (child.exitStatus() != QProcess::CrashExit) {
                qWarning() << "the writer ended by itself:" << child.exitCode();
                return false;
            }
            const QString state = nextStart(w, dir.path());
            // The child's own generations, gen-killed and gen-0 upwards, are known by their
            // prefix, since the parent cannot tell how far the loop came.
            const bool whole =
                !state.isEmpty() && (seen.contains(state) || state.startsWith(QStringLiteral("gen-")));
            if (!whole)
                qWarning() << "after" << step << killAfterMs << "the next start reads" << state.left(40);
            if (whole) seen << state;
            return whole;
        };
        // The log only appends, so a write is the one step at which it can be killed.
        const QStringList steps = w == Writer::ClientLog ? QStringList{QStringLiteral("write")}
                                                         : QStringList{"write", "sync", "link", "rename"};
        for (const QString &step : steps) {
            QVERIFY2(run(step, -1), qPrintable(step));
            // The next start removes what the killed write left, or the next write does.
            QVERIFY(change(w, dir.path(), QStringLiteral("after-") + step));
            // A write that follows the kill must go through whole, so leftovers may not stand in
            // its way.
            QCOMPARE(nextStart(w, dir.path()), QStringLiteral("after-") + step);
            QCOMPARE(strays(w, dir.path()), QStringList());
            seen << QStringLiteral("after-") + step;
        }
        // Twelve rounds, each killed 0 to 39 ms after the loop began, since bounded() leaves out
        // its upper end. The full write after each gives the next round a known state.
        for (int i = 0; i < 12; ++i) {
            QVERIFY(run(QStringLiteral("loop"), QRandomGenerator::global()->bounded(0, 40)));
            QVERIFY(change(w, dir.path(), QStringLiteral("after-loop")));
            seen << QStringLiteral("after-loop");
            QCOMPARE(nextStart(w, dir.path()), QStringLiteral("after-loop"));
            QCOMPARE(strays(w, dir.path()), QStringList());
        }
    }
};

// The writer of killed(): one write that ends at `step`, or writes without end for "loop".
static int writerChild(char **argv)
{
    // main() has checked that there are five arguments, so argv[2] to argv[4] are there: the
    // writer's number, the folder and the step.
    const Writer w = Writer(QByteArray(argv[2]).toInt());
    const QString dir = QString::fromLocal8Bit(argv[3]);
    const QByteArray step = argv[4];
    if (step == "loop") {
        std::fputs("writing\n", stdout);
        // Output to a pipe is held back in a buffer, and the parent waits for this line before it
        // starts counting.
        std::fflush(stdout);
        // Results are ignored: only the parent's kill ends this loop, and a rising number sets
        // each write apart.
        for (int i = 0;; ++i)
            change(w, dir, QStringLiteral("gen-%1").arg(i));
    }
    // Has to stay in scope during change(), as the fault is in force only while this object lives.
    const FileFaults::Injected injected(folderOf(w, dir), faultFromName(step));
    change(w, dir, QStringLiteral("gen-killed"));
    return 0; // not reached: the fault kills the process
}

int main(int argc, char **argv)
{
    // Made before the branch, so the child has an application object too; the tests need it for
    // applicationFilePath().
    QCoreApplication app(argc, argv);
    // Looked at before qExec(), since Qt Test would turn down an option it does not know.
    if (argc == 5 && std::strcmp(argv[1], "--writer-child") == 0) return writerChild(argv);
    TestWriterFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_writer_faults.moc"
