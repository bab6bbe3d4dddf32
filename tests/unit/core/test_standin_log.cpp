// The stand-in core's tunnel log: the lines a core writes (start, state changes, errors, stop), in the
// file the log screen reads, without the start document's secrets.
#include "screens/settings/log_screen_model.h"
#include "services/core/naveth_ffi.h"

#include "core_control.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

class TestStandinLog : public QObject {
    Q_OBJECT

    QStringList shownLines() const
    {
        return LogScreenModel::readShown(LogScreenModel::currentLogPath()).split(u'\n', Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        qputenv("LOCALAPPDATA", QFile::encodeName(folder.path()));
        qputenv("NAVETH_STANDIN_CONTROL_FILE", QFile::encodeName(controlFile()));
        NavethFFI::init();
        core.reset();
    }
    void cleanupTestCase() { core.reset(); }

    void aRunIsLoggedInOrder()
    {
        QVERIFY(!NavethFFI::startTunnel(QStringLiteral(R"({"listen":"127.0.0.1:0"})")).isEmpty());
        QVERIFY(NavethFFI::startTunnel(QStringLiteral(R"({"server":"de-fra-1.nodes.naveth.test:443",
            "transport":"tls","user_id":"tu_secret_id","psk":"psk_secret_key","listen":"127.0.0.1:0"})"))
                    .isEmpty());
        const QString listen = NavethFFI::getListenAddr();
        QVERIFY(NavethFFI::setKillSwitch(true).isEmpty());
        QVERIFY(!NavethFFI::setDnsUpstream(QStringLiteral("dns.example")).isEmpty());
        core.control({{"conn_state", "reconnecting"}});
        core.control({{"conn_state", nullptr}});
        QVERIFY(NavethFFI::stopTunnel().isEmpty());

        const QStringList lines = shownLines();
        const QStringList expected = {
            "[INFO] starting tunnel in SOCKS5 mode: server ?, transport ?",
            "[ERROR] start failed: invalid config: server must be host:port",
            "[INFO] starting tunnel in SOCKS5 mode: server de-fra-1.nodes.naveth.test:443, transport tls",
            "[INFO] SOCKS5 proxy listening on " + listen,
            "[INFO] state: connecting -> connected",
            "[INFO] kill switch on",
            "[ERROR] invalid dns upstream: dns.example",
            "[INFO] state: reconnecting",
            "[INFO] state: connected",
            "[INFO] stopping tunnel",
            "[INFO] state: connected -> disconnected",
        };
        QCOMPARE(lines.size(), expected.size());
        static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QVERIFY2(stamp.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
            QCOMPARE(lines.at(i).mid(24), expected.at(i));
        }
        QVERIFY(!lines.join(u'\n').contains(u"secret"));
    }

    // The log is the user's alone, as the client's files are, also a log an earlier run left readable
    // to others.
    void theLogIsTheUsersAlone()
    {
        const QString path = LogScreenModel::currentLogPath();
        const auto userOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
        QFile::remove(path);
        QVERIFY(!NavethFFI::startTunnel(QStringLiteral(R"({"listen":"127.0.0.1:0"})")).isEmpty());
        QCOMPARE(QFile::permissions(path), userOnly);
        QVERIFY(QFile::setPermissions(path, userOnly | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(!NavethFFI::startTunnel(QStringLiteral(R"({"listen":"127.0.0.1:0"})")).isEmpty());
        QCOMPARE(QFile::permissions(path), userOnly);
    }

    // The log screen's "Delete" empties the file; the core's next lines start it again.
    void anEmptiedLogFillsAgain()
    {
        QVERIFY(LogScreenModel::truncate(LogScreenModel::currentLogPath()));
        QVERIFY(shownLines().isEmpty());
        QVERIFY(NavethFFI::startDesktopVPN(QStringLiteral(R"({"server":"nl-ams-1.nodes.naveth.test:443"})"))
                    .isEmpty());
        const QStringList lines = shownLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith(u"starting tunnel in VPN mode: server nl-ams-1.nodes.naveth.test:443, "
                                     "transport ?"));
        QVERIFY(NavethFFI::stopTunnel().isEmpty());
        QCOMPARE(shownLines().size(), 4);
    }

    // A tunnel ends on its own (its network gone), asked for by a process beside the client through a
    // file, as a journey run by hand asks: the core logs why, runs nothing and closes its listener; a
    // document it cannot read is logged and not applied.
    void aTunnelThatDropsEndsAndSaysWhy()
    {
        QVERIFY(LogScreenModel::truncate(LogScreenModel::currentLogPath()));
        QVERIFY(NavethFFI::startTunnel(QStringLiteral(R"({"server":"de-fra-1.nodes.naveth.test:443",
            "listen":"127.0.0.1:0"})")).isEmpty());
        const QString listen = NavethFFI::getListenAddr();
        QVERIFY(!listen.isEmpty());
        QVERIFY(leaveControl(R"({"drop": "network unreachable"})"));
        QVERIFY(!NavethFFI::isRunning()); // the next call of any export takes the file
        QVERIFY(!QFile::exists(controlFile()));
        QCOMPARE(NavethFFI::getListenAddr(), QString());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, listen.section(u':', -1).toUShort());
        QVERIFY(!socket.waitForConnected(10000));
        QCOMPARE(socket.error(), QAbstractSocket::ConnectionRefusedError);

        QVERIFY(leaveControl("{not json"));
        QVERIFY(!NavethFFI::isRunning());
        QVERIFY(!QFile::exists(controlFile()));
        QStringList lines = shownLines();
        for (QString &line : lines) line = line.mid(24);
        QCOMPARE(lines.mid(3), (QStringList{"[ERROR] tunnel ended: network unreachable",
                                            "[INFO] state: connected -> disconnected",
                                            "[ERROR] NAVETH_STANDIN_CONTROL_FILE: control: not a JSON object"}));
    }

    // Only a document the user's own process left, in a file of its own, steers the core: a link in
    // its place (to a document, or to a file of the user's the writer cannot read) or another user's
    // file is not applied.
    void aControlFileOfAnotherIsNotApplied_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addRow("a link in its place") << true;
        QTest::addRow("another user's file") << false;
    }

    void aControlFileOfAnotherIsNotApplied()
    {
        QFETCH(bool, link);
#ifndef Q_OS_UNIX
        QSKIP("owners and links as on Unix");
#else
        if (!link && geteuid() != 0) QSKIP("handing a file to another user needs root");
        QVERIFY(LogScreenModel::truncate(LogScreenModel::currentLogPath()));
        QVERIFY(NavethFFI::startTunnel(QStringLiteral(R"({"server":"de-fra-1.nodes.naveth.test:443",
            "listen":"127.0.0.1:0"})")).isEmpty());
        const QString document = folder.filePath(QStringLiteral("elsewhere.json"));
        QFile out(link ? document : controlFile());
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(out.write(R"({"drop": "network unreachable"})") > 0);
        out.close();
        if (link) QVERIFY(QFile::link(document, controlFile()));
        else QCOMPARE(::chown(QFile::encodeName(controlFile()).constData(), 65534, 65534), 0);
        QVERIFY(NavethFFI::isRunning());
        QVERIFY(!QFileInfo::exists(controlFile()) && !QFileInfo(controlFile()).isSymLink());
        QVERIFY(QFile::exists(document) == link); // what a link points at stays
        QVERIFY(NavethFFI::getListenAddr().size() > 0);
        QVERIFY(NavethFFI::stopTunnel().isEmpty());
        QStringList lines = shownLines();
        for (QString &line : lines) line = line.mid(24);
        QVERIFY2(lines.contains("[ERROR] NAVETH_STANDIN_CONTROL_FILE: not a file of this user's: ignored"),
                 qPrintable(lines.join(u'\n')));
        QFile::remove(document);
#endif
    }

private:
    QString controlFile() const { return folder.filePath(QStringLiteral("standin-control.json")); }
    // Written whole, then renamed into place, as the stand-in asks of a writer.
    bool leaveControl(const QByteArray &document)
    {
        QSaveFile file(controlFile());
        return file.open(QIODevice::WriteOnly) && file.write(document) == document.size() && file.commit();
    }

    QTemporaryDir folder;
    CoreControl core;
};

QTEST_MAIN(TestStandinLog)
#include "test_standin_log.moc"
