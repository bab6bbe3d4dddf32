/*
 * Checks how JSON text from the core becomes records: tunnel statistics, policy status and policy
 * categories, plus the text shown for byte counts. Each function ending in _data fills a table,
 * and Qt Test runs the slot of the same name without the suffix once per row. The inputs are
 * literals, so nothing has to be scripted or reset between rows. The rows fix which malformed
 * input rejects a whole document and which merely falls back to a default.
 */
#include "services/core/naveth_bridge.h"
#include "services/core/policy_status.h"
#include "services/core/tunnel_stats.h"

#include <QTest>

#include <nlohmann/json.hpp>

using nlohmann::json;

class TestCoreRecords : public QObject {
    Q_OBJECT
private slots:
    void statsDocuments_data();
    void statsDocuments();
    void formatBytes_data();
    void formatBytes();
    void policyDocuments_data();
    void policyDocuments();
    void categoryFields();
};

void TestCoreRecords::statsDocuments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("connState");
    QTest::addColumn<QString>("killSwitchError");

    QTest::newRow("empty reply") << "" << false << ""
                                 << "";
    // Exactly these two characters mean that there is nothing to report. The next row adds one
    // blank and is read as a real document whose fields all take their defaults.
    QTest::newRow("bare braces") << "{}" << false << ""
                                 << "";
    QTest::newRow("braces with a blank") << "{ }" << true << "disconnected"
                                         << "";
    QTest::newRow("braces with a newline") << "{\n}" << true << "disconnected"
                                           << "";
    QTest::newRow("not json") << "{" << false << ""
                              << "";
    QTest::newRow("not an object") << "[]" << false << ""
                                   << "";
    QTest::newRow("null document") << "null" << false << ""
                                   << "";
    QTest::newRow("kept key of the wrong kind") << R"({"connected":"true"})" << false << ""
                                                << "";
    // A whole number written as a float still counts as the wrong kind, and one bad value drops
    // the whole document.
    QTest::newRow("byte count with a fraction") << R"({"bytes_up":12.0})" << false << ""
                                                << "";
    // The key is type-checked all the same: 12.5 rejects the document here, while 12 passes in the
    // last row.
    QTest::newRow("unkept key with a fraction") << R"({"uptime_seconds":12.5})" << false << ""
                                                << "";
    QTest::newRow("unkept text of the wrong kind") << R"({"active_strategy":3})" << false << ""
                                                   << "";
    QTest::newRow("unkept integer of the wrong kind") << R"({"strategy_switches":"2"})" << false << ""
                                                      << "";
    // 2^64 - 1 fits an unsigned 64-bit integer but not the signed byte counters, so the document
    // is refused instead of the value wrapping to -1.
    QTest::newRow("byte count beyond 64 bits") << R"({"bytes_down":18446744073709551615})" << false << ""
                                               << "";
    QTest::newRow("nulls take the defaults")
        << R"({"bytes_up":null,"connected":null,"conn_state":null,"kill_switch_error":null,"transport":null})"
        << true << "disconnected"
        << "";
    // The state text comes from conn_state even though connected is true, and the error text
    // survives although kill_switch is true.
    QTest::newRow("reconnecting, kill switch not in force")
        << R"({"connected":true,"conn_state":"reconnecting","kill_switch":true,"kill_switch_error":"wfp"})"
        << true << "reconnecting"
        << "wfp";
    QTest::newRow("unknown keys are ignored")
        << R"({"future":[1,2],"uptime_seconds":12})" << true << "disconnected"
        << "";
}

void TestCoreRecords::statsDocuments()
{
    QFETCH(QString, text);
    QFETCH(bool, present);
    const auto stats = NavethBridge::parseStatsJson(text);
    QCOMPARE(stats.has_value(), present);
    // The optional may be dereferenced only on rows that expect a record; on the others the last
    // two columns are fillers.
    if (present) {
        QFETCH(QString, connState);
        QFETCH(QString, killSwitchError);
        QCOMPARE(stats->connState, connState);
        QCOMPARE(stats->killSwitchError, killSwitchError);
    }
}

void TestCoreRecords::formatBytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("negative") << qint64(-5) << "-5 B";
    QTest::newRow("below a kilobyte") << qint64(1023) << "1023 B";
    QTest::newRow("one kilobyte") << qint64(1024) << "1.0 KB";
    QTest::newRow("one and a half kilobytes") << qint64(1536) << "1.5 KB";
    // The unit is picked from the raw count before rounding: 1048575 / 1024 is 1023.999, which
    // prints as 1024.0 KB and does not move up to 1.0 MB.
    QTest::newRow("rounds up but stays in KB") << qint64(1048575) << "1024.0 KB";
    QTest::newRow("one megabyte") << qint64(1048576) << "1.0 MB";
    QTest::newRow("rounds up but stays in MB") << qint64(1073741823) << "1024.0 MB";
    // Gigabytes carry two decimals, the smaller units one.
    QTest::newRow("one gigabyte") << qint64(1073741824) << "1.00 GB";
    // GB is the largest unit here, so 2^40 bytes print as 1024 of them.
    QTest::newRow("terabyte in GB") << qint64(1099511627776) << "1024.00 GB";
}

