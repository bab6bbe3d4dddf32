#include "services/tunnel/dns_upstream.h"
#include "services/tunnel/tunnel_config.h"

#include <build_config.h>

#include <QTest>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

QStringList keysOf(const ordered_json &j)
{
    QStringList keys;
    for (const auto &[key, value] : j.items())
        keys.append(QString::fromStdString(key));
    return keys;
}

const QStringList alwaysWritten = {"server",
                                   "transport",
                                   "sni",
                                   "fingerprint",
                                   "user_id",
                                   "psk",
                                   "listen",
                                   "rotation_threshold_kb",
                                   "traffic_profile",
                                   "dns_upstream",
                                   "disable_ipv6",
                                   "system_kill_switch",
                                   "dns_listen",
                                   "split_tunnel_mode",
                                   "split_tunnel_cidrs",
                                   "split_tunnel_domains"};

// A configuration in which every field differs from its default.
TunnelConfig fullConfig()
{
    TunnelConfig c;
    c.server = "de1.example:8443";
    c.transport = "obfs";
    c.sni = "cdn.example";
    c.fingerprint = "firefox";
    c.userId = "u-1";
    c.psk = "k-1";
    c.listen = "127.0.0.1:20800";
    c.rotationThresholdKb = 5'000'000'000;
    c.trafficProfile = "streaming";
    c.dnsUpstream = "9.9.9.9:53";
    c.disableIPv6 = false;
    c.systemKillSwitch = true;
    c.dnsListen = "127.0.0.1:5353";
    c.splitTunnelMode = "include";
    c.splitTunnelCidrs = {"10.0.0.0/8", "fd00::/8"};
    c.splitTunnelDomains = {"bank.example"};
    c.strategies = {ordered_json::parse(R"({"z":1,"a":{"nested":[true,null]},"m":"x"})"),
                    ordered_json::object()};
    c.killSwitch = true;
    c.tlsFingerprintOverride = "safari";
    c.discoverUrl = "https://nodes.example/v1/nodes";
    return c;
}

} // namespace

class TestTunnelConfig : public QObject {
    Q_OBJECT
private slots:
    void init() { currentAccessToken.clear(); }
    void cleanup() { currentAccessToken.clear(); }

    void emptyMapGivesTheDefaults();
    void kindsAreStrict_data();
    void kindsAreStrict();
    void keyOrderAndCount_data();
    void keyOrderAndCount();
    void roundTripKeepsEveryField();
    void storedListIsTheDumpOfTheMaps();
    void storedListAgainstAnEarlierText_data();
    void storedListAgainstAnEarlierText();
    void builtInAddressesAreNeverRead();
    void startDocumentCarriesTokenLastOnlyWhenSignedIn();
    void copyWithLaysSettingsOver();
    void dnsUpstreamFromText_data();
    void dnsUpstreamFromText();
};

void TestTunnelConfig::emptyMapGivesTheDefaults()
{
    const TunnelConfig c = TunnelConfig::fromMap(json::object());
    QCOMPARE(c.server, "");
    QCOMPARE(c.transport, "tls");
    QCOMPARE(c.sni, build::defaultSni);
    QCOMPARE(c.fingerprint, "chrome");
    QCOMPARE(c.userId, "");
    QCOMPARE(c.psk, "");
    QCOMPARE(c.listen, "127.0.0.1:10800");
    QCOMPARE(c.rotationThresholdKb, 64);
    QCOMPARE(c.trafficProfile, "browsing");
    QCOMPARE(c.dnsUpstream, "1.1.1.1:53");
    QCOMPARE(c.disableIPv6, true);
    QCOMPARE(c.killSwitch, false);
    QCOMPARE(c.systemKillSwitch, false);
    QCOMPARE(c.dnsListen, "127.0.0.1:53");
    QCOMPARE(c.splitTunnelMode, "exclude");
    QVERIFY(c.splitTunnelCidrs.isEmpty() && c.splitTunnelDomains.isEmpty() && c.strategies.isEmpty());
    QCOMPARE(c.tlsFingerprintOverride, "");
    QCOMPARE(c.discoverUrl, build::discoverUrl);
    QVERIFY(QString(build::discoverUrl).endsWith("/v1/nodes"));
    QCOMPARE(c, TunnelConfig());
}

