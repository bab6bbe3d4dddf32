/*
 * Tests the thin NavethFFI layer against a controllable core that records arguments, counts
 * replies not yet released and can be told what to answer. A table of wrappers is crossed with
 * good and bad replies, so each text-returning call is held to the same rules: correct arguments,
 * strict UTF-8, the reply handed back, and CoreCallError on failure. Integer results, argument
 * bytes and decoding limits have tables of their own. Scripts and recorded calls live in the core,
 * so they are reset before each row.
 */
#include "services/core/core_call_error.h"
#include "services/core/naveth_ffi.h"

#include "core_control.h"
#include "debug_capture.h"

#include <QTest>

#include <functional>
#include <memory>

using nlohmann::json;
using Call = std::function<void()>;
// Allows the wrapper calls to be stored in a test table column.
Q_DECLARE_METATYPE(Call)

// The binding against the stand-in core beside the test executable.
class TestNavethFfi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { core->reset(); }
    void cleanupTestCase() { core->reset(); }

    void initReportsTheLoadedLibrary();
    void everyWrapperHandsEveryReplyBack_data();
    void everyWrapperHandsEveryReplyBack();
    void intResultsAreTruthValues_data();
    void intResultsAreTruthValues();
    void textArgumentsReachTheCoreByteExact_data();
    void textArgumentsReachTheCoreByteExact();
    void textWithNulIsRefused();
    void repliesAreDecodedStrictly_data();
    void repliesAreDecodedStrictly();
    void callRecordKeepsTheNewest();

private:
    std::unique_ptr<CoreControl> core;
};

void TestNavethFfi::initTestCase()
{
    core = std::make_unique<CoreControl>();
}

void TestNavethFfi::initReportsTheLoadedLibrary()
{
    DebugCapture capture;
    NavethFFI::init();
    // The address differs from run to run, so only the text up to 0x is matched.
    QCOMPARE(capture.matching("[naveth-ffi] dylib loaded: 0x").size(), 1);
    QVERIFY(capture.matching("[naveth-ffi] dylib load FAILED").isEmpty());
}

namespace {

// One entry ties an export to a call with fixed arguments and to the JSON array the core should
// have recorded for it. The order of args is the order of the export's parameters.
struct Wrapper {
    const char *exportName;
    Call call;
    json args;
};

// Covers the wrappers whose export replies with text; the two that return an int are tested
// separately. Booleans are expected as 1 or 0, and installing autostart passes an empty string
// although its wrapper takes no argument. Calls without arguments need json::array(), because
// empty braces would make a JSON null. A new text wrapper belongs in this list.
const QList<Wrapper> &textWrappers()
{
    static const QList<Wrapper> list = {
        {"NavethStartTunnel",
         [] { NavethFFI::startTunnel("{\"server\":\"h:1\"}"); },
         {"{\"server\":\"h:1\"}"}},
        {"NavethStartDesktopVPN", [] { NavethFFI::startDesktopVPN("{}"); }, {"{}"}},
        {"NavethStopTunnel", [] { NavethFFI::stopTunnel(); }, json::array()},
        {"NavethGetStats", [] { NavethFFI::getStats(); }, json::array()},
        {"NavethGetConnectionState", [] { NavethFFI::getConnectionState(); }, json::array()},
        {"NavethGetListenAddr", [] { NavethFFI::getListenAddr(); }, json::array()},
        {"NavethSetKillSwitch", [] { NavethFFI::setKillSwitch(true); }, {1}},
        {"NavethSetDNSUpstream", [] { NavethFFI::setDnsUpstream("9.9.9.9:53"); }, {"9.9.9.9:53"}},
        {"NavethUpdateSplitTunnel",
         [] { NavethFFI::updateSplitTunnel("[\"10.0.0.0/8\"]", "[]"); },
         {"[\"10.0.0.0/8\"]", "[]"}},
        {"NavethTestConnection",
         [] { NavethFFI::testConnection("h:443", "sni", "chrome"); },
         {"h:443", "sni", "chrome"}},
        {"NavethTestConnectionFull",
         [] { NavethFFI::testConnectionFull("h:443", "sni", "chrome", "obfs", "key"); },
         {"h:443", "sni", "chrome", "obfs", "key"}},
        {"NavethGetPolicyStatus", [] { NavethFFI::getPolicyStatus(); }, json::array()},
        {"NavethSetPolicyCategoryEnabled",
         [] { NavethFFI::setPolicyCategoryEnabled("ads", false); },
         {"ads", 0}},
        {"NavethSetUserPolicyOverlay", [] { NavethFFI::setUserPolicyOverlay(true, "[]"); }, {1, "[]"}},
        {"NavethInstallAutostart", [] { NavethFFI::installAutostart(); }, {""}},
        {"NavethUninstallAutostart", [] { NavethFFI::uninstallAutostart(); }, json::array()},
        {"NavethRecoverNetworking", [] { NavethFFI::recoverNetworking(); }, json::array()},
    };
    return list;
}

} // namespace

