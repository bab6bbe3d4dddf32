/*
 * Checks what the account code keeps between runs: the chosen location as JSON, the session file
 * with its tokens and expiry, and the record of which account owns the device policy. The session
 * file is tested in a real temporary folder. The policy keys are tested on prefs_, which init()
 * installs as the global instance and cleanup() replaces with a fresh one, so no key or failure
 * flag passes from one test to the next.
 */
#include "services/account/device_policy_scope.h"
#include "services/account/location_selection.h"
#include "services/account/session_file_store.h"
#include "services/account/storage_error.h"

#include "platform/preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

// Blocks in a local event loop until the task is done, so the tests can use the coroutine calls as
// ordinary ones.
template <typename T> T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

class TestAccountStorage : public QObject {
    Q_OBJECT
private slots:
    void init() { Preferences::setInstance(&prefs_); }
    void cleanup()
    {
        Preferences::setInstance(nullptr);
        prefs_ = Preferences();
    }

    void selectionJsonForm()
    {
        LocationSelection s;
        s.entryServer = QStringLiteral("e1");
        s.country = QStringLiteral("DE");
        s.city = QString(); // present though empty: carried as it is
        // Fields left unset are missing from the text, while the empty city is written; the key
        // order comes from toJson, not from the order of assignment above.
        QCOMPARE(QString::fromStdString(location_selection::toJson(s).dump()),
                 QStringLiteral(R"({"country":"DE","city":"","entry_server":"e1"})"));
        QCOMPARE(location_selection::fromJson(nlohmann::json::parse(location_selection::toJson(s).dump())),
                 s);
        QVERIFY(location_selection::isAutomatic(location_selection::fromJson(nlohmann::json::object())));
        QVERIFY(!location_selection::isAutomatic(s));
    }

