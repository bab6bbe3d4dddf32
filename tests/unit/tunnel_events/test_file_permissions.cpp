// On a shared Linux machine the files the client writes (preferences with the e-mail, account id and
// plan; the client log, rotated copies included) and their folders are the user's alone.
#include "platform/paths.h"
#include "platform/preferences.h"
#include "services/tunnel/client_log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// The permission bits as the system has them, e.g. 0600.
int mode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

QString octal(int bits)
{
    return QStringLiteral("0%1").arg(bits, 0, 8);
}

} // namespace

class TestFilePermissions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // As permissive as a default desktop session, so only the client's own care keeps others out.
        ::umask(022);
    }

    void preferencesFileAndFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("naveth"));
        const QString path = folder + QStringLiteral("/preferences.json");
        Preferences prefs(path);
        QVERIFY(prefs.setString(QStringLiteral("naveth.account.me_cache"), QStringLiteral("{}")));
        QCOMPARE(octal(mode(folder)), octal(0700));
        QCOMPARE(octal(mode(path)), octal(0600));

        // A file and folder left open by an earlier version are closed at the next write.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ReadOther);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QVERIFY(prefs.setBool(QStringLiteral("kill_switch"), true));
        QCOMPARE(octal(mode(folder)), octal(0700));
        QCOMPARE(octal(mode(path)), octal(0600));
    }

    void dataFolder()
    {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        const QString folder = Paths::appDataDir();
        QVERIFY(folder.startsWith(home.path()));
        QCOMPARE(octal(mode(folder)), octal(0700));
    }

    void clientLogAndItsRotation()
    {
        QTemporaryDir base;
        qputenv("LOCALAPPDATA", QFile::encodeName(base.path()));
        const QString path = *clientLogPath();
        clientLog(QStringLiteral("[test] first line"));
        clientLogFlush();
        QCOMPARE(octal(mode(QFileInfo(path).absolutePath())), octal(0700));
        QCOMPARE(octal(mode(path)), octal(0600));

        // Past the limit the next line rotates: both the kept copy and the new file are private.
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.resize(clientLogMaxBytes + 1));
        }
        ::chmod(QFile::encodeName(path).constData(), 0644);
        clientLog(QStringLiteral("[test] after rotation"));
        clientLogFlush();
        QVERIFY(QFile::exists(path + QStringLiteral(".1")));
        QCOMPARE(octal(mode(path + QStringLiteral(".1"))), octal(0600));
        QCOMPARE(octal(mode(path)), octal(0600));
    }
};

QTEST_GUILESS_MAIN(TestFilePermissions)
#include "test_file_permissions.moc"
