#include "platform/linux/keychain_secure_store.h"

#include <QTest>

#include <qcoro/qcorotask.h>

// Runs against whatever secret service the session offers: the real one under the wrapper script, or
// none at all (then secrets stay in memory).
class TestKeychainStore : public QObject {
    Q_OBJECT
private slots:
    void roundTrip()
    {
        const bool expectService = qEnvironmentVariableIsSet("NAVETH_EXPECT_SECRET_SERVICE");
        if (!expectService)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no secret service"));
        KeychainSecureStore store;
        const QString key = QStringLiteral("naveth.test.%1").arg(QCoreApplication::applicationPid());
        QCoro::waitFor(store.write(key, QStringLiteral("sëcret")));
        QCOMPARE(QCoro::waitFor(store.read(key)), std::optional<QString>(QStringLiteral("sëcret")));
        QCoro::waitFor(store.remove(key));
        QCOMPARE(QCoro::waitFor(store.read(key)), std::optional<QString>());
        QCoro::waitFor(store.remove(key)); // removing what is gone is not an error
    }
};

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "test_keychain_store.moc"
