/*
 * Checks how SplitTunnelProvider loads its rules from Preferences, mirrors a list of domains into
 * the user's exclusions, resets, and behaves when a write fails. A test stores values, builds a
 * provider on them and awaits its tasks. It then looks at the rules in memory, the changed signal,
 * the stored lists and the calls the core recorded. One CoreControl serves the whole class and is
 * reset before each test and data row, so pushes() sees just the calls of the current one.
 */
#include "platform/preferences.h"
#include "services/tunnel/split_tunnel_provider.h"

#include "await_task.h"
#include "core_control.h"

#include <QSignalSpy>
#include <QTest>

using nlohmann::json;

class TestSplitTunnelProvider : public QObject {
    Q_OBJECT
    std::unique_ptr<CoreControl> core;

    // The lists the core received, one pair (addresses, domains) per call.
    QList<QStringList> pushes()
    {
        QList<QStringList> out;
        for (const auto &call : core->calls()) {
            // The core records all its calls, so those to other exports are skipped. Both
            // arguments are JSON text and are kept as text, so the tests compare exactly what was
            // sent.
            if (call.at("export") == "NavethUpdateSplitTunnel")
                out << QStringList{QString::fromStdString(call.at("args")[0].get<std::string>()),
                                   QString::fromStdString(call.at("args")[1].get<std::string>())};
        }
        return out;
    }

private slots:
    void initTestCase() { core = std::make_unique<CoreControl>(); }
    void init() { core->reset(); }

    void loadWithNothingStored()
    {
        Preferences prefs;
        SplitTunnelProvider split(prefs);
        QSignalSpy spy(&split, &SplitTunnelProvider::changed);
        awaitTask(split.loadRules());
        // The signal comes even though the loaded rules equal the defaults.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(split.rules().mode, QStringLiteral("exclude"));
        QVERIFY(split.rules().apps.isEmpty() && split.rules().excludedIPs.isEmpty());
        QVERIFY(split.rules().excludedDomains.isEmpty() && split.mirroredDomains().isEmpty());
        QVERIFY(pushes().isEmpty()); // loading sends nothing
    }

    void repeatedAppLoadsOnce()
    {
        Preferences prefs;
        prefs.setStringList(QStringLiteral("split_apps"), {"a.exe", "b.exe", "a.exe"});
        SplitTunnelProvider split(prefs);
        awaitTask(split.loadRules());
        // The first of the equal entries stays in its place, so the order is kept.
        QCOMPARE(split.rules().apps, (QStringList{"a.exe", "b.exe"}));
        // Loading drops the repeat in memory; the save then writes the shortened list over the
        // stored one.
        awaitTask(split.saveRules());
        QCOMPARE(prefs.getStringList(QStringLiteral("split_apps")), (QStringList{"a.exe", "b.exe"}));
    }

    void unreadableStoredValueKeepsTheRules()
    {
        Preferences prefs;
        prefs.setStringList(QStringLiteral("split_excluded_domains"), {"x.com"});
        SplitTunnelProvider split(prefs);
        awaitTask(split.loadRules());
        // A string under a key that is read as a list makes the second load throw.
        prefs.setString(QStringLiteral("split_excluded_ips"), QStringLiteral("10.0.0.0/8")); // not a list
        prefs.setStringList(QStringLiteral("split_excluded_domains"), {"y.com"});
        QVERIFY_THROWS_EXCEPTION(PreferencesTypeError, awaitTask(split.loadRules()));
        // The new domain list was readable, yet y.com is not taken over: a load replaces all the
        // rules or none.
        QCOMPARE(split.rules().excludedDomains, QStringList{"x.com"});
    }