    void selectionRejectsOtherKinds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("number") << R"({"country":3})";
        QTest::newRow("list") << R"({"entry_city":["x"]})";
        QTest::newRow("not an object") << R"(["DE"])";
    }
    void selectionRejectsOtherKinds()
    {
        QFETCH(QString, text);
        // A failure of the parser itself would be a different exception type, so the error must
        // come from fromJson refusing the kind of value.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 location_selection::fromJson(nlohmann::json::parse(text.toStdString())));
    }

    void sessionFileRead_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("hasExpiry");
        QTest::addColumn<QString>("expiry"); // as read back, to the millisecond
        QTest::newRow("no file") << QByteArray() << false << false << QString();
        QTest::newRow("complete")
            << QByteArray(R"({"access":"a","refresh":"r","expires":"2030-01-02T03:04:05.678"})") << true
            << true << QStringLiteral("2030-01-02T03:04:05.678");
        // The fraction .678901 is rounded, not cut, to 679 milliseconds.
        QTest::newRow("microseconds")
            << QByteArray(R"({"access":"a","refresh":"r","expires":"2030-01-02T03:04:05.678901"})") << true
            << true << QStringLiteral("2030-01-02T03:04:05.679");
        // Expiry text that cannot be parsed costs only the expiry, and the tokens are still
        // returned; an expiry that is not text, as in the row with 5, rejects the whole record.
        QTest::newRow("expiry unparsable")
            << QByteArray(R"({"access":"a","refresh":"r","expires":"soon"})") << true << false << QString();
        QTest::newRow("expiry missing")
            << QByteArray(R"({"access":"a","refresh":"r"})") << true << false << QString();
        QTest::newRow("refresh missing") << QByteArray(R"({"access":"a"})") << false << false << QString();
        QTest::newRow("token of another kind")
            << QByteArray(R"({"access":1,"refresh":"r"})") << false << false << QString();
        QTest::newRow("expiry of another kind")
            << QByteArray(R"({"access":"a","refresh":"r","expires":5})") << false << false << QString();
        QTest::newRow("not JSON") << QByteArray("{access") << false << false << QString();
        QTest::newRow("array") << QByteArray(R"(["a","r"])") << false << false << QString();
    }
    void sessionFileRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, found);
        QFETCH(bool, hasExpiry);
        QFETCH(QString, expiry);
        QTemporaryDir dir;
        // The subfolders do not exist yet, and QFile creates none: the open below works only
        // because the store has made them.
        SessionFileStore store(dir.filePath(QStringLiteral("nested/folder")));
        if (!content.isEmpty()) {
            QFile file(store.filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const auto record = run(store.read());
        QCOMPARE(record.has_value(), found);
        if (!found) return;
        QCOMPARE(record->accessToken, QStringLiteral("a"));
        QCOMPARE(record->refreshToken, QStringLiteral("r"));
        QCOMPARE(record->expiresAt.has_value(), hasExpiry);
        // A UTC time would end in Z here, so the expiry must be read as local time.
        if (hasExpiry) QCOMPARE(record->expiresAt->toString(Qt::ISODateWithMs), expiry);
        run(store.remove());
        QVERIFY(!QFile::exists(store.filePath()));
    }

    void expiryTextIsLocalWithoutZone()
    {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'900'000'000'123);
        const QString text = SessionFileStore::formatExpiry(at);
        QVERIFY(!text.endsWith(QLatin1Char('Z')) && !text.contains(QLatin1Char('+')));
        // This also rules out a negative offset such as -05:00, which could not be told from the
        // hyphens of the date.
        QVERIFY(text.endsWith(QLatin1String(".123")));
        QCOMPARE(SessionFileStore::parseExpiry(text), std::optional(at));
    }

    // The owner has three states: with no record the claim is refused, an empty owner can be
    // claimed, and a named owner matches only the exact same text, so acc1 does not match ACC1.
    void policyOwnerClaims_data()
    {
        QTest::addColumn<std::optional<QString>>("owner");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("claimable");
        QTest::newRow("never recorded") << std::optional<QString>() << QStringLiteral("acc1") << false;
        QTest::newRow("made signed out") << std::optional(QString()) << QStringLiteral("acc1") << true;
        QTest::newRow("same account")
            << std::optional(QStringLiteral("acc1")) << QStringLiteral("acc1") << true;
        QTest::newRow("other account")
            << std::optional(QStringLiteral("acc1")) << QStringLiteral("ACC1") << false;
    }
    void policyOwnerClaims()
    {
        QFETCH(std::optional<QString>, owner);
        QFETCH(QString, account);
        QFETCH(bool, claimable);
        QCOMPARE(DevicePolicyScope::claimableBy(owner, account), claimable);
    }

    void clearAllRemovesEveryKeyButOthers()
    {
        const QStringList keys = {
            "policy_personal_rules_v1", "split_mirrored_domains_v1", "split_mode", "split_apps",
            "split_excluded_ips",       "split_excluded_domains"};
        for (const QString &k : keys)
            prefs_.setString(k, QStringLiteral("x"));
        prefs_.setString(QStringLiteral("theme"), QStringLiteral("dark"));
        DevicePolicyScope::writeOwner(prefs_, QStringLiteral("acc1"));
        QCOMPARE(DevicePolicyScope::readOwner(prefs_), std::optional(QStringLiteral("acc1")));

        // A clear that cannot write must throw and leave the first key in place; the same call
        // with the flag off then removes them all, so a failed clear can be repeated.
        prefs_.setFailWrites(true);
        QVERIFY_THROWS_EXCEPTION(StorageError, DevicePolicyScope::clearAll(prefs_));
        QVERIFY(prefs_.contains(keys.first()));
        prefs_.setFailWrites(false);

        DevicePolicyScope::clearAll(prefs_);
        for (const QString &k : keys)
            QVERIFY2(!prefs_.contains(k), qPrintable(k));
        // The owner goes with the rules and reads as never recorded, which is not claimable; theme
        // is no policy key and stays.
        QVERIFY(!DevicePolicyScope::readOwner(prefs_));
        QCOMPARE(prefs_.getString(QStringLiteral("theme")), QStringLiteral("dark"));
    }

private:
    Preferences prefs_;
};

QTEST_GUILESS_MAIN(TestAccountStorage)
#include "test_account_storage.moc"
