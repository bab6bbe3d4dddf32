// Personal rules and the policy status while nobody is signed in: their forms, editing, the rules kept
// on the device, the mirror into the split-tunnel rules and the core's policy status.
#include "services/account/policy_provider.h"

#include "platform/preferences.h"
#include "services/tunnel/split_tunnel_provider.h"

#include "await_task.h"
#include "core_control.h"

#include <QSignalSpy>
#include <QTest>

using nlohmann::json;

namespace {

const QString rulesKey = QStringLiteral("policy_personal_rules_v1");

// Rules become text such as a.test=block;b.test=bypass. A rule with an empty domain still gives
// =bypass, which keeps it apart from no rule at all.
QString describe(const QList<PersonalRule> &rules)
{
    QStringList out;
    for (const auto &r : rules)
        out << r.domain + QLatin1Char('=') + r.action;
    return out.join(QLatin1Char(';'));
}

} // namespace

class TestPersonalRules : public QObject {
    Q_OBJECT

    Preferences prefs;
    CoreControl core;

private slots:
    void init()
    {
        // Failing writes are switched off first, because localRulesLoadEditAndMirror leaves them
        // on and the clearing that follows must succeed.
        prefs.setFailWrites(false);
        QVERIFY(prefs.clear());
        Preferences::setInstance(&prefs);
        core.reset();
    }
    // The global pointer refers to a member of this object, so it is taken back before the object
    // goes away.
    void cleanupTestCase() { Preferences::setInstance(nullptr); }