void TestCoreRecords::formatBytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(TunnelStats::formatBytes(bytes), text);
    TunnelStats s;
    s.bytesUp = bytes;
    s.bytesDown = bytes;
    QCOMPARE(s.formattedUp(), text);
    QCOMPARE(s.formattedDown(), text);
}

void TestCoreRecords::policyDocuments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<qint64>("bundleRev");
    QTest::addColumn<int>("categories");

    QTest::newRow("empty object") << "{}" << true << qint64(0) << 0;
    // The revision accepts fractions and truncates them, so 12.9 gives 12 and -3.7 gives -3, not
    // -4.
    QTest::newRow("revision with a fraction") << R"({"bundle_rev":12.9})" << true << qint64(12) << 0;
    QTest::newRow("negative revision toward zero") << R"({"bundle_rev":-3.7})" << true << qint64(-3) << 0;
    // Converting an out-of-range double to an integer is undefined in C++, so the value has to be
    // clamped before the cast.
    QTest::newRow("huge revision is clamped")
        << R"({"bundle_rev":1e300})" << true << std::numeric_limits<qint64>::max() << 0;
    QTest::newRow("revision as text") << R"({"bundle_rev":"12"})" << false << qint64(0) << 0;
    // Unlike the revision, this count must be a JSON integer; even 4.0 is refused.
    QTest::newRow("rule count with a fraction") << R"({"active_rule_count":4.0})" << false << qint64(0) << 0;
    QTest::newRow("categories null") << R"({"categories":null})" << true << qint64(0) << 0;
    QTest::newRow("categories not a list") << R"({"categories":{}})" << false << qint64(0) << 0;
    QTest::newRow("two categories") << R"({"categories":[{"code":"a"},{"code":"b","rule_count":3}]})" << true
                                    << qint64(0) << 2;
    // One bad element rejects the whole document; it is not skipped to keep the good category
    // before it.
    QTest::newRow("an element that is not an object")
        << R"({"categories":[{"code":"a"},"b"]})" << false << qint64(0) << 0;
    QTest::newRow("override of the wrong kind")
        << R"({"categories":[{"user_override":1}]})" << false << qint64(0) << 0;
    QTest::newRow("rule count of the wrong kind")
        << R"({"categories":[{"rule_count":"3"}]})" << false << qint64(0) << 0;
    QTest::newRow("top level not an object") << "[]" << false << qint64(0) << 0;
}

void TestCoreRecords::policyDocuments()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    // Parsing stays outside the exception check, so a malformed row fails the test and cannot pass
    // as the type_error expected from fromJson.
    const json j = json::parse(text.toStdString());
    if (!readable) {
        QVERIFY_THROWS_EXCEPTION(json::type_error, PolicyStatus::fromJson(j));
        return;
    }
    QFETCH(qint64, bundleRev);
    QFETCH(int, categories);
    const PolicyStatus s = PolicyStatus::fromJson(j);
    QCOMPARE(s.bundleRev, bundleRev);
    QCOMPARE(s.categories.size(), categories);
}

void TestCoreRecords::categoryFields()
{
    const auto read = [](const char *text) { return PolicyCategory::fromJson(json::parse(text)); };

    const PolicyCategory blank = read(R"({"code":null,"default_action":null,"user_override":null})");
    // An explicit null has to leave the same record as an absent key.
    QCOMPARE(blank, PolicyCategory{});
    QCOMPARE(blank.defaultAction, "tunnel");
    QVERIFY(!blank.userOverride.has_value());

    const PolicyCategory full = read(R"({"code":"ads","name":"Ads","description":"d","default_action":"block",
        "server_enabled":true,"user_override":false,"action_override":"direct","rule_count":3})");
    // The initialiser is positional, so reordering the fields of PolicyCategory breaks it. The
    // false is a present override, unlike the empty one above. rule_count is in the text but has
    // no counterpart here. The outer parentheses keep the commas from splitting the macro
    // arguments.
    QCOMPARE(full, (PolicyCategory{"ads", "Ads", "d", "block", true, false, "direct"}));
}

// The class with Q_OBJECT lives in a source file, so the generated moc code has to be included
// below it.
QTEST_GUILESS_MAIN(TestCoreRecords)
#include "test_core_records.moc"
