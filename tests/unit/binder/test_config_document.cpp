// Reading the account's configuration document: managed records and the binder tag.
#include "services/account/config_binder.h"

#include <build_config.h>

#include <QTest>

using nlohmann::json;

namespace {

// An account's configuration document is parsed here and handed to two functions of
// AccountConfigBinder. toTunnelConfigs joins the credentials of the tunnel with each usable node
// and its strategies into records, which describe() flattens to text for comparison. tagFor
// condenses the issue time, the expiry time and the sorted hosts into one string. Both reject a
// document with values of the wrong kind by raising ConfigDocumentError, while absent or null
// values mostly lead to defaults or to no record.
json parse(const QString &text)
{
    return json::parse(text.toStdString());
}

// One record as "server|sni|strategies", the default TLS server name written as "<default>".
QString describe(const TunnelConfig &c)
{
    // The default name comes from the build configuration, so a placeholder keeps the expected
    // rows independent of it. An empty name is left empty and shows as two bars in a row.
    QString sni = c.sni == QString::fromUtf8(build::defaultSni) ? QStringLiteral("<default>") : c.sni;
    nlohmann::ordered_json strategies = nlohmann::ordered_json::array();
    for (const auto &s : c.strategies)
        strategies.push_back(s);
    return c.server + QLatin1Char('|') + sni + QLatin1Char('|') + QString::fromStdString(strategies.dump());
}

// This is a fragment without outer braces, meant to be spliced into a larger object.
const char *const credentials = R"("tunnel": {"user_id": "u1", "psk": "k1"})";

// The extra text lands directly after the nodes, so it has to bring its own leading comma. The
// arguments are filled in by one arg() call, so a percent sign within them is not taken for a
// placeholder.
QString withNodes(const char *nodes, const char *extra = "")
{
    return QStringLiteral("{%1, \"nodes\": %2%3}").arg(QLatin1String(credentials), QLatin1String(nodes),
                                                       QLatin1String(extra));
}

} // namespace

class TestConfigDocument : public QObject {
    Q_OBJECT

private slots:
    void mapping_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QStringList>("records");

        const auto none = QStringList();
        // Without complete credentials no node gives a record, however good its host is.
        QTest::newRow("no tunnel") << R"({"nodes": [{"host": "h:443"}]})" << none;
        QTest::newRow("tunnel null") << R"({"tunnel": null, "nodes": [{"host": "h:443"}]})" << none;
        QTest::newRow("no psk") << R"({"tunnel": {"user_id": "u"}, "nodes": [{"host": "h:443"}]})" << none;
        QTest::newRow("user id null") << R"({"tunnel": {"user_id": null, "psk": "k"}, "nodes": [{"host": "h:443"}]})"
                                      << none;
        // Credentials are judged by presence, not by content: empty texts still give a record,
        // while an absent or null one gives none.
        QTest::newRow("empty credentials are used")
            << R"({"tunnel": {"user_id": "", "psk": ""}, "nodes": [{"host": "h:443"}]})"
            << QStringList{"h:443|<default>|[]"};
        QTest::newRow("no nodes") << QStringLiteral("{%1}").arg(QLatin1String(credentials)) << none;

        QTest::newRow("host before address and listen_addr")
            << withNodes(R"([{"host": "a:1", "address": "b:2", "listen_addr": "c:3"}])")
            << QStringList{"a:1|<default>|[]"};
        // Null is treated like an absent key, so the search moves on from host to address.
        QTest::newRow("address when host absent or null")
            << withNodes(R"([{"address": "b:2", "listen_addr": "c:3"}, {"host": null, "address": "d:4"}])")
            << QStringList{"b:2|<default>|[]", "d:4|<default>|[]"};
        QTest::newRow("only listen_addr") << withNodes(R"([{"listen_addr": "c:3"}])")
                                          << QStringList{"c:3|<default>|[]"};
        // An empty text ends the search, unlike null. The first node is dropped although it has an
        // address, and the second is still read.
        QTest::newRow("empty host does not fall back")
            << withNodes(R"([{"host": "", "address": "b:2"}, {"host": "e:5"}])") << QStringList{"e:5|<default>|[]"};
        QTest::newRow("empty address does not fall back")
            << withNodes(R"([{"address": "", "listen_addr": "c:3"}])") << none;
        // The hostname is no address to connect to; it only supplies the TLS server name.
        QTest::newRow("none of the three") << withNodes(R"([{"hostname": "x.test", "id": "n1"}])") << none;