void TestTunnelConfig::kindsAreStrict_data()
{
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<bool>("readable");

    QTest::newRow("null threshold takes the default")
        << QByteArray(R"({"rotation_threshold_kb":null})") << true;
    QTest::newRow("null flag takes the default") << QByteArray(R"({"disable_ipv6":null})") << true;
    QTest::newRow("null lists take the default")
        << QByteArray(R"({"split_tunnel_cidrs":null,"strategies":null,"server":null})") << true;
    QTest::newRow("number for a text") << QByteArray(R"({"server":443})") << false;
    QTest::newRow("text for a flag") << QByteArray(R"({"kill_switch":"true"})") << false;
    QTest::newRow("number for a flag") << QByteArray(R"({"disable_ipv6":1})") << false;
    QTest::newRow("text for the threshold") << QByteArray(R"({"rotation_threshold_kb":"64"})") << false;
    QTest::newRow("fraction for the threshold") << QByteArray(R"({"rotation_threshold_kb":64.0})") << false;
    QTest::newRow("threshold beyond 64 bits")
        << QByteArray(R"({"rotation_threshold_kb":9223372036854775808})") << false;
    QTest::newRow("text for a list") << QByteArray(R"({"split_tunnel_domains":"a.example"})") << false;
    QTest::newRow("number in a text list")
        << QByteArray(R"({"split_tunnel_cidrs":["10.0.0.0/8",7]})") << false;
    QTest::newRow("strategy that is not a map") << QByteArray(R"({"strategies":[{},"fast"]})") << false;
    QTest::newRow("strategies not a list") << QByteArray(R"({"strategies":{}})") << false;
    QTest::newRow("not a map") << QByteArray("[]") << false;
    QTest::newRow("unknown keys are ignored")
        << QByteArray(R"({"future":{"x":1},"skew_check_url":5})") << true;
}

void TestTunnelConfig::kindsAreStrict()
{
    QFETCH(QByteArray, map);
    QFETCH(bool, readable);
    const json j = json::parse(map.toStdString());
    if (!readable) {
        QVERIFY_THROWS_EXCEPTION(json::type_error, TunnelConfig::fromMap(j));
        QVERIFY_THROWS_EXCEPTION(json::type_error, TunnelConfig::fromMap(ordered_json(j)));
        return;
    }
    QCOMPARE(TunnelConfig::fromMap(j), TunnelConfig());
}

void TestTunnelConfig::keyOrderAndCount_data()
{
    QTest::addColumn<bool>("strategies");
    QTest::addColumn<bool>("override");
    QTest::addColumn<bool>("discover");
    QTest::newRow("none of the optional keys") << false << false << false;
    QTest::newRow("strategies only") << true << false << false;
    QTest::newRow("override only") << false << true << false;
    QTest::newRow("all optional keys") << true << true << true;
}

void TestTunnelConfig::keyOrderAndCount()
{
    QFETCH(bool, strategies);
    QFETCH(bool, override);
    QFETCH(bool, discover);
    TunnelConfig c;
    if (strategies) c.strategies = {ordered_json::object()};
    if (override) c.tlsFingerprintOverride = "edge";
    c.discoverUrl = discover ? "https://d.example/v1/nodes" : "";

    QStringList expected = alwaysWritten;
    if (strategies) expected << "strategies";
    expected << "kill_switch";
    if (override) expected << "tls_fingerprint_override";
    expected << "skew_check_url";
    if (discover) expected << "discover_url";

    const ordered_json map = c.toMap();
    QCOMPARE(keysOf(map), expected);
    QCOMPARE(expected.size(), 18 + int(strategies) + int(override) + int(discover));

    const ordered_json document = ordered_json::parse(c.toJson().toStdString());
    QCOMPARE(keysOf(document), (expected + QStringList{"policy_base_url", "policy_public_key"}));
}

