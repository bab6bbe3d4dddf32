/*
 * Tests Preferences as a key-value store over a JSON file: typed values, the exact text of the
 * file, and what survives when reading or writing goes wrong. Most tests write a file by hand or
 * through one store, use a store on it, then open a second store on the same path to see what
 * really reached the disk. Damaged files, files that cannot be opened, a full disk and refused
 * writes are each provoked, and the checks cover the store in memory, the file, the copy ending in
 * .bad and the notices logged. The last test pins the default values of Timings.
 */
#include "file_faults.h"

#include "platform/preferences.h"
#include "platform/timings.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <unistd.h>

// The notice hook is process-wide, so the list it fills is static. init() empties it before each
// test function and each data row, which lets a test count the notices of its own run.
class TestPreferences : public QObject {
    Q_OBJECT

    static inline QStringList notices;
    static void record(const QString &message) { notices << message; }

    // Stops the whole program if the file cannot be written, since a test on a half-made file
    // would prove nothing.
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
    }
    // Answers with a marker text instead of empty bytes when the file cannot be opened, so a
    // missing file does not pass for an empty one.
    static QByteArray readBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }

private slots:
    void initTestCase() { Preferences::setNoticeLog(record); }
    void init() { notices.clear(); }
    void cleanupTestCase() { Preferences::setNoticeLog(nullptr); }

    void valuesSurviveReopen()
    {
        QTemporaryDir dir;
        // The folder "sub" does not exist yet; the store has to create it at the first write.
        const QString path = dir.filePath(QStringLiteral("sub/prefs.json"));
        {
            Preferences p(path);
            QVERIFY(p.setString(QStringLiteral("s"), QStringLiteral("tëxt")));
            QVERIFY(p.setBool(QStringLiteral("b"), false));
            // 1 shifted left by 40 is 1099511627776, too large for 32 bits, so a narrowing on the
            // way to the file or back would show.
            QVERIFY(p.setInt(QStringLiteral("i"), 1LL << 40));
            QVERIFY(p.setDouble(QStringLiteral("d"), 12.0));
            QVERIFY(p.setStringList(QStringLiteral("l"), {QStringLiteral("a"), QString()}));
        }
        Preferences p(path);
        QCOMPARE(p.getString(QStringLiteral("s")), QStringLiteral("tëxt"));
        QCOMPARE(p.getBool(QStringLiteral("b")), false);
        QCOMPARE(p.getInt(QStringLiteral("i")), 1LL << 40);
        // A real stays a real after a round trip, which a JSON reader that folds 12.0 into 12 would break.
        QCOMPARE(p.getDouble(QStringLiteral("d")), 12.0);
        QCOMPARE(p.getStringList(QStringLiteral("l")), (QStringList{QStringLiteral("a"), QString()}));
        QVERIFY(!p.getString(QStringLiteral("missing")));
        QVERIFY(p.remove(QStringLiteral("s")));
        // Opens the file anew: the removal must be on disk and not just in the running store.
        QVERIFY(!Preferences(path).contains(QStringLiteral("s")));
        QVERIFY(!QFile::exists(path + ".bad"));
        QVERIFY(notices.isEmpty());
    }

    // Asking for a stored value as another kind throws instead of converting. That holds for int
    // as real too: 3 is not widened to 3.0. A missing key is different and gives an empty
    // optional.
    void wrongKindIsAnError_data()
    {
        QTest::addColumn<int>("getter");
        QTest::newRow("int as text") << 0;
        QTest::newRow("int as bool") << 1;
        QTest::newRow("int as list") << 2;
        QTest::newRow("int as real") << 3;
    }
    void wrongKindIsAnError()
    {
        QFETCH(int, getter);
        Preferences p;
        p.setInt(QStringLiteral("k"), 3);
        const QString k = QStringLiteral("k");
        switch (getter) {
        case 0: QVERIFY_THROWS_EXCEPTION(PreferencesTypeError, p.getString(k)); break;
        case 1: QVERIFY_THROWS_EXCEPTION(PreferencesTypeError, p.getBool(k)); break;
        case 2: QVERIFY_THROWS_EXCEPTION(PreferencesTypeError, p.getStringList(k)); break;
        case 3: QVERIFY_THROWS_EXCEPTION(PreferencesTypeError, p.getDouble(k)); break;
        }
    }

    // A refused write must leave the store and the file in step. The old value stays readable, a
    // new key does not appear, and a second store on the same path sees the old value as well.
    void failedWriteChangesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        Preferences p(path);
        p.setString(QStringLiteral("k"), QStringLiteral("old"));
        p.setFailWrites(true);
        QVERIFY(!p.setString(QStringLiteral("k"), QStringLiteral("new")));
        QVERIFY(!p.remove(QStringLiteral("k")));
        QVERIFY(!p.setInt(QStringLiteral("fresh"), 1));
        QVERIFY(!p.contains(QStringLiteral("fresh")));
        QCOMPARE(p.keys(), QStringList{QStringLiteral("k")});
        QCOMPARE(p.getString(QStringLiteral("k")), QStringLiteral("old"));
        QCOMPARE(Preferences(path).getString(QStringLiteral("k")), QStringLiteral("old"));
    }

    // A stray byte costs only the text it is in; the file as it was stays beside the new one.
    void badBytesKeepTheOtherKeys_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("history");
        // Three kinds of damage: a byte that never occurs in UTF-8, a lead byte with nothing after
        // it, and an encoded surrogate. The first two become U+FFFD. For the third the expected
        // text comes from QString::fromUtf8, so the number of replacement characters follows Qt.
        QTest::newRow("ill-formed UTF-8")
            << QByteArray("{\"kill_switch\": true, \"dns\": \"1.1.1.1\", \"name\": \"a\xffz\", "
                          "\"history\": [\"x\xc3\", \"\xed\xa0\x80\"]}")
            << QStringLiteral("a\uFFFDz") << QStringList{QStringLiteral("x\uFFFD"), QString::fromUtf8("\xed\xa0\x80")};
        // Not JSON, though valid UTF-8: each raw control byte in a text reads as that character.
        const char controls[] = "{\"kill_switch\": true, \"dns\": \"1.1.1.1\", \"name\": \"a\tz\", "
                                "\"history\": [\"x\0\x1f\\\"\", \"\r\n\"]}";
        // The explicit length keeps the NUL inside the array and drops the one that ends the
        // literal. The first history entry decodes to four characters: x, NUL, 0x1F and a quote,
        // which is why 4 is passed below.
        QTest::newRow("raw control bytes in texts")
            << QByteArray(controls, sizeof controls - 1) << QStringLiteral("a\tz")
            << QStringList{QString::fromUtf8("x\0\x1f\"", 4), QStringLiteral("\r\n")};
    }
    void badBytesKeepTheOtherKeys()
    {
        QFETCH(QByteArray, original);
        QFETCH(QString, name);
        QFETCH(QStringList, history);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        writeBytes(path, original);
        Preferences p(path);
        QCOMPARE(p.getBool(QStringLiteral("kill_switch")), true);
        QCOMPARE(p.getString(QStringLiteral("dns")), QStringLiteral("1.1.1.1"));
        QCOMPARE(p.getString(QStringLiteral("name")), name);
        QCOMPARE(p.getStringList(QStringLiteral("history")), history);
        // A lone surrogate must not get into the store, as it has no valid UTF-8 form to be
        // written back in.
        QVERIFY(!p.getStringList(QStringLiteral("history"))->value(1).contains(u'\xd800'));
        QVERIFY(!QFile::exists(path + ".bad")); // nothing is renamed before a write

        // The first write moves the damaged file aside and puts a readable one in its place, so
        // the original bytes remain available next to the repaired text.
        QVERIFY(p.setInt(QStringLiteral("new"), 1));
        QCOMPARE(readBytes(path + ".bad"), original);
        const Preferences reopened(path);
        QCOMPARE(reopened.keys(), (QStringList{"dns", "history", "kill_switch", "name", "new"}));
        QCOMPARE(reopened.getString(QStringLiteral("name")), name);
        QCOMPARE(reopened.getStringList(QStringLiteral("history")), history);
        // By now the file on disk is a readable one. A second write must not copy it over the
        // saved original, nor log another notice.
        QVERIFY(p.setInt(QStringLiteral("new"), 2));
        QCOMPARE(readBytes(path + ".bad"), original);
        QCOMPARE(notices, QStringList{"[preferences] unreadable file kept as preferences.json.bad"});
    }

    // A file that reads as nothing starts the store empty; its text is kept aside, replacing an older
    // copy, at the first write, and later writes leave the copy as it was.
    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("syntax error") << QByteArray("{\"dns\": \"1.1.1.1\",");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
        // The lengths here and in the next row are given because a QByteArray made from a plain
        // literal ends at the first NUL: 19 and 21 bytes, each reaching past the zeros.
        QTest::newRow("NUL inside the document") << QByteArray("{\"dns\": \"1.1.1.1\"\0}", 19);
        // Zeros alone at the end would be ignored, but here an x follows them, so the file no
        // longer counts as a complete document with a zero tail.
        QTest::newRow("text after the document") << QByteArray("{\"dns\": \"1.1.1.1\"}\0\0x", 21);
        // A raw control byte is tolerated inside a text only. Between values it makes the file
        // unreadable.
        QTest::newRow("control byte between values") << QByteArray("{\"dns\": \x01\"1.1.1.1\"}");
    }
    void unreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        writeBytes(path + ".bad", "older");
        writeBytes(path, content);
        Preferences p(path);
        QVERIFY(p.keys().isEmpty());
        QVERIFY(p.setBool(QStringLiteral("k"), true));
        QCOMPARE(readBytes(path + ".bad"), content);
        QCOMPARE(Preferences(path).getBool(QStringLiteral("k")), true);
        // Clearing and setting again are two more writes. Neither may replace the copy, and the
        // notice count stays at 1.
        QVERIFY(p.clear());
        QVERIFY(p.setBool(QStringLiteral("k"), false));
        QCOMPARE(readBytes(path + ".bad"), content);
        QCOMPARE(Preferences(path).getBool(QStringLiteral("k")), false);
        QCOMPARE(notices.size(), 1);
    }

    // A crash can leave zeros after the document: they, and blanks, cost no setting and set nothing aside.
    void zeroTailIsIgnored_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("one NUL") << QByteArray(1, '\0');
        QTest::newRow("a block of NULs") << QByteArray(4096, '\0');
        // Eight bytes: the seven written characters and the NUL that ends the literal.
        QTest::newRow("blanks and NULs") << QByteArray("\n \0\t\0\r\n", 8);
    }
    void zeroTailIsIgnored()
    {
        QFETCH(QByteArray, tail);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        writeBytes(path, "{\n  \"dns_upstream\": \"9.9.9.9:53\",\n  \"kill_switch\": true\n}" + tail);
        Preferences p(path);
        QCOMPARE(p.getBool(QStringLiteral("kill_switch")), true);
        QVERIFY(p.setBool(QStringLiteral("auto_connect"), true));
        const Preferences reopened(path);
        QCOMPARE(reopened.keys(), (QStringList{"auto_connect", "dns_upstream", "kill_switch"}));
        QCOMPARE(reopened.getString(QStringLiteral("dns_upstream")), QStringLiteral("9.9.9.9:53"));
        // No copy and no notice: the tail did not make the file count as unreadable, even though
        // the write above replaced it.
        QVERIFY(!QFile::exists(path + ".bad"));
        QVERIFY(notices.isEmpty());
    }

    // A file that cannot be opened at start is no unreadable file: nothing is renamed, a change fails
    // while it stays closed, and once it opens its keys are kept under the change.
    void unopenedFileIsReadAgain_data()
    {
        QTest::addColumn<bool>("modeZero"); // else the open is refused in the process's own calls
        QTest::newRow("mode 000") << true;
        QTest::newRow("open refused") << false;
    }
    void unopenedFileIsReadAgain()
    {
        QFETCH(bool, modeZero);
        // Permission bits do not stop root, so the file would open and the row would test nothing.
        if (modeZero && ::geteuid() == 0) QSKIP("root opens a file of mode 000");
        // Checks first that injected faults take effect on Qt's own file calls, on which the
        // refused open depends.
        if (!modeZero) QVERIFY(FileFaults::reachQt());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        const QByteArray good = "{\n  \"dns_upstream\": \"9.9.9.9:53\",\n  \"kill_switch\": true\n}";
        writeBytes(path, good);
        writeBytes(path + ".bad", "older");
        const auto allPermissions = QFile::permissions(path);
        // Held in an optional so that the refusal can be ended in the middle of the test with
        // reset().
        std::optional<FileFaults::RefusedOpen> refused;
        if (modeZero)
            QVERIFY(QFile::setPermissions(path, {}));
        else
            refused.emplace(path);

        Preferences p(path);
        QVERIFY(p.keys().isEmpty()); // the run starts from the defaults
        // Must fail: the store does not know what the file holds, and writing now would replace
        // its two keys with this single one. The removal and the background write are refused for
        // the same reason.
        QVERIFY(!p.setBool(QStringLiteral("auto_connect"), true));
        QVERIFY(!p.remove(QStringLiteral("kill_switch")));
        QVERIFY(!p.setStringListInBackground(QStringLiteral("list"), {QStringLiteral("a")}).finish());
        QVERIFY(p.keys().isEmpty());

        // Both ways of closing the file are undone without asking which was used. Each step is
        // harmless in the other row: the optional is empty, or the permissions are unchanged.
        refused.reset();
        QVERIFY(QFile::setPermissions(path, allPermissions));
        QCOMPARE(readBytes(path), good);
        // The store reads the file before applying this change, so kill_switch and dns_upstream
        // are back. With auto_connect added and dns_upstream removed, auto_connect and kill_switch
        // remain.
        QVERIFY(p.setBool(QStringLiteral("auto_connect"), true));
        QVERIFY(p.remove(QStringLiteral("dns_upstream")));
        QCOMPARE(p.keys(), (QStringList{"auto_connect", "kill_switch"}));
        const Preferences reopened(path);
        QCOMPARE(reopened.keys(), (QStringList{"auto_connect", "kill_switch"}));
        QCOMPARE(reopened.getBool(QStringLiteral("kill_switch")), true);
        // The older copy is untouched, because a file that could not be opened is not treated as a
        // damaged one.
        QCOMPARE(readBytes(path + ".bad"), QByteArray("older"));
        QVERIFY(notices.isEmpty());
    }

    // A file held at start is read again at a get once the interval has passed, or by the timer when
    // nothing gets a value; those who read it before are told once.
    void heldFileIsReadAgain_data()
    {
        QTest::addColumn<bool>("byGet"); // else by the timer
        QTest::newRow("at a get") << true;
        QTest::newRow("by the timer") << false;
    }
    void heldFileIsReadAgain()
    {
        QFETCH(bool, byGet);
        QVERIFY(FileFaults::reachQt());
        Timings t;
        // Shortens the interval from its default of 1 s, before the store is created. The guard
        // puts the timings back even when a failed check returns early, so other tests do not run
        // with the short one.
        t.preferencesReadAgain = std::chrono::milliseconds(100);
        Timings::set(t);
        const auto restore = qScopeGuard([] { Timings::reset(); });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        writeBytes(path, "{\n  \"kill_switch\": true\n}");
        std::optional<FileFaults::RefusedOpen> refused(std::in_place, path);
        Preferences p(path);
        int told = 0;
        p.whenReadAgain([&told] { ++told; });
        // Empty and not false: while the file is held, the key counts as missing.
        QCOMPARE(p.getBool(QStringLiteral("kill_switch")), std::nullopt);
        // Long enough for at least two intervals of 100 ms to pass while the open is still
        // refused.
        QTest::qWait(250); // tries while it is still held change nothing
        QCOMPARE(p.getBool(QStringLiteral("kill_switch")), std::nullopt);
        QCOMPARE(told, 0);
        refused.reset();
        if (byGet) {
            // Sleeping for 150 ms blocks the event loop, so the timer cannot have read the file.
            // The interval has passed, though, and the get below has to do the reading itself.
            QTest::qSleep(150); // no event loop: no timer
            QCOMPARE(p.getBool(QStringLiteral("kill_switch")), true);
        } else {
            // Runs the event loop while it polls, so the timer can fire. It asks for keys() and
            // not for a value, as a get could do the reading in the timer's place.
            QTRY_COMPARE(p.keys(), QStringList{"kill_switch"});
        }
        QTRY_COMPARE(told, 1);
        // Lets more than two further intervals pass to show that the callback is not repeated
        // after the file has been read.
        QTest::qWait(250);
        QCOMPARE(told, 1);
        QCOMPARE(p.getBool(QStringLiteral("kill_switch")), true);
    }

    // While the file cannot be kept aside, nothing is written over it; that is said once.
    void failedKeepingAsideWritesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        writeBytes(path, "{broken");
        // The folder has something in it, so it cannot simply be removed or replaced by renaming a
        // file over it.
        QVERIFY(QDir().mkpath(path + ".bad/in the way")); // a folder cannot be replaced by a file
        Preferences p(path);
        QVERIFY(!p.setBool(QStringLiteral("k"), true));
        // The refused value must not linger in memory either, or the program would go on with a
        // setting that is gone after the next start.
        QVERIFY(!p.contains(QStringLiteral("k")));
        QVERIFY(!p.setBool(QStringLiteral("k"), true));
        {
            auto pending = p.setStringListInBackground(QStringLiteral("list"), {QStringLiteral("a")});
            QVERIFY(!pending.finish());
        }
        QVERIFY(!p.clear());
        QVERIFY(p.keys().isEmpty());
        QCOMPARE(readBytes(path), QByteArray("{broken"));
        // Four writes were refused: two setters, one in the background and one clear. The notice
        // came once.
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.value(0).startsWith("[preferences] unreadable file could not be kept"),
                 qPrintable(notices.value(0)));
    }

    // On a full disk every kind of write reports the failure and leaves the file and the store as they
    // were; once there is room again, the next write holds the old keys and the new one.
    void fullDiskKeepsTheFile_data()
    {
        QTest::addColumn<int>("write");
        QTest::newRow("setter") << 0;
        QTest::newRow("background write") << 1;
        QTest::newRow("remove") << 2;
        QTest::newRow("clear") << 3;
    }
    void fullDiskKeepsTheFile()
    {
        QFETCH(int, write);
        QVERIFY(FileFaults::reachQt());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        const QByteArray good = "{\n  \"auto_connect\": false,\n  \"kill_switch\": true\n}";
        writeBytes(path, good);
        Preferences p(path);
        {
            // The disk is full only inside this block. The object ends the fault when it goes out
            // of scope, before the files are examined.
            const FileFaults::FullDisk full(dir.path());
            switch (write) {
            case 0: QVERIFY(!p.setBool(QStringLiteral("auto_connect"), true)); break;
            case 1: QVERIFY(!p.setStringListInBackground(QStringLiteral("list"), {QStringLiteral("a")}).finish()); break;
            case 2: QVERIFY(!p.remove(QStringLiteral("kill_switch"))); break;
            case 3: QVERIFY(!p.clear()); break;
            }
        }
        QCOMPARE(readBytes(path), good);
        // A failed write must not leave a partly written helper file lying beside the real one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"preferences.json"});
        QCOMPARE(p.keys(), (QStringList{"auto_connect", "kill_switch"}));
        QCOMPARE(p.getBool(QStringLiteral("auto_connect")), false);

        // The store has to recover without being reopened: its next write holds both old keys next
        // to the new one, which shows that no refused change was kept for later.
        QVERIFY(p.setInt(QStringLiteral("after"), 1));
        const Preferences reopened(path);
        QCOMPARE(reopened.keys(), (QStringList{"after", "auto_connect", "kill_switch"}));
        QCOMPARE(reopened.getBool(QStringLiteral("kill_switch")), true);
        QVERIFY(notices.isEmpty());
    }

    // Old files are read back and compared as text elsewhere: the layout stays what it always was.
    void fileLayout()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        Preferences p(path);
        QVERIFY(p.setStringList(QStringLiteral("list"), {QStringLiteral("a\"b"), QStringLiteral("ü")}));
        QVERIFY(p.setInt(QStringLiteral("index"), 2));
        QVERIFY(p.setStringList(QStringLiteral("empty"), {}));
        const auto fileText = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
        };
        // Keys come out sorted by name, not in the order they were set; the indent is two spaces,
        // an empty list stays on its line, and no newline ends the file. The ü is written as its
        // two UTF-8 bytes and not as an escape.
        QCOMPARE(fileText(), QByteArray("{\n  \"empty\": [],\n  \"index\": 2,\n  \"list\": [\n    \"a\\\"b\",\n"
                                        "    \"\xc3\xbc\"\n  ]\n}"));

        // Each change shows in the next file, also after one that could not be written.
        p.setFailWrites(true);
        // Setting "list" to a text is refused, so the next file must still show the old array
        // under that key. A layout that reused text prepared for the failed write would show
        // "lost".
        QVERIFY(!p.setString(QStringLiteral("list"), QStringLiteral("lost")));
        p.setFailWrites(false);
        QVERIFY(p.setString(QStringLiteral("empty"), QStringLiteral("now")));
        QVERIFY(p.remove(QStringLiteral("index")));
        QCOMPARE(fileText(), QByteArray("{\n  \"empty\": \"now\",\n  \"list\": [\n    \"a\\\"b\",\n"
                                        "    \"\xc3\xbc\"\n  ]\n}"));
        QVERIFY(p.clear());
        QCOMPARE(fileText(), QByteArray("{}"));
        QVERIFY(p.setBool(QStringLiteral("b"), true));
        QCOMPARE(fileText(), QByteArray("{\n  \"b\": true\n}"));
    }

    void backgroundWriteIsInEffectAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/prefs.json"));
        const QStringList list{QStringLiteral("a.example:443"), QStringLiteral("b.example:443")};
        Preferences p(path);
        QVERIFY(p.setInt(QStringLiteral("index"), 1));
        {
            auto pending = p.setStringListInBackground(QStringLiteral("list"), list);
            // Readable before finish() is called: the new value counts as soon as the write has
            // been started.
            QCOMPARE(p.getStringList(QStringLiteral("list")), list);
            QVERIFY(pending.finish());
            QVERIFY(pending.finish()); // again: the same answer, nothing more
        }
        const Preferences reopened(path);
        QCOMPARE(reopened.getStringList(QStringLiteral("list")), list);
        QCOMPARE(reopened.getInt(QStringLiteral("index")), 1);

        // The same file as the plain setter writes.
        const QString plainPath = dir.filePath(QStringLiteral("plain.json"));
        // A second store gets the same two changes through the plain setters. Comparing the files
        // byte by byte shows that both ways of writing give the same layout.
        Preferences plain(plainPath);
        QVERIFY(plain.setInt(QStringLiteral("index"), 1));
        QVERIFY(plain.setStringList(QStringLiteral("list"), list));
        QFile a(path), b(plainPath);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());
    }

    // Four cases from two questions: did the key exist before, and does the write fail by the
    // switch or because a folder occupies the file's name. Taking back means the old list for a
    // stored key and no key at all for a new one.
    void failedBackgroundWriteIsTakenBack_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("failWrites"); // else the file cannot be created: a folder holds its name
        QTest::newRow("new key, writes fail") << false << true;
        QTest::newRow("stored key, writes fail") << true << true;
        QTest::newRow("new key, no file") << false << false;
        QTest::newRow("stored key, no file") << true << false;
    }
    void failedBackgroundWriteIsTakenBack()
    {
        QFETCH(bool, existing);
        QFETCH(bool, failWrites);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        Preferences p(path);
        const QStringList old{QStringLiteral("old")};
        if (existing) QVERIFY(p.setStringList(QStringLiteral("list"), old));
        if (failWrites) {
            p.setFailWrites(true);
        } else {
            // Removing fails when nothing was ever written, which is accepted only for the rows
            // without a stored key. The folder is made after the store was opened, so the store
            // started from a missing file and not from a folder.
            QVERIFY(QFile::remove(path) || !existing);
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("prefs.json")));
        }
        {
            auto pending = p.setStringListInBackground(QStringLiteral("list"), {QStringLiteral("new")});
            QVERIFY(!pending.finish());
        }
        QCOMPARE(p.contains(QStringLiteral("list")), existing);
        if (existing) QCOMPARE(p.getStringList(QStringLiteral("list")), old);
        // Left unfinished, the destructor waits and takes it back just the same.
        { auto pending = p.setStringListInBackground(QStringLiteral("list"), {QStringLiteral("new")}); }
        // The same outcome as after an explicit finish(): dropping the pending write does not
        // leave the unwritten list in the store.
        QCOMPARE(p.contains(QStringLiteral("list")), existing);
    }

    // Pins the defaults of a newly built Timings, not the set installed by Timings::set(), so
    // shortened intervals in other tests have no influence. Changing a default means changing it
    // here too.
    void productionTimings()
    {
        using namespace std::chrono_literals;
        const Timings t;
        QCOMPARE(t.statsPoll, 1s);
        QCOMPARE(t.connectivityCheck, 5s);
        QCOMPARE(t.sleepHeartbeat, 10s);
        QCOMPARE(t.wakeGap, 30s);
        QCOMPARE(t.startTimeout, 20s);
        QCOMPARE(t.recoverNetworkingTimeout, 10s);
        QCOMPARE(t.probeTimeout, 15s);
        QCOMPARE(t.httpHeadTimeout, 15s);
        QCOMPARE(t.configRefresh, 300s);
        QCOMPARE(t.binderMinFetchInterval, 30s);
        QCOMPARE(t.errorReportTimeout, 5s);
        QCOMPARE(t.signOutStepTimeout, 6s);
        QCOMPARE(t.logoutTimeout, 4s);
        QCOMPARE(t.policyStatusPoll, 10s);
        QCOMPARE(t.announcementsPoll, 60s);
        QCOMPARE(t.updateCheckMinInterval, 6h);
        // The waits double from 1 s to 16 s and then stop at 30 s, where doubling would give 32 s.
        QCOMPARE(t.eventStreamBackoff, (std::vector<Timings::ms>{1s, 2s, 4s, 8s, 16s, 30s}));
        QCOMPARE(t.secretServiceFirstAnswer, 15s);
        QCOMPARE(t.preferencesReadAgain, 1s);
        QCOMPARE(t.themeCheck, 4s);
        QCOMPARE(t.qrLoginPoll, 3s);
        QCOMPARE(t.qrLoginCountdown, 1s);
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