        QTest::newRow("empty hostname stays empty, absent takes the default")
            << withNodes(R"([{"host": "a:1", "hostname": ""}, {"host": "b:2"}, {"host": "c:3", "hostname": "c.test"}])")
            << QStringList{"a:1||[]", "b:2|<default>|[]", "c:3|c.test|[]"};

        // Node n2 collects k 1 and 5, and n1 collects k 2. The 7 is skipped for being no object,
        // and entries whose node_id is absent, empty or null belong to nobody, not even to the
        // node without an id. Keys come out sorted because json stores them that way.
        QTest::newRow("strategies grouped by node, in document order")
            << withNodes(R"([{"host": "a:1", "id": "n1"}, {"host": "b:2", "id": "n2"}, {"host": "c:3"}])",
                         R"(, "strategies": [{"node_id": "n2", "k": 1}, 7, {"node_id": "n1", "k": 2},
                                              {"k": 3}, {"node_id": "", "k": 4}, {"node_id": null},
                                              {"node_id": "n2", "k": 5}])")
            << QStringList{R"(a:1|<default>|[{"k":2,"node_id":"n1"}])",
                           R"(b:2|<default>|[{"k":1,"node_id":"n2"},{"k":5,"node_id":"n2"}])", "c:3|<default>|[]"};
        QTest::newRow("strategies of an unknown node go nowhere")
            << withNodes(R"([{"host": "a:1", "id": "n1"}])", R"(, "strategies": [{"node_id": "n9"}])")
            << QStringList{"a:1|<default>|[]"};
        // Records are not merged by server, so the server alone does not identify a record.
        QTest::newRow("one server twice gives two records")
            << withNodes(R"([{"host": "a:1", "hostname": "x"}, {"host": "a:1", "hostname": "y"}])")
            << QStringList{"a:1|x|[]", "a:1|y|[]"};
    }
    void mapping()
    {
        QFETCH(QString, document);
        QFETCH(QStringList, records);
        QStringList got;
        for (const auto &c : AccountConfigBinder::toTunnelConfigs(parse(document)))
            got << describe(c);
        QCOMPARE(got, records);
    }

    void recordStartingValues()
    {
        // The unknown key extra must not disturb the reading.
        const auto records = AccountConfigBinder::toTunnelConfigs(
            parse(withNodes(R"([{"host": "a.test:443", "hostname": "cdn.test", "extra": 1}])")));
        QCOMPARE(records.size(), 1);
        // Apart from the server, the TLS name and the credentials, these values do not come from
        // the document: they are what a fresh managed record starts with.
        TunnelConfig expected;
        expected.server = QStringLiteral("a.test:443");
        expected.transport = QStringLiteral("tls");
        expected.sni = QStringLiteral("cdn.test");
        expected.fingerprint = QStringLiteral("chrome");
        expected.userId = QStringLiteral("u1");
        expected.psk = QStringLiteral("k1");
        expected.listen = QStringLiteral("127.0.0.1:10800");
        expected.rotationThresholdKb = 64;
        expected.trafficProfile = QStringLiteral("browsing");
        expected.dnsUpstream = QStringLiteral("1.1.1.1:53");
        expected.disableIPv6 = true;
        expected.systemKillSwitch = false;
        expected.dnsListen = QStringLiteral("127.0.0.1:53");
        expected.splitTunnelMode = QStringLiteral("exclude");
        expected.killSwitch = false;
        expected.tlsFingerprintOverride = QString();
        expected.discoverUrl = QString::fromUtf8(build::discoverUrl);
        // The comparison below takes the address from the build configuration on both sides, so
        // its ending is checked separately.
        QVERIFY(expected.discoverUrl.endsWith(QLatin1String("/v1/nodes")));
        QCOMPARE(records.first(), expected);
    }

    void wrongKindsAreRejected_data()
    {
        QTest::addColumn<QString>("document");
        // Most of these documents have no tunnel and would give no records anyway. They must still
        // raise, so the kinds have to be checked before missing credentials end the reading.
        QTest::newRow("document not an object") << "[]";
        QTest::newRow("tunnel not an object") << R"({"tunnel": "u:k"})";
        QTest::newRow("user id a number") << R"({"tunnel": {"user_id": 7, "psk": "k"}})";
        QTest::newRow("psk a boolean") << R"({"tunnel": {"user_id": "u", "psk": true}})";
        QTest::newRow("nodes an object") << R"({"nodes": {"host": "a:1"}})";
        QTest::newRow("a node a text") << R"({"nodes": ["a:1"]})";
        // Null passes for a value inside a node, but not for the node itself.
        QTest::newRow("a node null") << R"({"nodes": [null]})";
        for (const char *key : {"host", "address", "listen_addr", "hostname", "id"})
            QTest::addRow("node %s a number", key) << QStringLiteral(R"({"nodes": [{"%1": 443}]})").arg(QLatin1String(key));
        QTest::newRow("strategies a text") << R"({"strategies": "fast"})";
        // A strategy that is no object is skipped, as the 7 in the mapping rows shows, but an
        // object with a node_id of the wrong kind is an error.
        QTest::newRow("node_id a number") << R"({"strategies": [{"node_id": 1}]})";
    }
    void wrongKindsAreRejected()
    {
        QFETCH(QString, document);
        const json doc = parse(document);
        QVERIFY_THROWS_EXCEPTION(ConfigDocumentError, AccountConfigBinder::toTunnelConfigs(doc));
        // The tag must fail on the same documents, including those whose fault lies in strategies
        // or ids, which play no part in the tag.
        QVERIFY_THROWS_EXCEPTION(ConfigDocumentError, AccountConfigBinder::tagFor(doc));
    }

    void tag_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("tag");
        QTest::newRow("hosts sorted") << R"({"issued_at": "A", "expires_at": "B",
                                             "nodes": [{"host": "h2:443"}, {"host": "h1:443"}]})"
                                      << "A|B|h1:443,h2:443";
        QTest::newRow("reordered hosts, same tag") << R"({"issued_at": "A", "expires_at": "B",
                                                         "nodes": [{"host": "h1:443"}, {"host": "h2:443"}]})"
                                                   << "A|B|h1:443,h2:443";
        // Sorting is by code unit and not by locale: B is 0x42 and a is 0x61, so the capital comes
        // first.
        QTest::newRow("code-unit order") << R"({"issued_at": "A", "expires_at": "B",
                                               "nodes": [{"host": "a:1"}, {"host": "B:1"}]})"
                                         << "A|B|B:1,a:1";
        // The node with only listen_addr still counts, as an empty text. The sorted list is empty,
        // x:4, z:2, hence the comma right after the bar.
        QTest::newRow("address stands in, listen_addr does not")
            << R"({"issued_at": "A", "expires_at": "B",
                  "nodes": [{"address": "z:2"}, {"listen_addr": "y:3"}, {"host": null, "address": "x:4"}]})"
            << "A|B|,x:4,z:2";
        // A missing time is written as the word null, and an empty host list leaves the closing
        // bar with nothing after it.
        QTest::newRow("times missing or null") << R"({"expires_at": null, "nodes": []})" << "null|null|";
        QTest::newRow("times of other kinds in their JSON form")
            << R"({"issued_at": 1700000000, "expires_at": {"d": 1}})" << R"(1700000000|{"d":1}|)";
        // New credentials or a changed hostname leave the tag as it was, so equal tags do not
        // prove equal records.
        QTest::newRow("credentials play no part")
            << R"({"issued_at": "A", "expires_at": "B", "tunnel": {"user_id": "other", "psk": "p"},
                  "nodes": [{"host": "h1:443", "hostname": "changed"}]})"
            << "A|B|h1:443";
    }
    void tag()
    {
        QFETCH(QString, document);
        QFETCH(QString, tag);
        QCOMPARE(AccountConfigBinder::tagFor(parse(document)), tag);
    }
};

QTEST_GUILESS_MAIN(TestConfigDocument)
#include "test_config_document.moc"
