// What the connection screens write for given inputs: the tables the screens' colours and texts
// follow, tested on the view-models' pure parts in English.
#include "screens/connect/connect_screen_model.h"
#include "screens/connect/connection_status_bar_model.h"
#include "screens/routes/locations_view_model.h"
#include "screens/routes/network_settings_section_model.h"
#include "screens/routes/policies_view_model.h"

#include <QTest>

namespace {

// One English instance is shared by all tests, so the expected strings below can be plain
// literals. Changing the English wording of these texts means changing the rows too.
const AppLocalizations en(l10n::Language::En);

// Fills only the country code, the city name and the log flag; everything else in the path keeps
// its default. Log keeping is off unless a caller asks for it.
AccountProvider::LocationPath path(const QString &code, const QString &city, bool logs = false)
{
    AccountProvider::LocationPath p;
    p.country.code = code;
    p.city.name = city;
    p.server.trafficLogEnabled = logs;
    return p;
}

// A data column holds a plain int, so INT_MIN stands in for "no value". -1 can't play that part,
// because it passes through as a real result, that of a failed probe.
std::optional<int> optionalMs(int ms)
{
    return ms == INT_MIN ? std::nullopt : std::optional<int>(ms);
}

// Builds a country "de" whose first city has one server for each pair, in the given order. Only
// the ids are taken; the number in each pair is dropped, and latencies reach bestLatency through
// its own second argument.
LocationCountry country(const QList<QPair<QString, int>> &serverPings)
{
    LocationCountry c;
    c.code = "de";
    LocationCity city;
    for (const auto &[id, _] : serverPings) {
        LocationServer s;
        s.id = id;
        city.servers.append(s);
    }
    // The second city has no servers, so code that walks the cities has to cope with an empty one.
    c.cities = {city, LocationCity{}};
    return c;
}

} // namespace

// Qt Test runs each private slot as a test and calls the matching _data slot first, then the test
// once for each row. Values in a row must follow the order of the addColumn calls, and QFETCH and
// QTEST must use the same column name and type. QTEST compares a result with the column it names.
class TestConnectionTexts : public QObject {
    Q_OBJECT
private slots:
    // The first four columns are inputs and the other seven are the expected card fields. The rows
    // cover both sides of the 200 ms limit and the three ways a latency can be missing: zero,
    // negative and absent.
    void trustCardRows_data()
    {
        QTest::addColumn<bool>("located");
        QTest::addColumn<bool>("logsKept");
        QTest::addColumn<int>("latency"); // INT_MIN: no probe result
        QTest::addColumn<QString>("coreTransport");
        QTest::addColumn<QString>("exit");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("ping");
        QTest::addColumn<QString>("pingTone");
        QTest::addColumn<QString>("logs");
        QTest::addColumn<QString>("logsTone");
        // 199 is the last latency shown as good. A transport reported by the core is the one named
        // in the protocol text, here "obfs", and a known country puts its code before the exit
        // address.
        QTest::newRow("located, 199 ms, core transport") << true << false << 199 << "obfs"
                                                         << "de · 203.0.113.5"
                                                         << "Berlin"
                                                         << "obfs · adaptive"
                                                         << "199 ms"
                                                         << "good"
                                                         << "no logs"
                                                         << "good";
        // With an empty core transport and a config that sets none, the protocol text reads "tls".
        // One millisecond more than the row above turns the ping tone to warning, while the logs
        // fields change only because of the flag.
        QTest::newRow("200 ms is amber, server keeps logs") << true << true << 200 << ""
                                                            << "de · 203.0.113.5"
                                                            << "Berlin"
                                                            << "tls · adaptive"
                                                            << "200 ms"
                                                            << "warning"
                                                            << "kept"
                                                            << "error";
        // Zero is not shown as a very fast ping: the card treats it like a failure, with dashes
        // and the error tone. Without a location the country prefix and its separator go, the city
        // is empty, and the logs text falls back to "no logs".
        QTest::newRow("list not loaded, 0 ms") << false << false << 0 << ""
                                               << "203.0.113.5"
                                               << ""
                                               << "tls · adaptive"
                                               << "---"
                                               << "error"
                                               << "no logs"
                                               << "good";
        QTest::newRow("failed probe") << false << false << -1 << ""
                                      << "203.0.113.5"
                                      << ""
                                      << "tls · adaptive"
                                      << "---"
                                      << "error"
                                      << "no logs"
                                      << "good";
        // An absent result means the answer is still open, so it gets an ellipsis in a muted tone
        // and not the dashes of a failed probe.
        QTest::newRow("no probe yet") << false << false << INT_MIN << ""
                                      << "203.0.113.5"
                                      << ""
                                      << "tls · adaptive"
                                      << "…"
                                      << "muted"
                                      << "no logs"
                                      << "good";
    }
    void trustCardRows()
    {
        QFETCH(bool, located);
        QFETCH(bool, logsKept);
        QFETCH(int, latency);
        QFETCH(QString, coreTransport);
        TunnelConfig config;
        // The port is there on purpose: the expected exit texts hold the address alone, so the
        // card has to strip ":443".
        config.server = "203.0.113.5:443";
        // When the row is not located, the path is never built and logsKept has no effect.
        const auto location = located ? std::optional(path("de", "Berlin", logsKept)) : std::nullopt;
        const TrustCard card = TrustCard::make(config, location, optionalMs(latency), coreTransport, en);
        QTEST(card.exit, "exit");
        QTEST(card.city, "city");
        QTEST(card.protocol, "protocol");
        QTEST(card.ping, "ping");
        QTEST(card.pingTone, "pingTone");
        QTEST(card.logs, "logs");
        QTEST(card.logsTone, "logsTone");
    }

