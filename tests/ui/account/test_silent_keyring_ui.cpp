// A secret service that does not answer at start is slow, not empty: the start-up screen says so and
// offers to ask again, nothing of the stored account is removed, and once it answers the run goes on
// signed in.
#include "task_wait.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "services/account/account_keys.h"
#include "services/account/account_provider.h"

#include <QTest>

namespace {

// In-memory secrets whose reads get no answer while `silent` is set, as a keyring that is paused.
class SilentSecrets : public MemorySecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (silent) throw SecureStoreUnanswered("secret service does not answer");
        co_return value(key);
    }
    bool silent = false;
};

} // namespace

class TestSilentKeyringUi : public QObject {
    Q_OBJECT
private slots:
    void aSilentStoreAtStartKeepsTheAccountUntilItAnswers()
    {
        UiHarness ui;
        SilentSecrets secrets;
        SecureStore::setInstance(&secrets);
        const QString record = QStringLiteral(R"({"account_id":"a-1","email":"demo@naveth.test"})");
        ui.preferences().setString(account_keys::meCache, record);
        secrets.silent = true;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .storedSession = true}));
        AccountProvider &account = *ui.app().account();

        QVERIFY(ui.find("startupRetry"));
        QVERIFY(ui.isShown("startupNoAnswer"));
        QVERIFY(!ui.isShown("loginScreen"));
        QVERIFY(!account.loaded());
        QVERIFY(!ui.screenshot("secret-store-no-answer").isEmpty());
        // Nothing of the stored account went.
        QCOMPARE(ui.preferences().getString(account_keys::meCache), std::optional<QString>(record));
        QVERIFY(secrets.contains(account_keys::refreshToken));
        QVERIFY(secrets.contains(account_keys::accessToken));

        ui.click("startupRetry"); // still silent: the same line again
        QTRY_VERIFY_WITH_TIMEOUT(account.secretStoreUnanswered(), uiPatienceMs);
        QVERIFY(ui.find("startupRetry"));
        QVERIFY(!account.loaded());

        secrets.silent = false;
        ui.click("startupRetry");
        QVERIFY(ui.find("connectScreen"));
        QVERIFY(account.signedIn());
        QVERIFY(!ui.gateViews().contains(AuthGate::View::Login));
    }
};

QTEST_MAIN(TestSilentKeyringUi)
#include "test_silent_keyring_ui.moc"