void TestNavethFfi::everyWrapperHandsEveryReplyBack_data()
{
    QTest::addColumn<QString>("exportName");
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("args");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("fails");

    // A null script keeps the core's own answer. An empty reply is valid text; only undecodable
    // bytes and a null pointer count as failures.
    const QList<std::pair<const char *, json>> replies = {
        {"own answer", json(nullptr)},
        {"empty reply", {{"reply", ""}}},
        {"invalid UTF-8", {{"reply_hex", "ff41"}}},
        {"null reply", {{"null", true}}},
    };
    // Each wrapper meets each of the four replies, so one new entry in the list adds four rows.
    for (const Wrapper &w : textWrappers()) {
        for (const auto &[label, script] : replies) {
            // contains() returns false for a JSON null, so the row with the core's own answer is
            // correctly expected to succeed.
            const bool fails = script.contains("reply_hex") || script.contains("null");
            QTest::addRow("%s, %s", w.exportName, label)
                << QString(w.exportName) << w.call << QByteArray::fromStdString(w.args.dump())
                << QByteArray::fromStdString(script.dump()) << fails;
        }
    }
}

void TestNavethFfi::everyWrapperHandsEveryReplyBack()
{
    QFETCH(QString, exportName);
    QFETCH(Call, call);
    QFETCH(QByteArray, args);
    QFETCH(QByteArray, script);
    QFETCH(bool, fails);

    core->script(exportName.toUtf8().constData(), json::parse(script.toStdString()));
    // The result is ignored, as this test is about the exception and the release of the reply.
    if (fails)
        QVERIFY_THROWS_EXCEPTION(CoreCallError, call());
    else
        call();

    const json state = core->inspect();
    // Checked after failures too: a wrapper that throws before releasing the reply would leave one
    // here. The second counter covers releases that went wrong, which the first would not show.
    QCOMPARE(state.at("unfreed").get<int>(), 0);
    QCOMPARE(state.at("bad_frees").get<int>(), 0);
    QCOMPARE(state.at("calls").size(), 1u);
    QCOMPARE(state["calls"][0].at("export").get<std::string>(), exportName.toStdString());
    // Both sides are compact JSON, so a number passed as text, or arguments in the wrong order,
    // would differ.
    QCOMPARE(jsonText(state["calls"][0].at("args")), QString::fromUtf8(args));
}

void TestNavethFfi::intResultsAreTruthValues_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("truth");
    QTest::newRow("zero") << 0 << false;
    QTest::newRow("one") << 1 << true;
    // Anything but zero is true, so a comparison with 1 would fail here.
    QTest::newRow("minus one") << -1 << true;
    // The low byte of this value is zero, so narrowing the int to eight bits before the test would
    // turn true into false.
    QTest::newRow("large") << 0x40000000 << true;
}

void TestNavethFfi::intResultsAreTruthValues()
{
    QFETCH(int, result);
    QFETCH(bool, truth);
    core->control({{"exports",
                    {{"NavethIsRunning", {{"result", result}}},
                     {"NavethIsAutostartInstalled", {{"result", result}}}}}});
    QCOMPARE(NavethFFI::isRunning(), truth);
    QCOMPARE(NavethFFI::isAutostartInstalled(), truth);
    QCOMPARE(core->inspect().at("unfreed").get<int>(), 0);
}

void TestNavethFfi::textArgumentsReachTheCoreByteExact_data()
{
    QTest::addColumn<QString>("text");
    // The expected UTF-8 bytes in lower-case hex; ü, for example, is c3bc.
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii") << "1.1.1.1:53" << QByteArray("312e312e312e313a3533");
    QTest::newRow("latin and cjk") << QString::fromUtf8("Zürich 東京")
                                   << QByteArray("5ac3bc7269636820e69db1e4baac");
    // QString stores this character as two surrogates. They must be joined into one four-byte
    // sequence, not encoded separately as three bytes each.
    QTest::newRow("outside the BMP") << QString::fromUtf8("\xF0\x9F\x94\x92") << QByteArray("f09f9492");
}

