// Personal rules across sign-in and sign-out: the owner of the device-local rules, the account's
// overlay on the back end, and the mirror into the split-tunnel rules.
#include "binder_fixture.h"

#include "services/account/device_policy_scope.h"
#include "services/account/policy_provider.h"
#include "services/tunnel/split_tunnel_provider.h"

namespace {

const QString rulesKey = QStringLiteral("policy_personal_rules_v1");
const QString policyRead = QStringLiteral("GET /v1/me/policy");
const QString policyWrite = QStringLiteral("PUT /v1/me/policy");

QString domains(const QList<PersonalRule> &rules)
{
    QStringList out;
    for (const auto &r : rules)
        out << r.domain;
    return out.join(QLatin1Char(';'));
}

// The root's wiring: split tunnel, the account's data operations, local rules, then the account at once and at every notification.
struct PolicySetup {
    BinderFixture &f;
    SplitTunnelProvider split{f.prefs};
    PolicyProvider policy{f.prefs};

    explicit PolicySetup(BinderFixture &fixture) : f(fixture)
    {
        awaitTask(split.loadRules());
        policy.attachSplitTunnel(&split);
        policy.setAccountData(f.data.get());
        awaitTask(policy.loadPersonal());
        policy.attachAccount(f.provider.get());
        QObject::connect(f.provider.get(), &AccountProvider::changed, &policy,
                         [this] { policy.attachAccount(f.provider.get()); });
    }
};

} // namespace

class TestPolicySync : public QObject {
    Q_OBJECT

    static void seed(BinderFixture &f, const std::optional<QString> &owner)
    {
        f.demo().policy = nlohmann::ordered_json::parse(R"({"override_profile": "", "disabled": false,
            "overlay": [{"type": "domain_suffix", "value": "Shared.test", "action": "bypass"},
                        {"type": "domain_suffix", "value": "server.test", "action": "bypass"}]})");
        f.prefs.setStringList(rulesKey, {R"({"domain":"shared.test"})", R"({"domain":"local.test"})",
                                         R"({"domain":"server.test"})"});
        f.prefs.setStringList(QStringLiteral("split_excluded_domains"), {QStringLiteral("legacy.test")});
        if (owner) DevicePolicyScope::writeOwner(f.prefs, *owner);
    }