void TestTunnelConfig::roundTripKeepsEveryField()
{
    for (const TunnelConfig &c : {TunnelConfig(), fullConfig()}) {
        QCOMPARE(TunnelConfig::fromMap(c.toMap()), c);
        // Through stored text too, as the configuration list keeps it.
        QCOMPARE(TunnelConfig::fromMap(ordered_json::parse(c.toMap().dump())), c);
    }
    // A stored empty discovery address reads as empty, is written without its key and so reads back as
    // the built-in one, as the fuzz target checks.
    ordered_json stored = fullConfig().toMap();
    stored["discover_url"] = "";
    const TunnelConfig empty = TunnelConfig::fromMap(stored);
    QCOMPARE(empty.discoverUrl, QString());
    QVERIFY(!empty.toMap().contains("discover_url"));
    TunnelConfig expected = fullConfig();
    expected.discoverUrl = build::discoverUrl;
    QCOMPARE(TunnelConfig::fromMap(empty.toMap()), expected);
    QCOMPARE(TunnelConfig::fromMap(ordered_json::parse(empty.toMap().dump())), expected);

    // A strategy's own key order reaches the core unchanged.
    const ordered_json document = ordered_json::parse(fullConfig().toJson().toStdString());
    QCOMPARE(QString::fromStdString(document.at("strategies").dump()),
             R"([{"z":1,"a":{"nested":[true,null]},"m":"x"},{}])");
    QCOMPARE(QString::fromStdString(document.at("rotation_threshold_kb").dump()), "5000000000");
}

void TestTunnelConfig::storedListIsTheDumpOfTheMaps()
{
    // Texts that need every escape the dump writes, and some that need none.
    TunnelConfig awkward = fullConfig();
    awkward.server = QString::fromUtf8("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f:1");
    awkward.sni = QString::fromUtf8("ünï.例え.test 😀");
    awkward.psk = QString();
    awkward.splitTunnelDomains = {QString::fromUtf8("a\"b"), QString(), QString::fromUtf8("\u00e9")};
    awkward.strategies = {ordered_json::parse(R"({"k":"v\"\n","n":1.5,"i":-3})"),
                          ordered_json::parse(R"({"\u00fc":"\u00e9\ud83d\ude00","c":"\u0001\u007f\\","e":[],"o":{},)"
                                              R"("u":18446744073709551615,"min":-9223372036854775808,"f":[-0.0,1e300]})")};
    TunnelConfig plain;
    plain.discoverUrl.clear();
    const QList<QList<TunnelConfig>> lists = {{}, {TunnelConfig()}, {fullConfig(), awkward, plain}};
    for (const QList<TunnelConfig> &configs : lists) {
        ordered_json expected = ordered_json::array();
        for (const TunnelConfig &c : configs)
            expected.push_back(c.toMap());
        QCOMPARE(TunnelConfig::storedList(configs), QString::fromStdString(expected.dump()));
    }
}

void TestTunnelConfig::storedListAgainstAnEarlierText_data()
{
    // Names of configurations: "full", "plain", and "other" (plain with another server); "-" alone
    // stands for no earlier text at all. `tail` is added to the earlier text.
    QTest::addColumn<QStringList>("now");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<bool>("same");

    const QStringList three = {"full", "plain", "other"};
    QTest::newRow("unchanged") << three << three << "" << true;
    QTest::newRow("unchanged and empty") << QStringList{} << QStringList{} << "" << true;
    QTest::newRow("no earlier text") << three << QStringList{"-"} << "" << false;
    QTest::newRow("one in the middle changed") << three << QStringList{"full", "other", "other"} << "" << false;
    QTest::newRow("one more") << three << QStringList{"full", "plain"} << "" << false;
    QTest::newRow("one fewer") << QStringList{"full", "plain"} << three << "" << false;
    QTest::newRow("emptied") << QStringList{} << three << "" << false;
    QTest::newRow("the earlier text runs on") << three << three << "x" << false;
}