    void mirroring_data()
    {
        // The first two columns are what is stored beforehand, the user's exclusions and the
        // record of mirrored domains; the third is the list handed to the sync. The record is what
        // tells mirrored entries from the user's own when domains disappear.
        QTest::addColumn<QStringList>("excluded");
        QTest::addColumn<QStringList>("mirrored");
        QTest::addColumn<QStringList>("domains");
        QTest::addColumn<QStringList>("expectedExcluded");
        QTest::addColumn<QStringList>("expectedMirrored");
        QTest::addColumn<bool>("saves"); // notifies, stores everything and pushes to the core
        // " a.com " is trimmed to "a.com", which makes the second entry a repeat; the empty and
        // blank ones are dropped, so one domain is left.
        QTest::newRow("blanks, repeats and empties mirror one domain")
            << QStringList{} << QStringList{} << QStringList{" a.com ", "a.com", "", "  "}
            << QStringList{"a.com"} << QStringList{"a.com"} << true;
        QTest::newRow("the same list again changes nothing")
            << QStringList{"a.com"} << QStringList{"a.com"} << QStringList{"a.com"} << QStringList{"a.com"}
            << QStringList{"a.com"} << false;
        // One entry is removed for each mirrored domain that is gone, the first match: a, b, a
        // becomes b, a, and the second a.com stays.
        QTest::newRow("a removed domain leaves once")
            << QStringList{"a.com", "b.com", "a.com"} << QStringList{"a.com"} << QStringList{}
            << QStringList{"b.com", "a.com"} << QStringList{} << true;
        // x.com is not in the record, so it counts as the user's own and stays.
        QTest::newRow("empty list leaves the user's own domains")
            << QStringList{"x.com", "a.com", "b.com"} << QStringList{"a.com", "b.com"} << QStringList{}
            << QStringList{"x.com"} << QStringList{} << true;
        // The exclusions do not change, so there is no signal and no push. The record does change,
        // and from then on a.com is treated as mirrored and leaves when a later list lacks it.
        QTest::newRow("already listed by the user: only recorded as mirrored")
            << QStringList{"a.com"} << QStringList{} << QStringList{"a.com"} << QStringList{"a.com"}
            << QStringList{"a.com"} << false;
        // A.com and a.com are two different entries, so the new one is added at the end.
        QTest::newRow("letter case matters") << QStringList{"A.com"} << QStringList{} << QStringList{"a.com"}
                                             << QStringList{"A.com", "a.com"} << QStringList{"a.com"} << true;
        // There is nothing to take out of the exclusions, so nothing is saved or pushed, but the
        // record must still be emptied.
        QTest::newRow("a mirrored domain the user removed meanwhile")
            << QStringList{} << QStringList{"a.com"} << QStringList{} << QStringList{} << QStringList{}
            << false;
    }
    void mirroring()
    {
        QFETCH(QStringList, excluded);
        QFETCH(QStringList, mirrored);
        QFETCH(QStringList, domains);
        QFETCH(QStringList, expectedExcluded);
        QFETCH(QStringList, expectedMirrored);
        QFETCH(bool, saves);
        Preferences prefs;
        // An address the sync has no business with: it must survive unchanged and still go out
        // with the push, which carries both lists.
        prefs.setStringList(QStringLiteral("split_excluded_ips"), {"10.0.0.0/8"});
        prefs.setStringList(QStringLiteral("split_excluded_domains"), excluded);
        prefs.setStringList(QStringLiteral("split_mirrored_domains_v1"), mirrored);
        SplitTunnelProvider split(prefs);
        awaitTask(split.loadRules());
        // Created after the load, whose own signal would otherwise be counted.
        QSignalSpy spy(&split, &SplitTunnelProvider::changed);
        awaitTask(split.syncExcludedDomains(domains));
        QCOMPARE(split.rules().excludedDomains, expectedExcluded);
        QCOMPARE(split.rules().excludedIPs, QStringList{"10.0.0.0/8"});
        QCOMPARE(split.mirroredDomains(), expectedMirrored);
        QCOMPARE(spy.count(), saves ? 1 : 0);
        QCOMPARE(pushes().size(), saves ? 1 : 0);
        QCOMPARE(prefs.getStringList(QStringLiteral("split_excluded_domains")), expectedExcluded);
        // The record of what was mirrored survives a restart, saved or not.
        QCOMPARE(prefs.getStringList(QStringLiteral("split_mirrored_domains_v1")).value_or(QStringList{}),
                 expectedMirrored);
        if (saves) {
            // Starts as an explicit array, since an empty one dumps as "[]" while a default json
            // value dumps as "null".
            json domainsJson = json::array();
            for (const auto &d : expectedExcluded)
                domainsJson.push_back(d.toStdString());
            QCOMPARE(pushes().first(),
                     (QStringList{R"(["10.0.0.0/8"])", QString::fromStdString(domainsJson.dump())}));
        }
    }

    void resetSendsEmptyListsAndStoresDefaults()
    {
        Preferences prefs;
        SplitTunnelProvider split(prefs);
        awaitTask(split.loadRules());
        QSignalSpy spy(&split, &SplitTunnelProvider::changed);
        awaitTask(split.resetForAccountChange()); // even when already the defaults
        QCOMPARE(spy.count(), 1);
        // Both lists are sent although empty, so that the core drops whatever it held.
        QCOMPARE(pushes(), (QList<QStringList>{{"[]", "[]"}}));
        QCOMPARE(prefs.getString(QStringLiteral("split_mode")), QStringLiteral("exclude"));
        // The keys must hold empty lists: there is no fallback value here, so a key that is merely
        // missing fails the comparison.
        for (const char *k :
             {"split_apps", "split_excluded_ips", "split_excluded_domains", "split_mirrored_domains_v1"})
            QCOMPARE(prefs.getStringList(QString::fromLatin1(k)), QStringList{});
    }

    void failedWriteSendsNothing()
    {
        Preferences prefs;
        SplitTunnelProvider split(prefs);
        prefs.setFailWrites(true);
        QSignalSpy spy(&split, &SplitTunnelProvider::changed);
        // The sync passes the write error on to its caller.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(split.syncExcludedDomains({"a.com"})));
        QCOMPARE(spy.count(), 1); // the change is in memory before the save fails
        // The push comes after the save, so a failed save ends the sync before the core hears of
        // rules that were not stored.
        QVERIFY(pushes().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSplitTunnelProvider)
#include "test_split_tunnel_provider.moc"
