// The account file of a new anonymous account: its name, where it goes, its exact bytes and who may
// read it; and the same text for "Copy both".
#include "file_faults.h"

#include "screens/signin/passphrase_signup_screen_hold.h"
#include "screens/signin/passphrase_signup_screen_model.h"
#include "widgets/strings_object.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <stdexcept>

namespace {

// Each character here passes the file-name filter unchanged, which is why the tests can spell the
// resulting name out as naveth-account-K7M3-XQYA.txt.
const QString number = QStringLiteral("K7M3-XQYA");
const QString passphrase = QStringLiteral("amber-canyon-delta-ember-forest");

// A file that cannot be opened reads as empty, the same as an empty file. The callers compare with
// non-empty text, so a missing file still fails them.
QByteArray readAll(const QString &path)
{
    // Opened without the Text flag, so line ends are not translated and the comparisons see the
    // bytes as stored.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The first tests call the static name and write functions directly; the later ones park
// credentials and go through a model, so they also cover the messages the user sees. Files go into
// a QTemporaryDir made afresh for each run of a test.
class TestAccountFile : public QObject {
    Q_OBJECT
private slots:
    void name_data()
    {
        QTest::addColumn<QString>("accountNumber");
        QTest::addColumn<QString>("name");
        QTest::newRow("letters, digits and dash kept") << "K7M3-XQYA"
                                                       << "naveth-account-K7M3-XQYA.txt";
        QTest::newRow("small letters kept") << "k7m3-xqya"
                                            << "naveth-account-k7m3-xqya.txt";
        // Dots, slashes, the backslash, the colon and the space are dropped, not replaced:
        // "../a/b\c:d e" leaves "abcde", so the number cannot lead out of the chosen folder.
        QTest::newRow("path signs removed") << "../a/b\\c:d e"
                                            << "naveth-account-abcde.txt";
        QTest::newRow("non-ASCII removed") << "Ж1-2"
                                           << "naveth-account-1-2.txt";
        // With no character left the whole name is empty, not "naveth-account-.txt". The writer
        // refuses such a number, as failures() checks.
        QTest::newRow("nothing usable") << "./ :"
                                        << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void name()
    {
        QFETCH(QString, accountNumber);
        QFETCH(QString, name);
        QCOMPARE(PassphraseSignupScreenModel::accountFileName(accountNumber), name);
    }

    void exactBytesInDownloads()
    {
        QTemporaryDir root;
        const QString downloads = root.filePath("Downloads");
        // The folder has to exist first: a Downloads folder that is named but missing sends the
        // file to Documents instead.
        QVERIFY(QDir().mkpath(downloads));
        const QString content = AppLocalizations(l10n::Language::En).passphraseFileBody(number, passphrase);

        const QString path = PassphraseSignupScreenModel::writeAccountFile(
            {downloads, root.filePath("Documents")}, number, content);
        QCOMPARE(path, downloads + "/naveth-account-K7M3-XQYA.txt");
        // The text is spelled out instead of reusing content, so a changed translation fails here.
        // The dash is given as its UTF-8 bytes E2 80 94, which pins the encoding too, and no line
        // end follows the last sentence.
        QCOMPARE(readAll(path),
                 QByteArray("Naveth \xE2\x80\x94 anonymous account\n"
                            "\n"
                            "Account number: K7M3-XQYA\n"
                            "Passphrase: amber-canyon-delta-ember-forest\n"
                            "\n"
                            "Keep this file safe. There is no recovery if you lose either value. "
                            "Sign in via 'Sign in by passphrase' on the login screen."));
        // Only the user may read it.
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        // Documents is only a fallback: it must not be created when Downloads can be used.
        QVERIFY(!QDir(root.filePath("Documents")).exists());

        // A second save replaces the file, and the permissions hold for a file that was readable.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        PassphraseSignupScreenModel::writeAccountFile({downloads, {}}, number, QStringLiteral("second"));
        QCOMPARE(readAll(path), QByteArray("second"));
        QVERIFY(!(QFile::permissions(path) & QFile::ReadOther));
        // One entry means that the second save reused the name instead of adding a numbered copy
        // beside it.
        QCOMPARE(QDir(downloads).entryList(QDir::Files), QStringList{"naveth-account-K7M3-XQYA.txt"});
    }

    void documentsWhenNoDownloads_data()
    {
        QTest::addColumn<QString>("downloads");
        QTest::newRow("no Downloads folder named") << "";
        QTest::newRow("Downloads named but missing") << "missing-downloads";
    }
    void documentsWhenNoDownloads()
    {
        QFETCH(QString, downloads);
        QTemporaryDir root;
        const QString documents = root.filePath("deep/Documents"); // created with its parents
        // An empty name has to stay empty: root.filePath("") would give the temporary folder
        // itself, which exists and would pass for a Downloads folder.
        const QString named = downloads.isEmpty() ? QString() : root.filePath(downloads);
        const QString path =
            PassphraseSignupScreenModel::writeAccountFile({named, documents}, number, QStringLiteral("x"));
        QCOMPARE(path, documents + "/naveth-account-K7M3-XQYA.txt");
        QCOMPARE(readAll(path), QByteArray("x"));
        // Only Documents is created on demand; a missing Downloads folder stays missing.
        if (!named.isEmpty()) QVERIFY(!QDir(named).exists());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("accountNumber");
        QTest::addColumn<bool>("documentsIsAFile");
        QTest::newRow("nothing of the number left") << "/." << false;
        QTest::newRow("documents cannot be created") << number << true;
    }
    void failures()
    {
        QFETCH(QString, accountNumber);
        QFETCH(bool, documentsIsAFile);
        QTemporaryDir root;
        const QString documents = root.filePath("Documents");
        if (documentsIsAFile) {
            // The file closes at the end of this block and stays behind empty, so a plain file
            // holds the name that the folder needs.
            QFile blocker(documents);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 PassphraseSignupScreenModel::writeAccountFile({{}, documents}, accountNumber,
                                                                               QStringLiteral("x")));
        // The 1 is the blocker itself. The 0 shows that a refused number does not even leave a new
        // Documents folder behind. Without NoDotAndDotDot the entries "." and ".." would be
        // counted as well.
        QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(),
                 documentsIsAFile ? 1 : 0);
    }

    // Every reason the writer gives is told in the interface language; the file system's own text is
    // kept as it is.
    void failureReasonsInTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("accountNumber");
        // Picks the case in the switch of the test, which prepares the folders for that failure.
        QTest::addColumn<int>("setup");
        QTest::addColumn<QString>("reason"); // "%1": the folder; "" : the file system's own text
        // U+2068 and U+2069 isolate the inserted reason, so that a left-to-right path or system
        // text does not disturb the order of the right-to-left sentence around it.
        const QString framed = QStringLiteral("ذخیرهٔ فایل ممکن نشد: \u2068%1\u2069");
        QTest::newRow("nothing of the number left") << "/." << 0 << framed.arg("شماره حساب خالی است");
        QTest::newRow("no documents folder") << number << 1 << framed.arg("پوشهٔ اسناد وجود ندارد");
        // Filling the frame leaves the inner %1 open, because arg() does not rescan the text it
        // inserts. Case 2 fills it with the folder's path.
        QTest::newRow("documents cannot be created")
            << number << 2 << framed.arg("ساختن \u2068%1\u2069 ممکن نشد");
        QTest::newRow("the file cannot be written") << number << 3 << framed;
        QTest::newRow("the disk is full") << number << 4 << framed.arg("No space left on device");
    }
    void failureReasonsInTheInterfaceLanguage()
    {
        QFETCH(QString, accountNumber);
        QFETCH(int, setup);
        QFETCH(QString, reason);
        QTemporaryDir root;
        const QString blocker = root.filePath("blocker");
        // Declared outside the switch so that it is still alive during saveFile(), and after root
        // so that it is destroyed before the folder it was given, also when a check returns early.
        std::optional<FileFaults::FullDisk> full;
        PassphraseSignupScreenModel::Folders folders;
        QString expected = reason;
        switch (setup) {
        case 0:
            folders = {root.path(), {}};
            break;
        // Both folders stay unnamed, so there is no place left to write to.
        case 1:
            break;
        case 2: {
            // A plain file stands where a parent folder is needed, so blocker/Documents cannot be
            // made. In failures() it is the folder's own name that is taken.
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            folders = {{}, blocker + "/Documents"};
            expected = reason.arg(folders.documents);
            break;
        }
        case 3: {
            // A folder stands where the file goes.
            QVERIFY(QDir(root.path()).mkpath("naveth-account-K7M3-XQYA.txt"));
            folders = {root.path(), {}};
            // The system's wording is taken from the same failing open instead of being written
            // into the test, since it can differ between systems.
            QSaveFile probe(root.filePath("naveth-account-K7M3-XQYA.txt"));
            QVERIFY(!probe.open(QIODevice::WriteOnly));
            QVERIFY(!probe.errorString().isEmpty());
            expected = reason.arg(probe.errorString());
            break;
        }
        case 4:
            // A file saved before stays as it was.
            folders = {root.path(), {}};
            {
                // The inner block closes this file, and so flushes its five bytes, before the full
                // disk is set up.
                QFile older(root.filePath("naveth-account-K7M3-XQYA.txt"));
                QVERIFY(older.open(QIODevice::WriteOnly) && older.write("older") == 5);
            }
            QVERIFY(FileFaults::reachQt());
            full.emplace(root.path());
            break;
        }
        // The model is not handed this object, yet its messages are expected in this language, so
        // it is set up before the model. The delete at the end keeps it from living on, as a child
        // of the test object, into the next row.
        auto *strings = new StringsObject(this);
        strings->setLanguage(l10n::Language::Fa);
        // Parked before the model is constructed, since the model has its result from the start.
        // This is also how the row's account number, such as "/.", reaches saveFile().
        PassphraseSignupScreenHold::instance().park({accountNumber, passphrase});
        PassphraseSignupScreenModel model;
        QVERIFY(model.hasResult());
        model.setFolders([folders] { return folders; });
        QStringList messages;
        connect(&model, &PassphraseSignupScreenModel::message, this, [&](const QString &m) { messages << m; });

        model.saveFile();
        // Waits in the event loop, so the message may also arrive after saveFile() has returned.
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.first(), expected);
        if (full) {
            // The full disk ends before the folder is read back. The old content must survive
            // whole, so a failed save may not truncate the file it was going to replace.
            full.reset();
            QCOMPARE(readAll(root.filePath("naveth-account-K7M3-XQYA.txt")), QByteArray("older"));
            QCOMPARE(QDir(root.path()).entryList(QDir::Files), QStringList{"naveth-account-K7M3-XQYA.txt"});
        }

        model.setSavedConfirmed(true);
        model.release();
        delete strings;
    }