    void storedForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rule"); // "" when the text is skipped
        QTest::newRow("both keys") << R"({"domain": "a.test", "action": "block"})"
                                   << "a.test=block";
        QTest::newRow("defaults") << R"({})"
                                  << "=bypass";
        QTest::newRow("nulls take the defaults") << R"({"domain": null, "action": null})"
                                                 << "=bypass";
        // The stored form is neither trimmed nor lower-cased; that happens when a rule is added by
        // hand.
        QTest::newRow("kept as stored") << R"({"domain": " A.test "})"
                                        << " A.test =bypass";
        // Unusable entries give no value instead of an exception, so one bad entry need not cost
        // the whole list.
        QTest::newRow("not an object") << R"(["a.test"])"
                                       << "";
        QTest::newRow("domain not a text") << R"({"domain": 5})"
                                           << "";
        QTest::newRow("action not a text") << R"({"domain": "a", "action": true})"
                                           << "";
    }
    void storedForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, rule);
        const auto read = PersonalRule::fromJson(json::parse(text.toStdString()));
        QCOMPARE(read ? describe({*read}) : QString(), rule);
        // Writing out a rule that took defaults and reading it again must give the same rule.
        if (read) QCOMPARE(PersonalRule::fromJson(json(read->toJson())), read);
    }

    void overlayForm_data()
    {
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<QString>("rules");
        // The type of an entry is ignored on reading, so an ip_cidr entry becomes an ordinary
        // rule. Unlike the stored form, the value is trimmed.
        QTest::newRow("any type, value trimmed")
            << R"([{"type": "ip_cidr", "value": " A.test ", "action": "bypass"}, {"value": "b.test"}])"
            << "A.test=bypass;b.test=bypass";
        QTest::newRow("empty and blank values dropped")
            << R"([{"value": ""}, {"value": "   "}, {"action": "bypass"}, {"value": "c.test", "action": "x"}])"
            << "c.test=x";
        // Faulty entries are dropped one by one: five of the six go and f.test remains.
        QTest::newRow("entries that are not objects, or hold other kinds")
            << R"([7, "d.test", null, {"value": 1}, {"value": "e.test", "action": 2}, {"value": "f.test"}])"
            << "f.test=bypass";
        QTest::newRow("not an array") << R"({"value": "a"})"
                                      << "";
    }
    void overlayForm()
    {
        QFETCH(QString, overlay);
        QFETCH(QString, rules);
        const auto read = PersonalRule::fromOverlay(json::parse(overlay.toStdString()));
        QCOMPARE(describe(read), rules);
        // The trip back is exact for rules, not for the original overlay, whose types and blanks
        // are already gone.
        QCOMPARE(PersonalRule::fromOverlay(json(PersonalRule::toOverlay(read))), read);
    }

    void overlayEntryShape()
    {
        const PersonalRule rule{QStringLiteral("a.test"), QStringLiteral("bypass")};
        // The entry is always written as domain_suffix, and the text comparison fixes the order of
        // its keys.
        QCOMPARE(rule.toOverlayEntry().dump(),
                 std::string(R"({"type":"domain_suffix","value":"a.test","action":"bypass"})"));
    }

    void addingRules_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("answers"); // "" for success
        QTest::addColumn<QStringList>("domains");
        QTest::newRow("trimmed and lower-cased")
            << QStringList{"  Example.COM  "} << QStringList{""} << QStringList{"example.com"};
        // The check for duplicates comes after trimming and lower-casing, so all three texts mean
        // example.com and only the first is added.
        QTest::newRow("duplicate after normalising")
            << QStringList{"Example.com", "example.com", "\tEXAMPLE.COM "}
            << QStringList{"", "duplicate", "duplicate"} << QStringList{"example.com"};
        QTest::newRow("domain required")
            << QStringList{"   ", ""} << QStringList{"domain_required", "domain_required"} << QStringList{};
        QTest::newRow("in the order added")
            << QStringList{"b.test", "a.test"} << QStringList{"", ""} << QStringList{"b.test", "a.test"};
    }
    void addingRules()
    {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, domains);
        SplitTunnelProvider split(prefs);
        PolicyProvider policy(prefs);
        // The split-tunnel provider is attached before any edit, so that each added rule shows up
        // in its excluded domains.
        policy.attachSplitTunnel(&split);
        QSignalSpy spy(&policy, &PolicyProvider::changed);
        QStringList got;
        // A task without a value means success, which the list records as an empty text; otherwise
        // the value is the reason for the refusal.
        for (const QString &text : typed)
            got << awaitTask(policy.addPersonalRule(text)).value_or(QString());
        QCOMPARE(got, answers);
        QCOMPARE(policy.bypassDomains(), domains);
        // Each success sends one signal: the row with two duplicates has one empty answer and so
        // expects one signal.
        QCOMPARE(spy.count(), int(answers.count(QString()))); // refusals change nothing
        QCOMPARE(split.excludedDomains(), domains);
        QStringList stored;
        for (const auto &d : domains)
            stored << QStringLiteral(R"({"domain":"%1","action":"bypass"})").arg(d);
        // When every addition was refused the key may be absent, which counts as an empty list
        // here.
        QCOMPARE(prefs.getStringList(rulesKey).value_or(QStringList()), stored);
    }

    void localRulesLoadEditAndMirror()
    {
        // Three of the six texts are usable. Two of them share a domain, and loading keeps both,
        // although adding by hand would refuse the second.
        prefs.setStringList(rulesKey, {R"({"domain":"d.test"})", "not json", R"([1])", R"({"domain":5})",
                                       R"({"domain":"d.test","action":"other"})", R"({"domain":"e.test"})"});
        SplitTunnelProvider split(prefs);
        PolicyProvider policy(prefs);
        policy.attachSplitTunnel(&split);
        awaitTask(policy.loadPersonal());
        QCOMPARE(describe(policy.personalRules()), "d.test=bypass;d.test=other;e.test=bypass");
        QCOMPARE(policy.bypassDomains(), (QStringList{"d.test", "e.test"})); // only bypass acts
        QCOMPARE(split.excludedDomains(), (QStringList{"d.test", "e.test"}));

        QSignalSpy spy(&policy, &PolicyProvider::changed);
        // Removal goes by domain alone, so both d.test rules disappear in one call, whatever their
        // action.
        awaitTask(policy.removePersonalRule(QStringLiteral("d.test")));
        QCOMPARE(describe(policy.personalRules()), "e.test=bypass");
        QCOMPARE(split.excludedDomains(), QStringList{"e.test"});
        awaitTask(policy.removePersonalRule(QStringLiteral("nowhere.test")));
        // Removing an unknown domain also sends the signal, unlike a refused addition.
        QCOMPARE(spy.count(), 2);
        // The saved text now names the action, which the loaded text had left to the default.
        QCOMPARE(prefs.getStringList(rulesKey), QStringList{R"({"domain":"e.test","action":"bypass"})"});

        // A save that fails reaches the caller; the change stays in memory and mirrored.
        prefs.setFailWrites(true);
        // The task ends with the exception from saving, but the rule was already in memory by
        // then, as the next check shows.
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(policy.addPersonalRule(QStringLiteral("f.test"))));
        QCOMPARE(policy.bypassDomains(), (QStringList{"e.test", "f.test"}));
    }

    void olderExcludedDomainsBecomeRules()
    {
        prefs.setStringList(QStringLiteral("split_excluded_domains"),
                            {"  Keep.Blanks ", " ", "x.test", "x.test"});
        SplitTunnelProvider split(prefs);
        // The old domains must be loaded before attaching, because attaching takes over what the
        // split-tunnel provider holds at that moment.
        awaitTask(split.loadRules());
        PolicyProvider policy(prefs);
        policy.attachSplitTunnel(&split);
        // The blank entry and the second x.test are dropped, while the blanks and capitals of the
        // first domain survive.
        QCOMPARE(describe(policy.personalRules()), "  Keep.Blanks =bypass;x.test=bypass");
        QTRY_COMPARE(prefs.getStringList(rulesKey).value_or(QStringList()).size(), 2); // saved, not awaited
        // Attaching the same provider again takes nothing over twice.
        policy.attachSplitTunnel(&split);
        QCOMPARE(policy.personalRules().size(), 2);
    }

    void policyStatus()
    {
        PolicyProvider policy(prefs);
        QCOMPARE(policy.status(), PolicyStatus{});
        awaitTask(policy.refresh());
        QVERIFY(policy.status().active);
        QCOMPARE(policy.status().bundleRev, 7);
        QVERIFY(!policy.status().categories.isEmpty());
        // The code is taken from the reply, so the test does not depend on particular category
        // names.
        const QString code = policy.status().categories.first().code;

        // Status requests are counted from the recorded core calls. The refresh above is already
        // among them, so later checks compare with a starting count.
        const auto refreshes = [&] {
            int n = 0;
            for (const auto &call : core.calls())
                n += call.at("export") == "NavethGetPolicyStatus";
            return n;
        };
        const int before = refreshes();
        QCOMPARE(awaitTask(policy.setCategoryEnabled(QStringLiteral("no-such"), true)),
                 QStringLiteral("unknown policy category: no-such"));
        QCOMPARE(refreshes(), before); // a rejected switch asks for no status
        QCOMPARE(awaitTask(policy.setCategoryEnabled(code, false)), std::nullopt);
        // An accepted switch fetches the status once more, and the override checked below comes
        // from that fetch.
        QCOMPARE(refreshes(), before + 1);
        QCOMPARE(policy.status().categories.first().userOverride, false);

        // The replies fail at three stages: as JSON, as an object, and in the kind of a member.
        for (const char *reply : {"not json", "[]", R"({"active": "yes"})"}) {
            core.script("NavethGetPolicyStatus", {{"reply", reply}});
            awaitTask(policy.refresh());
            // Apart from the reason all fields are at their defaults, so the categories read
            // earlier are discarded and not kept as a last good state.
            PolicyStatus unreadable;
            unreadable.reason = QStringLiteral("parse_error");
            QCOMPARE(policy.status(), unreadable);
        }
    }
};

QTEST_GUILESS_MAIN(TestPersonalRules)
#include "test_personal_rules.moc"