    // Each number is used twice, once as seconds for the uptime and once as a byte count, so one
    // row checks two unrelated formatters.
    void uptimeAndBytes_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("uptime");
        QTest::addColumn<QString>("bytes");
        QTest::newRow("0") << qint64(0) << "00:00:00"
                           << "0 B";
        // 1023 is the last value written in whole bytes. As time it is 17 minutes (1020 s) and 3
        // seconds.
        QTest::newRow("1023") << qint64(1023) << "00:17:03"
                              << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "00:17:04"
                              << "1.0 KB";
        // 1536 / 1024 = 1.5, which shows that units step by 1024 and that KB carries one decimal.
        QTest::newRow("1536") << qint64(1536) << "00:25:36"
                              << "1.5 KB";
        // Hours run on past 24 and do not turn into days. The sum is 97509, and 97509 / 1024 =
        // 95.22, shown as 95.2 KB.
        QTest::newRow("27:05:09") << qint64(27 * 3600 + 5 * 60 + 9) << "27:05:09"
                                  << "95.2 KB";
        // The hours field grows past two digits: 291 hours are 1047600 s, and the remaining 976 s
        // are 16 minutes and 16 seconds.
        QTest::newRow("1 MiB") << qint64(1048576) << "291:16:16"
                               << "1.0 MB";
        // GB is written with two decimals, where KB and MB have one.
        QTest::newRow("1 GiB") << qint64(1073741824) << "298261:37:04"
                               << "1.00 GB";
    }
    void uptimeAndBytes()
    {
        QFETCH(qint64, value);
        QTEST(ConnectScreenModel::formatUptime(std::chrono::seconds(value)), "uptime");
        QTEST(TunnelStats::formatBytes(value), "bytes");
        // No start time gives dashes, which keeps it apart from a connection that is zero seconds
        // old. The check does not depend on the row and simply repeats with each one.
        QCOMPARE(ConnectScreenModel::formatUptime(std::nullopt), QString("--:--:--"));
    }

    void locationChip_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("label");
        // Without a selection the prompt wins, even though a code and a city are passed in.
        QTest::newRow("nothing selected") << false << "de"
                                          << "Berlin"
                                          << "Choose location";
        // With neither code nor city to show, the label falls back to the server name given as the
        // fourth argument.
        QTest::newRow("not in the list: the TLS name") << true << ""
                                                       << ""
                                                       << "Auto · sni.example";
        // The code arrives in lower case and is shown in upper case.
        QTest::newRow("country and city") << true << "de"
                                          << "Berlin"
                                          << "Auto · DE · Berlin";
        // An empty city drops its separator as well, so the label does not end in a dangling dot.
        QTest::newRow("country only") << true << "nl"
                                      << ""
                                      << "Auto · NL";
    }
    void locationChip()
    {
        QFETCH(bool, selected);
        QFETCH(QString, code);
        QFETCH(QString, city);
        QTEST(ConnectScreenModel::locationChipLabel(selected, code, city, "sni.example", en), "label");
    }

    void planGating_data()
    {
        QTest::addColumn<QString>("plan"); // "<none>": no account record
        QTest::addColumn<bool>("paid");
        QTest::newRow("pro") << "pro" << true;
        QTest::newRow("dedicated") << "dedicated" << true;
        QTest::newRow("free") << "free" << false;
        // The plan name is compared with its case: "Pro" does not count as "pro", and an unlisted
        // name gets no paid features.
        QTest::newRow("another plan") << "Pro" << false;
        QTest::newRow("no record") << "<none>" << false;
    }
    void planGating()
    {
        QFETCH(QString, plan);
        std::optional<MeResponse> me;
        // The marker text leaves the optional empty, which is a different input from a record with
        // some unpaid plan. The emplace has to come before the write to plan, since an empty
        // optional may not be dereferenced.
        if (plan != "<none>") {
            me.emplace();
            me->plan = plan;
        }
        QTEST(LocationsViewModel::isPaidPlan(me), "paid");
    }

    // The same number serves as a score, where higher is better, and as a latency, where lower is
    // better. The rows sit on both sides of each limit: 50 and 70 for the score, 80 and 160 for
    // the ping.
    void scoreAndPingColours_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("scoreTone");
        QTest::addColumn<QString>("pingText");
        QTest::addColumn<QString>("pingTone");
        // A negative latency means no measurement and gives a muted "n/a", while as a score -1 is
        // just a low value.
        QTest::newRow("-1") << -1 << "bad"
                            << "n/a"
                            << "muted";
        QTest::newRow("40") << 40 << "bad"
                            << "40 ms"
                            << "good";
        QTest::newRow("49/50") << 49 << "bad"
                               << "49 ms"
                               << "good";
        // 49 is still bad and 50 is the first warning score; the ping tone does not change here.
        QTest::newRow("50") << 50 << "warning"
                            << "50 ms"
                            << "good";
        QTest::newRow("69") << 69 << "warning"
                            << "69 ms"
                            << "good";
        // 69 is still warning and 70 is the first good score.
        QTest::newRow("70") << 70 << "good"
                            << "70 ms"
                            << "good";
        QTest::newRow("79") << 79 << "good"
                            << "79 ms"
                            << "good";
        // 79 ms is still good and 80 ms is the first warning. These limits belong to the location
        // list; the trust card above keeps good up to 199 ms.
        QTest::newRow("80") << 80 << "good"
                            << "80 ms"
                            << "warning";
        QTest::newRow("159") << 159 << "good"
                             << "159 ms"
                             << "warning";
        // 159 ms is still warning and 160 ms is the first bad latency.
        QTest::newRow("160") << 160 << "good"
                             << "160 ms"
                             << "bad";
    }
    void scoreAndPingColours()
    {
        QFETCH(int, value);
        QTEST(LocationsViewModel::scoreTone(value), "scoreTone");
        const auto chip = LocationsViewModel::pingChip(value, en);
        QTEST(chip.text, "pingText");
        QTEST(chip.tone, "pingTone");
    }

    void bestLatencyAndOrder()
    {
        const LocationCountry de = country({{"a", 0}, {"b", 0}, {"c", 0}});
        // No measurements at all give no value, not zero.
        QCOMPARE(LocationsViewModel::bestLatency(de, {}), std::nullopt);
        // A failed probe is skipped and not taken as the minimum, otherwise -1 would beat 120.
        QCOMPARE(LocationsViewModel::bestLatency(de, {{"a", -1}, {"b", 120}}), std::optional(120));
        QCOMPARE(LocationsViewModel::bestLatency(de, {{"a", -1}, {"b", -1}}), std::nullopt);
        // Zero counts as a measured latency here, unlike on the trust card, so server c at 0 beats
        // a at 90. Server b has no entry and is passed over.
        QCOMPARE(LocationsViewModel::bestLatency(de, {{"a", 90}, {"c", 0}, {"other", 5}}), std::optional(0));

        // Scores 40, 90, 65 and 90 must come out highest first. The two countries with 90 keep the
        // order they had in the input, b before d.
        QList<LocationCountry> list(4);
        list[0].code = "a", list[0].bestScore = 40;
        list[1].code = "b", list[1].bestScore = 90;
        list[2].code = "c", list[2].bestScore = 65;
        list[3].code = "d", list[3].bestScore = 90;
        QStringList order;
        for (const auto &c : LocationsViewModel::sortedForDisplay(list))
            order << c.code;
        QCOMPARE(order, QStringList({"b", "d", "c", "a"}));
    }

    // The same upstream is written in two ways: a short form for the settings row and a longer one
    // for the picker.
    void dnsLabels_data()
    {
        QTest::addColumn<QString>("upstream");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("picker");
        QTest::newRow("cloudflare") << "1.1.1.1:53"
                                    << "Cloudflare"
                                    << "Cloudflare (1.1.1.1)";
        QTest::newRow("quad9") << "9.9.9.9:53"
                               << "Quad9"
                               << "Quad9 (9.9.9.9) — malware filter";
        QTest::newRow("adguard") << "94.140.14.14:53"
                                 << "AdGuard"
                                 << "AdGuard (94.140.14.14) — ads + trackers";
        // Port 53 is the default for DNS, so the short form leaves it out, while the picker shows
        // the upstream in full.
        QTest::newRow("custom on 53") << "10.0.0.1:53"
                                      << "10.0.0.1"
                                      << "10.0.0.1:53";
        // Any port other than 53 stays visible in both forms, because the address alone would not
        // tell where the queries go.
        QTest::newRow("custom port") << "10.0.0.1:5353"
                                     << "10.0.0.1:5353"
                                     << "10.0.0.1:5353";
        // A preset is recognised by address and port together, so a known address on another port
        // is labelled like a custom one.
        QTest::newRow("preset on another port") << "8.8.8.8:5353"
                                                << "8.8.8.8:5353"
                                                << "8.8.8.8:5353";
        // The last group of an IPv6 address is no port.
        QTest::newRow("IPv6 ending in 53") << "fd00::53" << "fd00::53" << "fd00::53";
        // The brackets mark where the address ends, so ":53" is clearly a port here and the short
        // form drops it but keeps the brackets.
        QTest::newRow("IPv6 in brackets on 53") << "[fd00::1]:53" << "[fd00::1]" << "[fd00::1]:53";
        QTest::newRow("IPv6 in brackets, another port") << "[fd00::1]:5353" << "[fd00::1]:5353" << "[fd00::1]:5353";
        // "fd00:" is not a valid IPv6 address, so the text is not split and both forms show it
        // untouched.
        QTest::newRow("brackets around no address") << "[fd00:]:53" << "[fd00:]:53" << "[fd00:]:53";
        // Labelling accepts host names, although customDnsNormalisation below refuses them as
        // typed input.
        QTest::newRow("host name on 53") << "dns.example:53" << "dns.example" << "dns.example:53";
    }
    void dnsLabels()
    {
        QFETCH(QString, upstream);
        QTEST(NetworkSettingsSectionModel::shortLabel(upstream), "row");
        QTEST(NetworkSettingsSectionModel::dnsLabel(en, upstream), "picker");
    }

    // The stored form always carries a port: 53 is added when none is typed, and a typed port is
    // kept.
    void customDnsNormalisation_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // "<unchanged>": nothing is stored
        QTest::newRow("address") << "10.0.0.1"
                                 << "10.0.0.1:53";
        QTest::newRow("address and port") << "10.0.0.1:5353"
                                          << "10.0.0.1:5353";
        // The result equals the upstream of the Cloudflare row in dnsLabels, so a preset's address
        // typed by hand gets the preset's label.
        QTest::newRow("a preset's address") << "1.1.1.1"
                                            << "1.1.1.1:53";
        QTest::newRow("surrounding blanks") << "  10.0.0.1 \t"
                                            << "10.0.0.1:53";
        // The brackets are needed once a port is added: in "fd00::1:53" the 53 would read as one
        // more group of the address.
        QTest::newRow("bare IPv6 address") << "fd00::1"
                                           << "[fd00::1]:53";
        // What the core would refuse is not stored.
        QTest::newRow("host name") << "dns.example"
                                   << "<unchanged>";
        // With two port parts the text is neither an address nor an address with a port, so it is
        // refused whole and not cut down to its valid start.
        QTest::newRow("garbage") << "1.1.1.1:53:53"
                                 << "<unchanged>";
        QTest::newRow("only blanks") << "   "
                                     << "<unchanged>";
        QTest::newRow("empty") << ""
                               << "<unchanged>";
    }
    void customDnsNormalisation()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        const auto result = NetworkSettingsSectionModel::normaliseCustom(typed);
        // An empty optional means refusal. It is turned into the marker text so that accepted and
        // refused input can share one column.
        QCOMPARE(result.value_or("<unchanged>"), stored);
    }

    // The icon comes from pieces of text found anywhere in the code, not from a list of whole
    // names, so some codes match by accident. The rows fix those cases too, so a stricter match
    // would change them.
    void categoryTables_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("icon");
        QTest::newRow("ai") << "ai_assistants"
                            << "memory";
        // "email" contains the letters "ai" and therefore gets the same icon as the AI categories.
        QTest::newRow("email has ai") << "email"
                                      << "memory";
        // Matching ignores case, so the upper-case code still finds its icon.
        QTest::newRow("agent") << "AGENTS"
                               << "memory";
        QTest::newRow("streaming_media") << "streaming_media"
                                         << "play_circle";
        QTest::newRow("media") << "social_media"
                               << "play_circle";
        QTest::newRow("ads") << "ads"
                             << "block";
        QTest::newRow("adult_content") << "adult_content"
                                       << "block";
        QTest::newRow("tracking") << "tracking"
                                  << "block";
        // "trading" contains "ad" and so lands among the blocked kinds, next to "ads" and
        // "adult_content".
        QTest::newRow("trading has ad") << "trading"
                                        << "block";
        QTest::newRow("banking") << "banking"
                                 << "shield";
        QTest::newRow("government") << "government"
                                    << "shield";
        QTest::newRow("sensitive") << "sensitive"
                                   << "shield";
        // A code that matches nothing gets the general icon.
        QTest::newRow("misc") << "misc"
                              << "tune";
    }
    void categoryTables()
    {
        QFETCH(QString, code);
        QTEST(PoliciesViewModel::categoryIcon(code), "icon");
    }

    void switchAndVerdict_data()
    {
        // The int carries three states: -1 for no choice by the user, 0 for off and 1 for on.
        QTest::addColumn<int>("userOverride"); // -1 absent
        QTest::addColumn<bool>("serverEnabled");
        QTest::addColumn<QString>("defaultAction");
        QTest::addColumn<QString>("actionOverride");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tone");
        QTest::newRow("no choice, server on, tunnel") << -1 << true << "tunnel"
                                                      << "" << true << "VPN"
                                                      << "public"
                                                      << "good";
        // The switch and the verdict are separate answers: the category is off, yet the chip still
        // names the action "block".
        QTest::newRow("no choice, server off") << -1 << false << "block"
                                               << "" << false << "block"
                                               << "block"
                                               << "error";
        // Two overrides work side by side: the user's false beats the server's true for the
        // switch, and "bypass" beats the default "tunnel" for the verdict.
        QTest::newRow("override false beats server") << 0 << true << "tunnel"
                                                     << "bypass" << false << "direct"
                                                     << "north_east"
                                                     << "text";
        QTest::newRow("override true") << 1 << false << "tunnel"
                                       << "block" << true << "block"
                                       << "block"
                                       << "error";
        // An action the client does not know is shown as direct, the same chip that "bypass" gets.
        QTest::newRow("unknown action") << -1 << false << "weird"
                                        << "" << false << "direct"
                                        << "north_east"
                                        << "text";
    }
    void switchAndVerdict()
    {
        QFETCH(int, userOverride);
        PolicyCategory category;
        // For -1 the field is left unset, because assigning false would mean a deliberate "off"
        // and would hide the server's value.
        if (userOverride >= 0) category.userOverride = userOverride == 1;
        QFETCH(bool, serverEnabled);
        QFETCH(QString, defaultAction);
        QFETCH(QString, actionOverride);
        category.serverEnabled = serverEnabled;
        category.defaultAction = defaultAction;
        category.actionOverride = actionOverride;
        QTEST(PoliciesViewModel::switchOn(category), "on");
        // The verdict is made in two steps: verdictOf picks the action in force from the category,
        // then verdictChip turns it into text, icon and tone.
        const auto verdict = PoliciesViewModel::verdictChip(PoliciesViewModel::verdictOf(category), en);
        QTEST(verdict.text, "text");
        QTEST(verdict.icon, "icon");
        QTEST(verdict.tone, "tone");
    }

    // Known error codes become full sentences for the user, an empty error becomes a general word,
    // and other text is passed on as it came.
    void tunnelErrorTexts_data()
    {
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("shown");
        QTest::newRow("permission")
            << "no_network_permission"
            << "Network access is disabled for Naveth. Open Settings → Apps → Naveth → "
               "Permissions → Network and turn it on.";
        QTest::newRow("verification cancelled")
            << "biometric_required_canceled"
            << "Biometric authentication was cancelled. Tap Retry to try again.";
        QTest::newRow("verification unavailable")
            << "biometric_required_unavailable"
            << "Biometric on connect is on, but this device can't verify you now. Turn it off in Settings › "
               "Security to connect.";
        QTest::newRow("none") << ""
                              << "Error";
        // Markup in the core's message is neither removed nor escaped by this function, so the
        // caller gets the exact characters.
        QTest::newRow("core text as it came") << "<b>dial tcp: refused</b>"
                                              << "<b>dial tcp: refused</b>";
        // Codes are compared whole and without trimming: one trailing blank is enough to make the
        // text count as unknown.
        QTest::newRow("near a code") << "no_network_permission "
                                     << "no_network_permission ";
    }
    void tunnelErrorTexts()
    {
        QFETCH(QString, lastError);
        QTEST(tunnelErrorText(lastError, en), "shown");
    }
};

// This main creates a QCoreApplication, so the tests need no display. The .moc include must come
// after the class, since Q_OBJECT is used in a .cpp file and the generated code needs the full
// definition.
QTEST_GUILESS_MAIN(TestConnectionTexts)
#include "test_connection_texts.moc"