    // A failure that brings no text of its own is shown in the interface language, never as success.
    void failureWithoutItsOwnTextInTheInterfaceLanguage_data()
    {
        QTest::addColumn<bool>("standardException");
        // An int is thrown, which a handler for std::exception alone would not catch.
        QTest::newRow("not a std::exception") << false;
        // Here what() is empty, and passing it on would show a failure without a reason.
        QTest::newRow("std::exception without a text") << true;
    }
    void failureWithoutItsOwnTextInTheInterfaceLanguage()
    {
        QFETCH(bool, standardException);
        auto *strings = new StringsObject(this);
        strings->setLanguage(l10n::Language::Kk);
        PassphraseSignupScreenHold::instance().park({number, passphrase});
        PassphraseSignupScreenModel model;
        QVERIFY(model.hasResult());
        // The return type is written out because both paths throw: with no return statement it
        // would be deduced as void.
        model.setFolders([standardException]() -> PassphraseSignupScreenModel::Folders {
            if (standardException) throw std::runtime_error("");
            throw 42;
        });
        QStringList messages;
        connect(&model, &PassphraseSignupScreenModel::message, this, [&](const QString &m) { messages << m; });

        model.saveFile();
        QTRY_COMPARE(messages.size(), 1);
        const AppLocalizations kk(l10n::Language::Kk);
        QCOMPARE(messages.first(), kk.passphraseFileSaveFailed(kk.errUnexpectedError()));

        model.setSavedConfirmed(true);
        model.release();
        delete strings;
    }