void TestTunnelConfig::storedListAgainstAnEarlierText()
{
    QFETCH(QStringList, now);
    QFETCH(QStringList, before);
    QFETCH(QString, tail);
    QFETCH(bool, same);
    const auto listOf = [](const QStringList &names) {
        QList<TunnelConfig> configs;
        for (const QString &name : names) {
            TunnelConfig c = name == "full" ? fullConfig() : TunnelConfig();
            if (name == "other") c.server = "other.example:443";
            configs << c;
        }
        return configs;
    };
    const QString previous =
        before == QStringList{"-"} ? QString() : TunnelConfig::storedList(listOf(before)) + tail;

    const QList<TunnelConfig> configs = listOf(now);
    const QString text = TunnelConfig::storedList(configs, previous);
    ordered_json expected = ordered_json::array();
    for (const TunnelConfig &c : configs)
        expected.push_back(c.toMap());
    QCOMPARE(text, QString::fromStdString(expected.dump()));
    // An unchanged text is the earlier one itself, not a new copy of it.
    QCOMPARE(text.constData() == previous.constData(), same);
}

void TestTunnelConfig::builtInAddressesAreNeverRead()
{
    ordered_json stored = fullConfig().toMap();
    stored["skew_check_url"] = "https://attacker.example";
    stored["policy_base_url"] = "https://attacker.example";
    const TunnelConfig c = TunnelConfig::fromMap(stored);
    QCOMPARE(c, fullConfig());
    QCOMPARE(c.toMap().at("skew_check_url").get<std::string>(), build::apiBase);

    const ordered_json document = ordered_json::parse(c.toJson().toStdString());
    QCOMPARE(document.at("skew_check_url").get<std::string>(), build::apiBase);
    QCOMPARE(document.at("policy_base_url").get<std::string>(), build::apiBase);
    QCOMPARE(document.at("policy_public_key").get<std::string>(), build::policyPublicKey);
    QCOMPARE(QString(build::policyPublicKey).size(), 43);
}

void TestTunnelConfig::startDocumentCarriesTokenLastOnlyWhenSignedIn()
{
    const TunnelConfig c = fullConfig();
    QVERIFY(!ordered_json::parse(c.toJson().toStdString()).contains("policy_access_token"));

    currentAccessToken = QString::fromUtf8("tøken");
    const QString text = c.toJson();
    const ordered_json document = ordered_json::parse(text.toStdString());
    const QStringList keys = keysOf(document);
    QCOMPARE(keys.size(), 21 + 3);
    QCOMPARE(keys.last(), "policy_access_token");
    QCOMPARE(QString::fromStdString(document.at("policy_access_token").get<std::string>()),
             currentAccessToken);
    // Compact: no blank between tokens.
    QVERIFY(text.startsWith(R"({"server":"de1.example:8443","transport":"obfs",)"));
    // The stored form never carries the token.
    QVERIFY(!c.toMap().contains("policy_access_token"));
}

void TestTunnelConfig::copyWithLaysSettingsOver()
{
    const TunnelConfig source = fullConfig();
    const TunnelConfig kept = source.copyWith({.disableIPv6 = true,
                                               .dnsUpstream = "8.8.8.8:53",
                                               .killSwitch = false,
                                               .systemKillSwitch = false,
                                               .tlsFingerprintOverride = ""});
    TunnelConfig expected = source;
    expected.disableIPv6 = true;
    expected.dnsUpstream = "8.8.8.8:53";
    expected.killSwitch = false;
    expected.systemKillSwitch = false;
    expected.tlsFingerprintOverride = "";
    QCOMPARE(kept, expected);

    const TunnelConfig replaced = source.copyWith({.disableIPv6 = false,
                                                   .dnsUpstream = source.dnsUpstream,
                                                   .killSwitch = true,
                                                   .systemKillSwitch = true,
                                                   .tlsFingerprintOverride = "safari",
                                                   .splitTunnelMode = "exclude",
                                                   .splitTunnelCidrs = QStringList(),
                                                   .splitTunnelDomains = QStringList()});
    QCOMPARE(replaced.splitTunnelMode, "exclude");
    QVERIFY(replaced.splitTunnelCidrs.isEmpty() && replaced.splitTunnelDomains.isEmpty());
    QCOMPARE(replaced.strategies, source.strategies);
    QCOMPARE(replaced.psk, source.psk);
    QCOMPARE(source, fullConfig()); // the source is untouched
}