private slots:
    void signInClaimsOrWipesTheLocalRules_data()
    {
        QTest::addColumn<QString>("storedOwner"); // "<none>": never recorded, "<self>": this account
        QTest::addColumn<bool>("claims");
        QTest::newRow("made while signed out") << "" << true;
        QTest::newRow("this account's") << "<self>" << true;
        QTest::newRow("another account's") << "acc_other" << false;
        QTest::newRow("no owner recorded") << "<none>" << false;
    }
    void signInClaimsOrWipesTheLocalRules()
    {
        QFETCH(QString, storedOwner);
        QFETCH(bool, claims);
        BinderFixture f;
        AccountFixture::await(f.provider->load());
        const QString self = f.demo().id;
        seed(f, storedOwner == QLatin1String("<none>")   ? std::nullopt
                : storedOwner == QLatin1String("<self>") ? std::optional(self)
                                                         : std::optional(storedOwner));
        PolicySetup s(f);
        // The older split-tunnel domain became a local rule before anyone signed in.
        QCOMPARE(domains(s.policy.personalRules()), "shared.test;local.test;server.test;legacy.test");

        f.loadAndSignIn();
        if (claims) {
            // Server rules first, then the local ones not yet among them; letter case tells domains apart.
            const QString merged =
                QStringLiteral("Shared.test;server.test;shared.test;local.test;legacy.test");
            QVERIFY(f.waitUntil([&] { return !f.prefs.contains(rulesKey); }));
            // The back end announces the changed overlay; the next document carries it.
            AccountFixture::await(f.provider->refreshConfig());
            QCOMPARE(domains(s.policy.personalRules()), merged);
            QCOMPARE(f.count(policyWrite), 1);
            QCOMPARE(domains(PersonalRule::fromOverlay(f.demo().policy.at("overlay"))), merged);
            QStringList excluded = s.split.excludedDomains(), expected = merged.split(QLatin1Char(';'));
            excluded.sort();
            expected.sort();
            QCOMPARE(excluded, expected); // the mirror's own order is the split tunnel's business
        } else {
            QVERIFY(f.waitUntil([&] { return DevicePolicyScope::readOwner(f.prefs) == self; }));
            QCOMPARE(domains(s.policy.personalRules()), "Shared.test;server.test");
            QCOMPARE(f.count(policyWrite), 0);
            QVERIFY(!f.prefs.contains(rulesKey));
            QCOMPARE(s.split.excludedDomains(),
                     (QStringList{"Shared.test", "server.test"})); // legacy.test gone
        }
        QCOMPARE(DevicePolicyScope::readOwner(f.prefs), self);
    }

    void signOutEmptiesTheRulesAndTheDeviceData()
    {
        BinderFixture f;
        AccountFixture::await(f.provider->load());
        seed(f, QString());
        PolicySetup s(f);
        f.loadAndSignIn();
        QVERIFY(
            f.waitUntil([&] { return !f.prefs.contains(rulesKey) && !s.policy.personalRules().isEmpty(); }));

        AccountFixture::await(f.provider->logout());
        QVERIFY(f.waitUntil(
            [&] { return s.policy.personalRules().isEmpty() && s.split.excludedDomains().isEmpty(); }));
        for (const char *key :
             {"policy_personal_rules_v1", "split_mirrored_domains_v1", "split_mode", "split_apps",
              "split_excluded_ips", "split_excluded_domains", "policy_local_owner_v1"})
            QVERIFY2(!f.prefs.contains(QLatin1String(key)), key);
    }

    void aPolicyReplyAfterSignOutIsDropped()
    {
        BinderFixture f;
        AccountFixture::await(f.provider->load());
        seed(f, QString());
        f.backend.setFault(policyRead, headDelay(400));
        PolicySetup s(f);
        f.loadAndSignIn();
        QVERIFY(f.waitUntil([&] { return f.count(policyRead) == 1; }));
        AccountFixture::await(f.provider->logout()); // while the read is under way
        QVERIFY(s.policy.personalRules().isEmpty());

        QTest::qWait(600); // the reply has come in by now
        QVERIFY(s.policy.personalRules().isEmpty());
        QVERIFY(s.split.excludedDomains().isEmpty());
        QCOMPARE(DevicePolicyScope::readOwner(f.prefs), std::nullopt); // the sign-in's claim did not go on
        QCOMPARE(f.count(policyWrite), 0);
    }

    // The policy preference cannot be read when the view first opens: the rules are the account's
    // own, from its configuration document, so that the next save keeps them on the back end.
    void aFailedPolicyReadKeepsTheAccountsRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("malformed");
        QTest::newRow("500") << 500 << false;
        QTest::newRow("malformed body") << 0 << true;
    }
    void aFailedPolicyReadKeepsTheAccountsRules()
    {
        QFETCH(int, status);
        QFETCH(bool, malformed);
        BinderFixture f;
        AccountFixture::await(f.provider->load());
        seed(f, std::nullopt);
        // The account owns its rules; the device keeps none of its own.
        f.prefs.remove(rulesKey);
        f.prefs.remove(QStringLiteral("split_excluded_domains"));
        f.loadAndSignIn();
        DevicePolicyScope::writeOwner(f.prefs, f.demo().id);
        DevFault fault;
        fault.status = status;
        fault.malformed = malformed;
        fault.times = -1;
        f.backend.setFault(policyRead, fault);

        PolicySetup s(f);
        QVERIFY(f.waitUntil([&] { return f.count(policyRead) >= 1; }));
        f.waitUntil([&] { return !s.policy.personalRules().isEmpty(); });
        QCOMPARE(domains(s.policy.personalRules()), "Shared.test;server.test");
        QCOMPARE(s.split.excludedDomains(), (QStringList{"Shared.test", "server.test"}));

        f.backend.clearFaults();
        QCOMPARE(AccountFixture::await(s.policy.addPersonalRule(QStringLiteral("new.test"))), std::nullopt);
        QCOMPARE(domains(PersonalRule::fromOverlay(f.demo().policy.at("overlay"))),
                 "Shared.test;server.test;new.test");
    }

    void aNewDocumentBringsTheAccountsOverlay()
    {
        BinderFixture f;
        AccountFixture::await(f.provider->load());
        seed(f, QStringLiteral("acc_other"));
        PolicySetup s(f);
        f.loadAndSignIn();
        QVERIFY(f.waitUntil([&] { return DevicePolicyScope::readOwner(f.prefs) == f.demo().id; }));

        // Changed on another device: the next document carries it.
        f.demo().policy["overlay"] =
            nlohmann::ordered_json::parse(R"([{"value": "elsewhere.test"}, {"value": " "}])");
        f.issueNewDocument();
        QCOMPARE(domains(s.policy.personalRules()), "elsewhere.test");
        QCOMPARE(s.split.excludedDomains(), QStringList{"elsewhere.test"});

        QSignalSpy spy(&s.policy, &PolicyProvider::changed);
        f.issueNewDocument(); // the same overlay again
        QCOMPARE(spy.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPolicySync)
#include "test_policy_sync.moc"