    // The page saves and copies the same text, in the interface language.
    void fileAndClipboardInTheInterfaceLanguage()
    {
        auto *strings = new StringsObject(this);
        strings->setLanguage(l10n::Language::Ru);
        const QString expected = AppLocalizations(l10n::Language::Ru).passphraseFileBody(number, passphrase);
        // Five line ends make six parts: heading, blank, number, passphrase, blank, advice. The
        // translation has to keep the layout of the English file.
        QCOMPARE(expected.split('\n').size(), 6);

        QTemporaryDir root;
        // A model shows parked credentials at once; park a pair to reach the disclosure without a back end.
        PassphraseSignupScreenHold::instance().park({number, passphrase});
        PassphraseSignupScreenModel model;
        QVERIFY(model.hasResult());
        model.setFolders([&] { return PassphraseSignupScreenModel::Folders{root.path(), {}}; });
        QStringList messages;
        connect(&model, &PassphraseSignupScreenModel::message, this,
                [&](const QString &m) { messages << m; });

        model.copyBoth();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        model.saveFile();
        // Copying brings a message as well, so two are awaited and the one about the file is the
        // last.
        QTRY_COMPARE(messages.size(), 2);
        const QString path = root.filePath("naveth-account-K7M3-XQYA.txt");
        QCOMPARE(messages.last(), AppLocalizations(l10n::Language::Ru).passphraseFileSaved(path));
        QCOMPARE(readAll(path), expected.toUtf8());

        model.setSavedConfirmed(true);
        model.release();
        delete strings;
    }
};

// The clipboard needs a QGuiApplication, which QTEST_GUILESS_MAIN would not create.
QTEST_MAIN(TestAccountFile)
#include "test_account_file.moc"