void TestTunnelConfig::dnsUpstreamFromText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("upstream"); // "" for a text the core would refuse
    QTest::newRow("ipv4") << "10.0.0.1" << "10.0.0.1:53";
    QTest::newRow("ipv4 with port") << "10.0.0.1:5353" << "10.0.0.1:5353";
    QTest::newRow("preset") << "1.1.1.1:53" << "1.1.1.1:53";
    QTest::newRow("blanks around") << "  9.9.9.9 \t" << "9.9.9.9:53";
    QTest::newRow("port with leading zero") << "9.9.9.9:053" << "9.9.9.9:53";
    QTest::newRow("zeros") << "0.0.0.0:1" << "0.0.0.0:1";
    QTest::newRow("highest port") << "9.9.9.9:65535" << "9.9.9.9:65535";
    QTest::newRow("bare ipv6") << "fd00::1" << "[fd00::1]:53";
    QTest::newRow("bare ipv6 ending in 53") << "fd00::53" << "[fd00::53]:53";
    QTest::newRow("short ipv6") << "::53" << "[::53]:53";
    QTest::newRow("unspecified ipv6") << "::" << "[::]:53";
    QTest::newRow("bracketed ipv6") << "[fd00::1]" << "[fd00::1]:53";
    QTest::newRow("bracketed ipv6 with port") << "[2620:fe::fe]:5353" << "[2620:fe::fe]:5353";
    QTest::newRow("full ipv6") << "2001:db8:0:0:0:0:0:1" << "[2001:db8:0:0:0:0:0:1]:53";
    QTest::newRow("ipv6 with ipv4 tail") << "::ffff:192.0.2.1" << "[::ffff:192.0.2.1]:53";
    QTest::newRow("upper-case ipv6") << "FD00::A" << "[FD00::A]:53";
    QTest::newRow("blank") << "   " << "";
    QTest::newRow("host name") << "dns.example" << "";
    QTest::newRow("host name with port") << "dns.example:53" << "";
    QTest::newRow("garbage") << "not a server" << "";
    QTest::newRow("three parts") << "10.0.1" << "";
    QTest::newRow("five parts") << "1.2.3.4.5" << "";
    QTest::newRow("part over 255") << "256.1.1.1" << "";
    QTest::newRow("leading zero") << "010.0.0.1" << "";
    QTest::newRow("port 0") << "9.9.9.9:0" << "";
    QTest::newRow("port over 65535") << "9.9.9.9:65536" << "";
    QTest::newRow("empty port") << "9.9.9.9:" << "";
    QTest::newRow("port with letters") << "9.9.9.9:5x" << "";
    QTest::newRow("blank inside") << "9.9.9.9 :53" << "";
    QTest::newRow("full-width digits") << QString::fromUtf8("９.９.９.９") << "";
    QTest::newRow("two gaps") << "fd00::1::2" << "";
    QTest::newRow("nine groups") << "1:2:3:4:5:6:7:8:9" << "";
    QTest::newRow("seven groups, no gap") << "1:2:3:4:5:6:7" << "";
    QTest::newRow("group of five digits") << "fd000::1" << "";
    QTest::newRow("zone") << "fe80::1%eth0" << "";
    QTest::newRow("empty brackets") << "[]:53" << "";
    QTest::newRow("ipv4 in brackets") << "[9.9.9.9]:53" << "";
    QTest::newRow("garbage in brackets") << "[garbage]:53" << "";
    QTest::newRow("unclosed bracket") << "[fd00::1:53" << "";
    QTest::newRow("text after brackets") << "[fd00::1]53" << "";
}

void TestTunnelConfig::dnsUpstreamFromText()
{
    QFETCH(QString, typed);
    QFETCH(QString, upstream);
    const std::optional<QString> got = ::dnsUpstreamFromText(typed);
    QCOMPARE(got.value_or(QString()), upstream);
    // What it gives is in the core's form, and a text already in that form is kept as it is.
    if (got) QVERIFY(isDnsUpstream(*got));
    QCOMPARE(isDnsUpstream(typed), got == typed);
}

QTEST_GUILESS_MAIN(TestTunnelConfig)
#include "test_tunnel_config.moc"