void TestNavethFfi::textArgumentsReachTheCoreByteExact()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, hex);
    NavethFFI::setDnsUpstream(text);
    // The text goes into the first, third and fifth parameters, so the loop below checks positions
    // 0, 2 and 4; the fixed texts between them show that neighbours are not mixed up.
    NavethFFI::testConnectionFull(text, "sni", text, "obfs", text);
    const json calls = core->calls();
    QCOMPARE(calls.size(), 2u);
    QCOMPARE(calls[0]["hex"][0].get<std::string>(), hex.toStdString());
    for (int i : {0, 2, 4})
        QCOMPARE(calls[1]["hex"][i].get<std::string>(), hex.toStdString());
}

void TestNavethFfi::textWithNulIsRefused()
{
    // A C string ends at the first NUL, so the core would receive just "a". The wrapper has to
    // refuse such text, not shorten it.
    const QString withNul = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    QVERIFY_THROWS_EXCEPTION(CoreCallError, NavethFFI::setDnsUpstream(withNul));
    // The first argument is fine, so each argument must be checked, not just the first.
    QVERIFY_THROWS_EXCEPTION(CoreCallError, NavethFFI::updateSplitTunnel("[]", withNul));
    // The refusal comes before the core is entered, so no call is recorded.
    QVERIFY(core->calls().empty());
}

void TestNavethFfi::repliesAreDecodedStrictly_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray("") << true << QString();
    QTest::newRow("two-byte sequence") << QByteArray("c3bc") << true << QString::fromUtf8("ü");
    // Qt's own UTF-8 conversion drops a leading mark by default, so the decoder must be told to
    // keep it.
    QTest::newRow("leading byte-order mark is kept")
        << QByteArray("efbbbf41") << true << (QChar(0xFEFF) + QStringLiteral("A"));
    // The reply is a C string: of the bytes 41 00 42 only the first is text.
    QTest::newRow("stops at the first NUL") << QByteArray("410042") << true << QString("A");
    QTest::newRow("stray continuation byte") << QByteArray("80") << false << QString();
    // The valid A in front is not returned on its own; a broken tail refuses the whole reply.
    QTest::newRow("truncated sequence") << QByteArray("41c3") << false << QString();
    // These two bytes would spell a slash, which UTF-8 allows only as the single byte 2f.
    QTest::newRow("overlong encoding") << QByteArray("c0af") << false << QString();
    // These bytes would give U+D800, a surrogate, which is not a character of its own.
    QTest::newRow("encoded surrogate") << QByteArray("eda080") << false << QString();
    // This would be U+110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("f4908080") << false << QString();
}

void TestNavethFfi::repliesAreDecodedStrictly()
{
    QFETCH(QByteArray, hex);
    QFETCH(bool, valid);
    core->script("NavethGetConnectionState", {{"reply_hex", hex.toStdString()}});
    if (valid) {
        QFETCH(QString, text);
        QCOMPARE(NavethFFI::getConnectionState(), text);
    } else {
        QVERIFY_THROWS_EXCEPTION(CoreCallError, NavethFFI::getConnectionState());
    }
    // The bytes must be released whether or not they could be decoded.
    QCOMPARE(core->inspect().at("unfreed").get<int>(), 0);
}

void TestNavethFfi::callRecordKeepsTheNewest()
{
    // A long run polls the statistics every second: the stand-in keeps only the newest calls.
    core->control({{"call_limit", 3}});
    for (int i = 0; i < 5; ++i)
        NavethFFI::getStats();
    // A different export marks the newest entry. Six calls were made and the limit is three, so
    // two statistics calls and this one remain, oldest first.
    NavethFFI::getConnectionState();
    const json calls = core->calls();
    QCOMPARE(calls.size(), 3u);
    QCOMPARE(calls[2].at("export").get<std::string>(), std::string("NavethGetConnectionState"));
    QCOMPARE(calls[0].at("export").get<std::string>(), std::string("NavethGetStats"));
}

QTEST_GUILESS_MAIN(TestNavethFfi)
#include "test_naveth_ffi.moc"
