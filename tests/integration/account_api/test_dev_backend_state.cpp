// The development back end with a state file: a restarted back end knows the accounts made and the
// sessions opened before, so a client that kept its session stays signed in.
#include "task_wait.h"

#include "account_service.h"
#include "dev_backend.h"
#include "services/http/user_agent.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

DeviceIdentity identity()
{
    DeviceIdentity id;
    id.deviceId = QStringLiteral("machine-1");
    id.hwIdKind = QStringLiteral("machine_guid");
    id.osVersion = QStringLiteral("Windows 11 Pro");
    return id;
}

// A back end as the run command starts it: seeded, then its state file.
struct Run {
    explicit Run(const QString &stateFile)
    {
        backend.seedDemo();
        error = backend.keepStateIn(stateFile);
        if (!backend.listen()) error = QStringLiteral("cannot listen");
        service = std::make_unique<AccountService>(backend.baseUrl(), QStringList());
    }
    DevBackend backend;
    QString error;
    std::unique_ptr<AccountService> service;
};

} // namespace

class TestDevBackendState : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UserAgent::initFrom(QStringLiteral("0.1.30+state")); }

    void aRestartKeepsAccountsAndSessions()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("state.json"));
        Session signedUp, demo;
        {
            Run first(file);
            QCOMPARE(first.error, QString());
            QVERIFY(QFile::exists(file)); // written at once, seed included
            QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                     QFileDevice::Permissions());
            signedUp = waitTask(first.service->registerAccount(identity(), QStringLiteral("new@naveth.test"),
                                                               QStringLiteral("en"),
                                                               QStringLiteral("new-password"), QString()));
            demo = waitTask(first.service->login(identity(), QStringLiteral("demo@naveth.test"),
                                                 QStringLiteral("en"), QStringLiteral("demo-password")));
            waitTask(first.service->attachPassphrase(demo.accessToken));
        }

        Run second(file);
        QCOMPARE(second.error, QString());
        // The sessions go on: the access token still works, the refresh token still renews.
        QCOMPARE(waitTask(second.service->getMe(signedUp.accessToken)).email,
                 QStringLiteral("new@naveth.test"));
        const Session renewed = waitTask(second.service->refresh(demo.refreshToken));
        const MeResponse me = waitTask(second.service->getMe(renewed.accessToken));
        QCOMPARE(me.plan, QStringLiteral("pro"));
        QVERIFY(me.hasPassphrase); // a change made before the restart
        // The account made by sign-up signs in again.
        const Session again =
            waitTask(second.service->login(identity(), QStringLiteral("new@naveth.test"),
                                           QStringLiteral("en"), QStringLiteral("new-password")));
        QVERIFY(!again.accessToken.isEmpty());
        // The demo content is still there beside it.
        QCOMPARE(second.backend.state().accountByEmail(QStringLiteral("demo@naveth.test"))->tickets.size(),
                 1);
        // What is read back is what was written.
        QCOMPARE(QString::fromStdString(second.backend.state().savedJson().dump()),
                 QString::fromStdString(Run(file).backend.state().savedJson().dump()));
    }

    void anUnreadableStateFileIsRefused()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("state.json"));
        QFile broken(file);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{\"accounts\": [");
        broken.close();
        DevBackend backend;
        backend.seedDemo();
        QVERIFY(!backend.keepStateIn(file).isEmpty());
    }
};

QTEST_MAIN(TestDevBackendState)
#include "test_dev_backend_state.moc"
