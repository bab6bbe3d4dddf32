// The store where QtKeychain keeps the secrets somewhere other than a Secret Service, under
// with_other_store.sh: in KWallet (alone, or beside a GNOME keyring whose collection is locked), or
// with no secret service at all.
#include "await_task.h"
#include "secret_service_lock.h"

#include "platform/linux/keychain_secure_store.h"

#include <QTest>

class TestKeychainBackends : public QObject {
    Q_OBJECT
    const QByteArray mode = qgetenv("NAVETH_STORE_MODE");
    QString key(const char *what) const
    {
        return QStringLiteral("naveth.test.%1.%2").arg(QLatin1String(what)).arg(QCoreApplication::applicationPid());
    }

private slots:
    void initTestCase()
    {
        if (mode.isEmpty()) QSKIP("runs under with_other_store.sh");
        // A keyring beside the wallet that is locked must not stand in the wallet's way.
        if (mode == "kwallet-beside") QVERIFY(setKeyringLocked(true));
    }

    // KWallet holds the secrets: its answers stand, and the Secret Service's lock is never asked.
    void theWalletAnswersForItself()
    {
        if (!mode.startsWith("kwallet")) QSKIP("for a KDE session");
        KeychainSecureStore store;
        const QString k = key("wallet");
        awaitTask(store.write(k, QStringLiteral("sëcret")));
        QVERIFY(store.keepsAcrossRuns());
        // The wallet holds it, under the client's folder.
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kwalletd5"), QStringLiteral("/modules/kwalletd5"),
                                                          QStringLiteral("org.kde.KWallet"), QStringLiteral("readPassword"));
        get << 7 << QStringLiteral("naveth") << k << QStringLiteral("naveth");
        const QDBusMessage held = QDBusConnection::sessionBus().call(get);
        QCOMPARE(held.arguments().value(0).toString(), QStringLiteral("sëcret"));
        KeychainSecureStore nextRun; // the wallet, not this run's memory, holds it
        QCOMPARE(awaitTask(nextRun.read(k)), std::optional<QString>(QStringLiteral("sëcret")));
        const SecureAnswer found = awaitTask(nextRun.ask(k));
        QCOMPARE(found.kind, SecureAnswer::found);
        awaitTask(store.remove(k));
        QCOMPARE(awaitTask(nextRun.ask(k)).kind, SecureAnswer::absent);
        awaitTask(store.remove(k)); // removing what is gone is not an error
    }

    // No secret service at all: secrets stay in memory for this run, with one warning, and an
    // absent key says nothing of an earlier run.
    void noServiceKeepsSecretsForThisRun()
    {
        if (mode != "none") QSKIP("for a session without a secret service");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no secret service"));
        KeychainSecureStore store;
        const QString k = key("memory");
        QCOMPARE(awaitTask(store.ask(k)).kind, SecureAnswer::noStore);
        QVERIFY(!store.keepsAcrossRuns());
        awaitTask(store.write(k, QStringLiteral("for this run")));
        QCOMPARE(awaitTask(store.read(k)), std::optional<QString>(QStringLiteral("for this run")));
        awaitTask(store.remove(k));
        QCOMPARE(awaitTask(store.read(k)), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(TestKeychainBackends)
#include "test_keychain_backends.moc"
