/*
 * Checks what the tunnel provider keeps and where: the server list in the secure store, the
 * managed set, selection, favourites and switches in the preferences, and the live settings in the
 * core. Cases usually fill the stores of a TunnelFixture first, let loadConfig read them, perform
 * one operation and compare memory, stores and core. A second provider on the same stores plays
 * the next program start. Timings are static state shared by the cases, so cleanup sets the short
 * ones again after a case has changed them. Many checks count the changed signal, so when a spy is
 * created decides what it counts.
 */
#include "tunnel_fixture.h"

#include "debug_capture.h"
#include "file_faults.h"

#include "services/core/naveth_bridge.h"
#include "services/core/naveth_ffi.h"
#include "services/tunnel/dns_upstream.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotimer.h>

using json = nlohmann::ordered_json;

namespace {

// "m1" becomes "m1.example:443". The helpers below get the name back by cutting at the first dot,
// so a test name must not contain one.
QString address(const QString &name)
{
    return name + QStringLiteral(".example:443");
}

// "name" or "name/sni"
TunnelConfig entry(const QString &shorthand)
{
    // "m1/one" gives the server m1.example:443 with the sni "one"; "m1" alone gives the sni
    // "sni.m1".
    const QString name = shorthand.section(QLatin1Char('/'), 0, 0);
    TunnelConfig c = server(address(name));
    c.sni =
        shorthand.contains(QLatin1Char('/')) ? shorthand.section(QLatin1Char('/'), 1) : QStringLiteral("sni.") + name;
    return c;
}

// The reverse of entry, always with the sni written out: what was made from "m1" comes back as
// "m1/sni.m1". The expected lists in merge_data are therefore in the long form.
QString describe(const TunnelConfig &c)
{
    return TunnelProvider::configLabel(c).section(QLatin1Char('.'), 0, 0) + QLatin1Char('/') + c.sni;
}

// Writes the list in the form the provider loads: one JSON array holding the map of each
// configuration.
QString storedList(const QStringList &specs)
{
    json list = json::array();
    for (const auto &s : specs)
        list.push_back(entry(s).toMap());
    return QString::fromStdString(list.dump());
}

// The names of the stored configurations in order, or {"-"} when none are stored.
QStringList storedNames(const MemorySecureStore &secrets)
{
    // A missing key and a stored empty list are different results: the first gives "-", the second
    // an empty list. After a reset the tests demand the first.
    const auto text = secrets.value(QStringLiteral("saved_configs"));
    if (!text) return {QStringLiteral("-")};
    QStringList names;
    for (const auto &c : json::parse(text->toStdString()))
        names << QString::fromStdString(c.at("server").get<std::string>()).section(QLatin1Char('.'), 0, 0);
    return names;
}

QStringList names(const QList<TunnelConfig> &configs)
{
    QStringList out;
    for (const auto &c : configs)
        out << c.server.section(QLatin1Char('.'), 0, 0);
    return out;
}

// Reads of one key wait until let go: a keyring slow to answer the read an unlock set off.
class HeldReads : public MemorySecureStore {
public:
    QString heldKey;
    bool holding = false;
    // Reads held at this moment. A test waits for 1 here to know that the provider's read has
    // arrived before it does anything behind its back.
    int waiting = 0;
    // Held reads that have since got their answer from the store. The count rises before the
    // caller resumes, so a test still has to let the event loop run before it looks at the
    // effects.
    int passed = 0;
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Decided once on entry: a read of another key, or one begun before holding was set, goes
        // straight through and is not counted.
        const bool held = holding && key == heldKey;
        if (held) {
            ++waiting;
            while (holding)
                co_await QCoro::sleepFor(5ms);
            --waiting;
        }
        // The store is asked after the wait, so a held read sees what is stored when it is let go,
        // not what was stored when it was called.
        auto reading = MemorySecureStore::read(key);
        std::optional<QString> value = co_await std::move(reading);
        if (held) ++passed;
        co_return value;
    }
};

} // namespace

class TestTunnelStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Timings::set(shrunkTimings()); }
    void cleanup() { Timings::set(shrunkTimings()); } // a case may have changed one of them
    void cleanupTestCase() { Timings::reset(); }

    // Rows give the list before the merge, what the account delivers and what must come out.
    // Entries are matched by server, so "u2" and "u2/new" are the same entry with another sni. An
    // index of -1 means that nothing is selected.
    void merge_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("managed");
        QTest::addColumn<QStringList>("favorites");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("delivered");
        QTest::addColumn<QStringList>("expected"); // "name/sni" in list order
        QTest::addColumn<QStringList>("expectedManaged");
        QTest::addColumn<QString>("expectedSelected"); // "" = none

        QTest::newRow("empty delivery keeps what the user added")
            << QStringList{"u1", "m1", "m2"} << QStringList{"m1", "m2"} << QStringList{} << 1 << QStringList{}
            << QStringList{"u1/sni.u1"} << QStringList{} << "u1";
        // "u2" keeps its second place and takes the delivered sni, while the unknown "m3" goes to
        // the end. Being delivered is what makes "u2" managed; "u1" stays the user's own.
        QTest::newRow("a user entry is replaced in place and becomes managed")
            << QStringList{"u1", "u2"} << QStringList{} << QStringList{} << 0 << QStringList{"u2/new", "m3"}
            << QStringList{"u1/sni.u1", "u2/new", "m3/sni.m3"} << QStringList{"u2", "m3"} << "u1";
        QTest::newRow("the later of two equal servers wins")
            << QStringList{} << QStringList{} << QStringList{} << -1 << QStringList{"m1/first", "m1/second"}
            << QStringList{"m1/second"} << QStringList{"m1"} << "m1";
        // The list keeps its stored order and the managed set takes the order of delivery, so the
        // two differ here: m1, m3 against m3, m1. The selected m3 moves from index 2 to index 1.
        QTest::newRow("the selection follows its server")
            << QStringList{"m1", "m2", "m3"} << QStringList{"m1", "m2", "m3"} << QStringList{} << 2
            << QStringList{"m3", "m1"} << QStringList{"m1/sni.m1", "m3/sni.m3"} << QStringList{"m3", "m1"}
            << "m3";
        // Index 1 is m2, which is not delivered. The selection falls to m1 as the first of m1, m3;
        // only then does the favourite m3 move to the front. Choosing after that move would select
        // m3 instead.
        QTest::newRow("a vanished selection goes to the first, and stays with it through the favourites")
            << QStringList{"m1", "m2"} << QStringList{"m1", "m2"} << QStringList{"m3"} << 1
            << QStringList{"m1", "m3"} << QStringList{"m3/sni.m3", "m1/sni.m1"} << QStringList{"m1", "m3"}
            << "m1";
        QTest::newRow("nothing selected selects the first")
            << QStringList{"u1"} << QStringList{} << QStringList{} << -1 << QStringList{"m1"}
            << QStringList{"u1/sni.u1", "m1/sni.m1"} << QStringList{"m1"} << "u1";
        QTest::newRow("everything gone") << QStringList{"m1"} << QStringList{"m1"} << QStringList{} << 0
                                         << QStringList{} << QStringList{} << QStringList{} << "";
    }
    void merge()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, managed);
        QFETCH(QStringList, favorites);
        QFETCH(int, index);
        QFETCH(QStringList, delivered);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, expectedManaged);
        QFETCH(QString, expectedSelected);
        TunnelFixture f;
        f.secrets.setValue(QStringLiteral("saved_configs"), storedList(stored));
        QStringList managedServers, favoriteServers;
        for (const auto &m : managed)
            managedServers << address(m);
        for (const auto &m : favorites)
            favoriteServers << address(m);
        f.prefs.setStringList(QStringLiteral("managed_config_keys"), managedServers);
        f.prefs.setStringList(QStringLiteral("favorite_configs"), favoriteServers);
        f.prefs.setInt(QStringLiteral("active_config_index"), index);
        awaitTask(f.tunnel->loadConfig());
        awaitTask(f.tunnel->pingAllServers());
        // Latencies are kept by position and the merge moves positions, so they are noted by
        // server here to be comparable afterwards.
        QHash<QString, int> latencyBefore;
        for (auto it = f.tunnel->latencies().cbegin(); it != f.tunnel->latencies().cend(); ++it)
            latencyBefore.insert(f.tunnel->configs().at(it.key()).server, it.value());

        // The merge starts a probe run of its own: hold it, so its results stay out of the count below
        // however slowly this test runs.
        Timings held = shrunkTimings();
        held.probeTimeout = 1h;
        Timings::set(held);
        // Both halves are needed: the hang keeps the core from answering, and the 1 h limit keeps
        // the probes from being reported as failed in the meantime.
        f.core.script("NavethTestConnection", {{"hang", true}});
        QList<TunnelConfig> configs;
        for (const auto &d : delivered)
            configs << entry(d);
        // Created after the load and the first probe run, whose signals must not count. The merge
        // may change the list, the managed set and the selection, but it has to announce them with
        // one signal.
        QSignalSpy spy(f.tunnel.get(), &TunnelProvider::changed);
        awaitTask(f.tunnel->syncManagedConfigs(configs));
        QCOMPARE(spy.count(), 1);

        QStringList got;
        for (const auto &c : f.tunnel->configs())
            got << describe(c);
        QCOMPARE(got, expected);
        // Checked in both directions: a delivered entry must be managed, and an entry the user
        // added must not be.
        for (const auto &c : f.tunnel->configs())
            QCOMPARE(f.tunnel->isManaged(c.server), expectedManaged.contains(describe(c).section('/', 0, 0)));
        QCOMPARE(f.tunnel->selectedConfig() ? describe(*f.tunnel->selectedConfig()).section('/', 0, 0)
                                            : QString(),
                 expectedSelected);
        // Each latency stays with its server; a new server has none until the next probe.
        const auto latencies = f.tunnel->latencies();
        // In the row with "u2/new" the replaced entry keeps the latency of its server although its
        // sni changed, while m3 has no latency at all.
        for (int i = 0; i < f.tunnel->configs().size(); ++i) {
            const QString s = f.tunnel->configs().at(i).server;
            QCOMPARE(latencies.contains(i), latencyBefore.contains(s));
            if (latencies.contains(i)) QCOMPARE(latencies.value(i), latencyBefore.value(s));
        }
        // Stored: the managed set in delivery order, and the list itself.
        QStringList storedManaged;
        for (const auto &m : expectedManaged)
            storedManaged << address(m);
        QCOMPARE(f.prefs.getStringList(QStringLiteral("managed_config_keys")), storedManaged);
        const json saved = json::parse(f.secrets.value(QStringLiteral("saved_configs"))->toStdString());
        QCOMPARE(int(saved.size()), expected.size());
        // What is stored has to be the position after the merge, or the next start would select
        // another server.
        QCOMPARE(f.prefs.getInt(QStringLiteral("active_config_index")), f.tunnel->selectedIndex());

        // Let the held probe run finish: one notification per position.
        f.core.control({{"exports", {{"NavethTestConnection", nullptr}}}, {"release", true}});
        QVERIFY(TunnelFixture::waitUntil([&] { return spy.count() == 1 + f.tunnel->configs().size(); }));
    }

    // A preferences file held at start (a virus scan) reads as defaults; once it can be read, the
    // settings show what it holds: the kill switch shown off turns on.
    void settingsFollowAFileReadLate()
    {
        QVERIFY(FileFaults::reachQt());
        Timings t = Timings::current();
        t.preferencesReadAgain = std::chrono::milliseconds(50);
        Timings::set(t);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\n  \"dns_upstream\": \"9.9.9.9:53\",\n  \"kill_switch\": true\n}");
        }
        TunnelFixture f;
        // While this object lives, opening the file is refused. It sits in an optional so that the
        // test can end the refusal in the middle with reset().
        std::optional<FileFaults::RefusedOpen> held(std::in_place, path);
        // Has to be built while the file is refused, so that its first read fails. The provider
        // below uses it in place of the fixture's own preferences.
        Preferences prefs(path);
        TunnelProvider tunnel(prefs, f.secrets, f.lifecycle, f.resolver);
        awaitTask(tunnel.loadConfig());
        QVERIFY(!tunnel.killSwitch());
        QCOMPARE(tunnel.dnsUpstream(), QStringLiteral("1.1.1.1:53"));
        // Watches from after the load, so a signal counted here comes from the second read of the
        // file.
        QSignalSpy spy(&tunnel, &TunnelProvider::changed);
        held.reset();
        QTRY_VERIFY(tunnel.killSwitch());
        QCOMPARE(tunnel.dnsUpstream(), QStringLiteral("9.9.9.9:53"));
        QVERIFY(spy.count() >= 1);
    }

    // Each merge stores what it made, also when only a record's values changed, and back again.
    void eachMergeStoresItsOwnList()
    {
        TunnelFixture f;
        awaitTask(f.tunnel->loadConfig());
        const auto storedSnis = [&] {
            QStringList snis;
            for (const auto &c : json::parse(f.secrets.value(QStringLiteral("saved_configs"))->toStdString()))
                snis << QString::fromStdString(c.at("sni").get<std::string>());
            return snis;
        };
        // The sni of m2 goes two, changed, changed, two. The third delivery repeats the second,
        // and the fourth equals the first, so a merge that skipped storing because of an older
        // remembered list would leave "changed" behind.
        for (const QStringList &delivered : {QStringList{"m1/one", "m2/two"}, QStringList{"m1/one", "m2/changed"},
                                             QStringList{"m1/one", "m2/changed"}, QStringList{"m1/one", "m2/two"}}) {
            QList<TunnelConfig> configs;
            for (const auto &d : delivered)
                configs << entry(d);
            awaitTask(f.tunnel->syncManagedConfigs(configs));
            QStringList snis;
            for (const auto &d : delivered)
                snis << d.section('/', 1);
            QCOMPARE(storedSnis(), snis);
        }
    }

    // The managed set is stored first: when it cannot be, the merge fails before the list is stored.
    void mergeStopsWhenTheManagedSetCannotBeStored()
    {
        TunnelFixture f;
        QTemporaryDir dir;
        // These preferences have a file, so that a second object opened on the same path can show
        // what really reached the disk.
        f.prefs = Preferences(dir.filePath(QStringLiteral("preferences.json")));
        awaitTask(f.tunnel->loadConfig());
        awaitTask(f.tunnel->syncManagedConfigs({entry(QStringLiteral("m1"))}));
        // Counting the writes also catches a merge that stores the old list again, which comparing
        // the contents would not show.
        const int writes = f.secrets.writeCount;
        f.prefs.setFailWrites(true);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 awaitTask(f.tunnel->syncManagedConfigs({entry(QStringLiteral("m2"))})));
        QCOMPARE(f.secrets.writeCount, writes);
        QCOMPARE(storedNames(f.secrets), QStringList{QStringLiteral("m1")});
        f.prefs.setFailWrites(false);
        // The failed write must not leave m2 in the preferences' memory either: if it did, m2
        // would count as managed while the stored list still holds m1.
        QCOMPARE(f.prefs.getStringList(QStringLiteral("managed_config_keys")), QStringList{address(QStringLiteral("m1"))});
        QCOMPARE(Preferences(f.prefs.path()).getStringList(QStringLiteral("managed_config_keys")),
                 QStringList{address(QStringLiteral("m1"))});

        // Once it can be, the next merge stores both.
        awaitTask(f.tunnel->syncManagedConfigs({entry(QStringLiteral("m2"))}));
        QCOMPARE(storedNames(f.secrets), QStringList{QStringLiteral("m2")});
        QCOMPARE(Preferences(f.prefs.path()).getStringList(QStringLiteral("managed_config_keys")),
                 QStringList{address(QStringLiteral("m2"))});
    }

    void storedIndex_data()
    {
        QTest::addColumn<int>("configs");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("selected");
        // An index past the end falls back to the first entry, or to -1 when the list is empty: 7
        // of 3 gives 0, 7 of none gives -1. A missing index behaves the same way, but a stored -1
        // is a valid "nothing selected" and stays.
        QTest::newRow("7 of 3") << 3 << QVariant(7) << 0;
        QTest::newRow("7 of none") << 0 << QVariant(7) << -1;
        QTest::newRow("missing") << 3 << QVariant() << 0;
        QTest::newRow("missing, none") << 0 << QVariant() << -1;
        QTest::newRow("negative stays") << 3 << QVariant(-1) << -1;
        QTest::newRow("inside") << 3 << QVariant(2) << 2;
    }
    void storedIndex()
    {
        QFETCH(int, configs);
        QFETCH(QVariant, stored);
        QFETCH(int, selected);
        TunnelFixture f;
        const QStringList specs = QStringList{"a", "b", "c"}.mid(0, configs);
        // With no configurations the key is not written at all, and an invalid variant leaves the
        // index unwritten: these are the "none" and "missing" rows.
        if (configs) f.secrets.setValue(QStringLiteral("saved_configs"), storedList(specs));
        if (stored.isValid()) f.prefs.setInt(QStringLiteral("active_config_index"), stored.toInt());
        awaitTask(f.tunnel->loadConfig());
        QCOMPARE(f.tunnel->selectedIndex(), selected);
    }

    void unreadableStoredEntriesAreSkipped()
    {
        TunnelFixture f;
        const json good = entry(QStringLiteral("a")).toMap();
        // Four elements, two of them unusable: a bare number, and an object whose server is a
        // number. The good ones around them must survive in their places, with one log line for
        // each of the two skipped.
        const json list = json::array({good, 5, json{{"server", 7}}, entry(QStringLiteral("b")).toMap()});
        f.secrets.setValue(QStringLiteral("saved_configs"), QString::fromStdString(list.dump()));
        // A text where a bool belongs counts as not set, so the kill switch stays off and the load
        // goes on.
        f.prefs.setString(QStringLiteral("kill_switch"), QStringLiteral("yes")); // wrong kind
        DebugCapture log;
        awaitTask(f.tunnel->loadConfig());
        QCOMPARE(f.tunnel->configs().size(), 2);
        QCOMPARE(log.matching("[tunnel_provider] skipping unreadable stored configuration ").size(), 2);
        QVERIFY(!f.tunnel->killSwitch());
        QCOMPARE(f.tunnel->selectedIndex(), 0);

        TunnelFixture g;
        // When the text as a whole cannot be parsed there is nothing to pick from, so the list is
        // empty and the load still does not throw.
        g.secrets.setValue(QStringLiteral("saved_configs"), QStringLiteral("not json"));
        awaitTask(g.tunnel->loadConfig());
        QVERIFY(g.tunnel->configs().isEmpty());
    }

    // What a failing secure store leaves stored and what the listeners hear. The device starts with
    // the user's own "a" and the account's "m" stored; "n" is added by QR code meanwhile.
    void secureStoreFailures_data()
    {
        // The step is read by its two ends: the first word picks the operation, and the last words
        // pick the kind of access that fails during it. loadUnreadable concerns the load alone.
        QTest::addColumn<bool>("loadUnreadable");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<bool>("notified");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("inMemory");

        const QStringList both{"a", "m"};
        QTest::newRow("read fails at load: nothing loaded, nothing written")
            << true << "none" << false << true << both << QStringList{};
        // The stored list could not be read, so writing just "n" would destroy "a" and "m". The
        // addition stays in memory until the stored list is known.
        QTest::newRow("read fails at load and at the save: the addition lives in memory")
            << true << "add, reads failing" << false << true << both << QStringList{"n"};
        QTest::newRow("read fails at load, works at the save: merged, then written")
            << true << "add" << false << true << QStringList{"a", "m", "n"} << QStringList{"a", "m", "n"};
        // The late read brings back "a" and "m". The account now delivers "n" alone, so the
        // managed "m" goes and the user's "a" stays.
        QTest::newRow("read fails at load, the account's list changes: merged with its removal")
            << true << "sync without m" << false << true << QStringList{"a", "n"} << QStringList{"a", "n"};
        // Memory is already ahead of the store here: "n" remains in the list although the caller
        // gets the exception and no signal is sent.
        QTest::newRow("write fails at the save: the stored list stays, nobody hears")
            << false << "add, writes failing" << true << false << both << QStringList{"a", "m", "n"};
        QTest::newRow("reset: everything goes") << false << "reset" << false << true << QStringList{"-"}
                                                << QStringList{};
        // Removing does not depend on having read: a reset has to clear a stored list the provider
        // never saw.
        QTest::newRow("reset of a list never read: removed all the same")
            << true << "reset" << false << true << QStringList{"-"} << QStringList{};
        // One failing removal must not stop the others. The preference keys go and the list in
        // memory is emptied before the exception reaches the caller.
        QTest::newRow("remove fails at reset: the other keys go, the listeners hear, the failure is raised")
            << false << "reset, removes failing" << true << true << both << QStringList{};
    }
    void secureStoreFailures()
    {
        QFETCH(bool, loadUnreadable);
        QFETCH(QString, step);
        QFETCH(bool, throws);
        QFETCH(bool, notified);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, inMemory);

        TunnelFixture f;
        f.secrets.setValue(QStringLiteral("saved_configs"), storedList({"a", "m"}));
        f.prefs.setStringList(QStringLiteral("managed_config_keys"), {address(QStringLiteral("m"))});
        f.prefs.setInt(QStringLiteral("active_config_index"), 1);
        f.prefs.setStringList(QStringLiteral("favorite_configs"), {address(QStringLiteral("a"))});

        f.secrets.failReads = loadUnreadable;
        DebugCapture log;
        awaitTask(f.tunnel->loadConfig());
        // A list that cannot be read at load is reported through lastError, and the load itself
        // does not throw.
        QCOMPARE(f.tunnel->lastError().has_value(), loadUnreadable);
        // Set anew after the load, so a store that failed there answers again unless the step says
        // otherwise.
        f.secrets.failReads = step.endsWith(QLatin1String("reads failing"));
        f.secrets.failWrites = step.endsWith(QLatin1String("writes failing"));
        f.secrets.failRemoves = step.endsWith(QLatin1String("removes failing"));

        QSignalSpy spy(f.tunnel.get(), &TunnelProvider::changed);
        bool loadNotified = false;
        bool threw = false;
        try {
            if (step.startsWith(QLatin1String("add")))
                awaitTask(f.tunnel->addConfig(entry(QStringLiteral("n"))));
            else if (step.startsWith(QLatin1String("sync")))
                awaitTask(f.tunnel->syncManagedConfigs({entry(QStringLiteral("n"))}));
            else if (step.startsWith(QLatin1String("reset")))
                awaitTask(f.tunnel->resetAccountState());
            else
                loadNotified = true; // the load itself notified
        } catch (const std::exception &) {
            threw = true;
        }
        f.secrets.failReads = f.secrets.failWrites = f.secrets.failRemoves = false;

        QCOMPARE(threw, throws);
        QCOMPARE(loadNotified || !spy.isEmpty(), notified);
        QCOMPARE(storedNames(f.secrets), stored);
        QCOMPARE(names(f.tunnel->configs()), inMemory);
        // This holds for the row with the failing removal too, where the stored list itself is
        // still there.
        if (step.startsWith(QLatin1String("reset"))) {
            for (const char *key : {"active_config_index", "favorite_configs", "managed_config_keys"})
                QVERIFY2(!f.prefs.contains(QString::fromLatin1(key)), key);
        }
    }

    // After a sign-out the list that was never read belongs to nobody: a later save does not merge it.
    void aResetMakesAnUnreadListVoid()
    {
        TunnelFixture f;
        f.secrets.setValue(QStringLiteral("saved_configs"), storedList({"a"}));
        f.secrets.failReads = true;
        awaitTask(f.tunnel->loadConfig());
        f.secrets.failRemoves = true;
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(f.tunnel->resetAccountState()));
        f.secrets.failReads = f.secrets.failRemoves = false;
        QCOMPARE(storedNames(f.secrets), QStringList{"a"});

        // In secureStoreFailures the same addition after an unread load gives a, m, n. Here the
        // reset came in between, so the remaining "a" is overwritten and not taken into the new
        // list.
        awaitTask(f.tunnel->addConfig(entry(QStringLiteral("n"))));
        QCOMPARE(storedNames(f.secrets), QStringList{"n"});
        QCOMPARE(names(f.tunnel->configs()), QStringList{"n"});
    }

    // The list unread at load is read again once the store answers; a sign-out while that read waits
    // leaves nothing of either account stored.
    void aSignOutDuringTheReadAfterAnUnlockStoresNothing()
    {
        // Built by hand instead of through the fixture, because the provider needs the HeldReads
        // store. The provider is held by pointer so that it can be destroyed before the core is
        // reset at the end.
        Preferences prefs;
        HeldReads secrets;
        AppLifecycle lifecycle;
        ScriptedHostResolver resolver;
        CoreControl core;
        core.reset();
        auto tunnel = std::make_unique<TunnelProvider>(prefs, secrets, lifecycle, resolver);
        secrets.setValue(QStringLiteral("saved_configs"), storedList({"a", "m"}));
        prefs.setStringList(QStringLiteral("managed_config_keys"), {address(QStringLiteral("m"))});
        prefs.setInt(QStringLiteral("active_config_index"), 1);
        // With the store locked the load cannot read the list, and the provider remembers that it
        // is still unread.
        secrets.locked = true;
        awaitTask(tunnel->loadConfig());
        QVERIFY(tunnel->savedConfigsUnread());

        secrets.locked = false; // unlocked elsewhere
        secrets.heldKey = QStringLiteral("saved_configs");
        // Set after the load, so the read that is caught is the second one, set off by the
        // unlocked store.
        secrets.holding = true;
        // The key does not exist, so the answer is empty, but an answer is enough: it tells the
        // provider that the store can be read again, and the provider then reads its list.
        QVERIFY(!awaitTask(secrets.read(QStringLiteral("other")))); // someone's read: the store answers
        QVERIFY(TunnelFixture::waitUntil([&] { return secrets.waiting == 1; }));
        // The sign-out happens while the provider's read hangs. From here on, nothing that read
        // leads to may write the list or the preference keys again.
        awaitTask(tunnel->resetAccountState());
        QCOMPARE(storedNames(secrets), QStringList{"-"});
        secrets.holding = false;
        QVERIFY(TunnelFixture::waitUntil([&] { return secrets.passed == 1; }));
        // The read has its answer, but the provider's code after it may still be waiting in the
        // event loop. It gets its turn here, so that a wrong write would show in the checks below.
        QCoreApplication::processEvents();

        QCOMPARE(storedNames(secrets), QStringList{"-"});
        for (const char *key : {"active_config_index", "favorite_configs", "managed_config_keys"})
            QVERIFY2(!prefs.contains(QString::fromLatin1(key)), key);
        QVERIFY(tunnel->configs().isEmpty());
        tunnel.reset();
        core.reset();
    }

    void olderCopyMovesToSecureStorage()
    {
        TunnelFixture f;
        // The list starts out in the preferences and not in the secure store. After the load it
        // must be in the second and gone from the first, since it holds credentials.
        f.prefs.setString(QStringLiteral("saved_configs"), storedList({"a"}));
        awaitTask(f.tunnel->loadConfig());
        QCOMPARE(f.tunnel->configs().size(), 1);
        QVERIFY(f.secrets.contains(QStringLiteral("saved_configs")));
        QVERIFY(!f.prefs.contains(QStringLiteral("saved_configs")));
    }

    void migrationOfTheOldestSettings_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("migrates");
        // The server decides whether there is anything to migrate: credentials without one make no
        // configuration.
        QTest::newRow("empty server") << "" << false;
        QTest::newRow("server") << "old.example:443" << true;
    }
    void migrationOfTheOldestSettings()
    {
        QFETCH(QString, server);
        QFETCH(bool, migrates);
        TunnelFixture f;
        // The oldest form has one configuration spread over single preference keys and no list
        // anywhere.
        f.prefs.setString(QStringLiteral("server"), server);
        f.prefs.setString(QStringLiteral("user_id"), QStringLiteral("u-9"));
        f.prefs.setString(QStringLiteral("psk"), QStringLiteral("k-9"));
        f.prefs.setString(QStringLiteral("fingerprint"), QStringLiteral("firefox"));
        f.prefs.setInt(QStringLiteral("rotation_threshold_kb"), 128);
        awaitTask(f.tunnel->loadConfig());
        QCOMPARE(f.tunnel->configs().size(), migrates ? 1 : 0);
        if (!migrates) return;
        const TunnelConfig c = f.tunnel->configs().first();
        QCOMPARE(c.server, server);
        // The old keys set no listen address and no sni, so these two come from the defaults.
        QCOMPARE(c.listen, QStringLiteral("127.0.0.1:1080"));
        QCOMPARE(c.userId, QStringLiteral("u-9"));
        QCOMPARE(c.psk, QStringLiteral("k-9"));
        QCOMPARE(c.fingerprint, QStringLiteral("firefox"));
        QCOMPARE(c.rotationThresholdKb, 128);
        QCOMPARE(c.sni, QString::fromUtf8(build::defaultSni));
        QCOMPARE(f.tunnel->selectedIndex(), 0);
        QVERIFY(f.secrets.contains(QStringLiteral("saved_configs")));
        // The credentials and the old server key are gone; the rest stays.
        for (const char *k : {"user_id", "psk", "server"})
            QVERIFY(!f.prefs.contains(QString::fromLatin1(k)));
        QVERIFY(f.prefs.contains(QStringLiteral("fingerprint")));

        // After a sign-out the old configuration does not come back.
        awaitTask(f.tunnel->resetAccountState());
        // A new provider on the same stores acts as the next start. The fingerprint and the
        // rotation threshold may still be there, but without the server key no configuration is
        // made from them.
        TunnelProvider again(f.prefs, f.secrets, f.lifecycle, f.resolver);
        awaitTask(again.loadConfig());
        QVERIFY(again.configs().isEmpty());
    }

    void dnsMigration_data()
    {
        QTest::addColumn<QString>("configDns");
        QTest::addColumn<QString>("storedBefore"); // "" = missing
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("stored");
        QTest::newRow("own upstream") << "9.9.9.9:53"
                                      << ""
                                      << "9.9.9.9:53" << true;
        QTest::newRow("default upstream") << "1.1.1.1:53"
                                          << ""
                                          << "1.1.1.1:53" << false;
        QTest::newRow("already set") << "9.9.9.9:53"
                                     << "8.8.8.8:53"
                                     << "8.8.8.8:53" << true;
        // Kept by a version that took any text: read in the core's form, or the default.
        QTest::newRow("stored bare IPv6") << "1.1.1.1:53"
                                          << "fd00::1"
                                          << "[fd00::1]:53" << true;
        // The unusable text reads as the default, but its key stays in the preferences, so
        // "stored" is true here and false for the same text coming from a configuration.
        QTest::newRow("stored host name") << "1.1.1.1:53"
                                          << "dns.example"
                                          << "1.1.1.1:53" << true;
        QTest::newRow("configuration's bare IPv6") << "fd00::1"
                                                   << ""
                                                   << "[fd00::1]:53" << true;
        QTest::newRow("configuration's host name") << "dns.example"
                                                   << ""
                                                   << "1.1.1.1:53" << false;
    }
    void dnsMigration()
    {
        QFETCH(QString, configDns);
        QFETCH(QString, storedBefore);
        QFETCH(QString, setting);
        QFETCH(bool, stored);
        TunnelFixture f;
        // The configuration carries the old upstream in its own field, which the load reads for
        // the migration.
        json list = json::array({server(address("a"), configDns).toMap()});
        f.secrets.setValue(QStringLiteral("saved_configs"), QString::fromStdString(list.dump()));
        if (!storedBefore.isEmpty()) f.prefs.setString(QStringLiteral("dns_upstream"), storedBefore);
        awaitTask(f.tunnel->loadConfig());
        QCOMPARE(f.tunnel->dnsUpstream(), setting);
        QCOMPARE(f.prefs.contains(QStringLiteral("dns_upstream")), stored);
    }

    void liveSettingsOnlyWhileConnected_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("liveCalls");
        QTest::addColumn<bool>("storeFails");
        for (const char *s : {"dns", "killSwitch", "ipv6"}) {
            // IPv6 has no live call in the core: the setting waits for the next start even while
            // connected.
            const int live = QByteArray(s) == "ipv6" ? 0 : 1;
            QTest::addRow("%s, connected", s) << s << "connected" << live << false;
            QTest::addRow("%s, error", s) << s << "error" << 0 << false;
            QTest::addRow("%s, disconnected", s) << s << "disconnected" << 0 << false;
            // What the running tunnel does matters more than the next start: the core still gets it.
            QTest::addRow("%s, connected, preferences not written", s) << s << "connected" << live << true;
            QTest::addRow("%s, disconnected, preferences not written", s) << s << "disconnected" << 0 << true;
        }
    }
    void liveSettingsOnlyWhileConnected()
    {
        QFETCH(QString, setting);
        QFETCH(QString, state);
        QFETCH(int, liveCalls);
        QFETCH(bool, storeFails);
        TunnelFixture f;
        f.addServers({address("a")});
        if (state == QLatin1String("connected")) f.connected();
        if (state == QLatin1String("error")) {
            f.core.script("NavethStartTunnel", {{"reply", "refused"}});
            awaitTask(f.tunnel->connect());
        }
        // Connecting may already have made such calls, so only the difference from here on is
        // compared.
        const int dnsBefore = f.callsOf("NavethSetDNSUpstream");
        const int ksBefore = f.callsOf("NavethSetKillSwitch");
        QSignalSpy spy(f.tunnel.get(), &TunnelProvider::changed);
        f.core.script("NavethGetStats", {{"reply", "{}"}});
        // Comes after the setup, so that only the write of the changed setting can fail.
        f.prefs.setFailWrites(storeFails);
        // A write that fails reaches the caller as SettingNotStored, after the live call.
        auto set = [&](QCoro::Task<> task) {
            bool notStored = false;
            try {
                awaitTask(std::move(task));
            } catch (const SettingNotStored &) {
                notStored = true;
            }
            QCOMPARE(notStored, storeFails);
        };
        if (setting == QLatin1String("dns")) {
            set(f.tunnel->setDnsUpstream(QStringLiteral("9.9.9.9:53")));
            QCOMPARE(f.callsOf("NavethSetDNSUpstream") - dnsBefore, liveCalls);
            if (liveCalls) QCOMPARE(f.core.inspect().at("dns_upstream").get<std::string>(), "9.9.9.9:53");
            // With a failed write the provider still shows the new value for this run, while the
            // preferences hold nothing. The next start of the program would not know about it.
            QCOMPARE(f.tunnel->dnsUpstream(), QStringLiteral("9.9.9.9:53"));
            QCOMPARE(f.prefs.getString(QStringLiteral("dns_upstream")),
                     storeFails ? std::nullopt : std::optional(QStringLiteral("9.9.9.9:53")));
        } else if (setting == QLatin1String("killSwitch")) {
            set(f.tunnel->setKillSwitch(true));
            QCOMPARE(f.callsOf("NavethSetKillSwitch") - ksBefore, liveCalls);
            if (liveCalls) QCOMPARE(f.core.inspect().at("kill_switch").get<bool>(), true);
            QVERIFY(f.tunnel->killSwitch());
            QCOMPARE(f.prefs.getBool(QStringLiteral("kill_switch")), storeFails ? std::nullopt : std::optional(true));
        } else {
            set(f.tunnel->setDisableIPv6(false));
            QCOMPARE(f.callsOf("NavethSetDNSUpstream") + f.callsOf("NavethSetKillSwitch"),
                     dnsBefore + ksBefore);
            QCOMPARE(f.prefs.getBool(QStringLiteral("disable_ipv6")), storeFails ? std::nullopt : std::optional(false));
        }
        QVERIFY(spy.count() >= 1);
    }

    // The core keeps what it ran when it refuses a change: so do the setting, the screen and the next
    // start, and the refusal is kept beside it until the next change.
    void aRefusedLiveDnsChangeKeepsWhatTheCoreRuns()
    {
        TunnelFixture f;
        f.connected();
        awaitTask(f.tunnel->setDnsUpstream(QStringLiteral("9.9.9.9")));
        QCOMPARE(f.tunnel->dnsUpstream(), QStringLiteral("9.9.9.9:53"));
        QCOMPARE(f.core.inspect().at("dns_upstream").get<std::string>(), "9.9.9.9:53");

        // One refusal only: the later change to [fd00::1]:5353 has to go through.
        f.core.script("NavethSetDNSUpstream", {{"reply", "dns upstream unreachable"}, {"times", 1}});
        QSignalSpy spy(f.tunnel.get(), &TunnelProvider::changed);
        awaitTask(f.tunnel->setDnsUpstream(QStringLiteral("fd00::1")));
        QCOMPARE(f.tunnel->dnsUpstream(), QStringLiteral("9.9.9.9:53"));
        QCOMPARE(f.tunnel->dnsUpstreamError(), QStringLiteral("dns upstream unreachable"));
        // The refused address must not remain stored, or the next start would run something the
        // core has already turned down.
        QCOMPARE(f.prefs.getString(QStringLiteral("dns_upstream")), QStringLiteral("9.9.9.9:53"));
        QCOMPARE(f.core.inspect().at("dns_upstream").get<std::string>(), "9.9.9.9:53");
        QVERIFY(spy.count() >= 2);

        // start_document is the text the core was last started with. Reconnecting shows that the
        // kept upstream, not the refused one, goes into it.
        awaitTask(f.tunnel->disconnect());
        awaitTask(f.tunnel->connect());
        const json doc = json::parse(f.core.inspect().at("start_document").get<std::string>());
        QCOMPARE(doc.at("dns_upstream").get<std::string>(), "9.9.9.9:53");

        awaitTask(f.tunnel->setDnsUpstream(QStringLiteral("[fd00::1]:5353")));
        QCOMPARE(f.tunnel->dnsUpstream(), QStringLiteral("[fd00::1]:5353"));
        // A change the core accepts clears the kept refusal.
        QCOMPARE(f.tunnel->dnsUpstreamError(), QString());
        QCOMPARE(f.core.inspect().at("dns_upstream").get<std::string>(), "[fd00::1]:5353");

        // A text the core would refuse reaches neither the core nor the setting.
        const int calls = f.callsOf("NavethSetDNSUpstream");
        bool refused = false;
        try {
            awaitTask(f.tunnel->setDnsUpstream(QStringLiteral("dns.example")));
        } catch (const std::invalid_argument &) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(f.callsOf("NavethSetDNSUpstream"), calls);
        QCOMPARE(f.tunnel->dnsUpstream(), QStringLiteral("[fd00::1]:5353"));
    }

    // A refusal that comes back after the tunnel stopped and the user chose again takes nothing back:
    // the later choice is what the next start runs.
    void aLateRefusalKeepsALaterChoice()
    {
        TunnelFixture f;
        // The live call below hangs until it is released. With short limits it would end as a
        // timeout before the core could refuse it.
        Timings::set(farLimits());
        f.connected();
        awaitTask(f.tunnel->setDnsUpstream(QStringLiteral("9.9.9.9")));

        // Together the two mean that the call hangs first and answers with the refusal once it is
        // released.
        f.core.script("NavethSetDNSUpstream", {{"hang", true}, {"reply", "dns upstream unreachable"}, {"times", 1}});
        const int calls = f.callsOf("NavethSetDNSUpstream");
        auto live = f.tunnel->setDnsUpstream(QStringLiteral("8.8.8.8"));
        // The call must have reached the core before the tunnel stops, since otherwise there would
        // be no late answer to test.
        QVERIFY(TunnelFixture::waitUntil([&] { return f.callsOf("NavethSetDNSUpstream") > calls; }));
        awaitTask(f.tunnel->disconnect());
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        // The tunnel is down, so this choice is stored without a live call. It is the one that has
        // to survive.
        awaitTask(f.tunnel->setDnsUpstream(QStringLiteral("1.0.0.1")));

        f.core.release();
        awaitTask(std::move(live));
        QCOMPARE(f.tunnel->dnsUpstream(), QStringLiteral("1.0.0.1:53"));
        QCOMPARE(f.prefs.getString(QStringLiteral("dns_upstream")), QStringLiteral("1.0.0.1:53"));
        QCOMPARE(f.tunnel->dnsUpstreamError(), QString());
    }

    // The client's rule and the core's are one: the stand-in takes exactly the texts the client keeps
    // as they are, at a live change and at a start.
    void theCoreTakesTheClientsDnsUpstreams_data()
    {
        // The rows carry no expected result: isDnsUpstream gives the answer and the core has to
        // agree. They lie close to the borders of the rule, such as ports 0, 053 and 65536,
        // brackets around IPv4, a doubled "::" and a zone index.
        QTest::addColumn<QString>("upstream");
        for (const char *text : {"9.9.9.9:53", "0.0.0.0:1", "255.255.255.255:65535", "[fd00::1]:53",
                                 "[::]:53", "[::ffff:192.0.2.1]:853", "[2001:db8:0:0:0:0:0:1]:53",
                                 "fd00::1", "[fd00::1]", "::53", "9.9.9.9", "dns.example:53", "[garbage]:53",
                                 "999.1.1.1:53", "1..1.1:53", "9.9.9.9:0", "9.9.9.9:053", "9.9.9.9:65536",
                                 "[9.9.9.9]:53", "[fd00::1::2]:53", "[fe80::1%eth0]:53", ""})
            QTest::newRow(*text ? text : "empty") << QString::fromLatin1(text);
    }
    void theCoreTakesTheClientsDnsUpstreams()
    {
        QFETCH(QString, upstream);
        CoreControl core;
        core.reset();
        // An empty reply means that the core accepted the call, so "empty" and "valid" must
        // coincide here and at the start below.
        QCOMPARE(NavethFFI::setDnsUpstream(upstream).isEmpty(), isDnsUpstream(upstream));
        const json start = {{"server", "a.example:443"}, {"listen", "127.0.0.1:0"}, {"dns_upstream", upstream.toStdString()}};
        QCOMPARE(NavethFFI::startTunnel(QString::fromStdString(start.dump())).isEmpty(), isDnsUpstream(upstream));
        core.reset();
    }

    void settingsReachTheNextStart()
    {
        TunnelFixture f;
        f.addServers({address("a")});
        // All four settings are changed while disconnected, so the start document is the one way
        // they can reach the core.
        awaitTask(f.tunnel->setDisableIPv6(false));
        awaitTask(f.tunnel->setSystemKillSwitch(true));
        awaitTask(f.tunnel->setTlsFingerprintOverride(QStringLiteral("safari")));
        awaitTask(f.tunnel->setDnsUpstream(QStringLiteral("9.9.9.9:53")));
        SplitTunnelRules rules;
        // The rules are an argument of connect and not a stored setting. The excluded range
        // arrives in the document as split_tunnel_cidrs.
        rules.excludedIPs = {QStringLiteral("10.0.0.0/8")};
        awaitTask(f.tunnel->connect(rules));
        const json doc = json::parse(f.core.inspect().at("start_document").get<std::string>());
        QCOMPARE(doc.at("disable_ipv6").get<bool>(), false);
        QCOMPARE(doc.at("system_kill_switch").get<bool>(), true);
        QCOMPARE(doc.at("tls_fingerprint_override").get<std::string>(), "safari");
        QCOMPARE(doc.at("dns_upstream").get<std::string>(), "9.9.9.9:53");
        QCOMPARE(jsonText(doc.at("split_tunnel_cidrs")), R"(["10.0.0.0/8"])");

        // An empty override means "none" and removes the key instead of storing an empty text.
        awaitTask(f.tunnel->setTlsFingerprintOverride(QString()));
        QVERIFY(!f.prefs.contains(QStringLiteral("tls_fingerprint_override")));
        // Reads everything back from the stores, to show that the settings were written and not
        // merely held in memory.
        TunnelProvider again(f.prefs, f.secrets, f.lifecycle, f.resolver);
        awaitTask(again.loadConfig());
        QCOMPARE(again.tlsFingerprintOverride(), QString());
        QVERIFY(!again.disableIPv6());
        QVERIFY(again.systemKillSwitch());
        QCOMPARE(again.dnsUpstream(), QStringLiteral("9.9.9.9:53"));
    }

    void autostart_data()
    {
        // The script is JSON text for the core's install call, and an empty one lets the call
        // succeed. The error column is a prefix, because the text after it may vary.
        QTest::addColumn<QByteArray>("script"); // of NavethInstallAutostart; "" = none
        QTest::addColumn<bool>("switched");
        QTest::addColumn<QString>("error"); // prefix; "" = none
        QTest::newRow("installed") << QByteArray() << true << "";
        QTest::newRow("core refuses")
            << QByteArray(R"({"reply":"access denied"})") << false << "access denied";
        QTest::newRow("call fails") << QByteArray(R"({"null":true})") << false << "EXCEPTION: ";
        // Bounded like every tunnel call; what the late reply did is read back from the core.
        QTest::newRow("core answers after the limit")
            << QByteArray(R"({"hang":true})") << false << "TIMEOUT: installAutostart did not return in 20s";
    }
    void autostart()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, switched);
        QFETCH(QString, error);
        TunnelFixture f;
        if (!script.isEmpty()) f.core.script("NavethInstallAutostart", json::parse(script.toStdString()));
        QSignalSpy spy(f.tunnel.get(), &TunnelProvider::changed);
        awaitTask(f.tunnel->setAutostart(true));
        QCOMPARE(f.tunnel->autostart(), switched);
        // A successful switch signals once and a failed one twice.
        QCOMPARE(spy.count(), switched ? 1 : 2);
        // Stored only after success: a switch the core did not carry out must not look switched on
        // at the next start.
        QCOMPARE(f.prefs.contains(QStringLiteral("autostart")), switched);
        // The switch's error, not the tunnel's.
        QVERIFY2(error.isEmpty() || f.tunnel->autostartError().startsWith(error), qPrintable(f.tunnel->autostartError()));
        QCOMPARE(f.tunnel->autostartError().isEmpty(), error.isEmpty());
        QCOMPARE(f.tunnel->lastError(), std::nullopt);
        if (script.contains("hang")) {
            // The call did its work in the core after all, just too late. The provider has to find
            // that out by asking the core, so the switch turns on and the error goes, while the
            // preference stays unwritten.
            f.core.release();
            QVERIFY(TunnelFixture::waitUntil([&] { return f.tunnel->autostart(); }, 30000));
            QCOMPARE(f.tunnel->autostartError(), QString()); // its cause is gone
            QVERIFY(f.core.inspect().at("autostart").get<bool>());
            QVERIFY(!f.prefs.contains(QStringLiteral("autostart")));
        }
    }

    void autostartQueryAtLoad()
    {
        TunnelFixture f;
        // Preference and core disagree on purpose: the core knows what is really installed, so its
        // answer wins at load.
        f.prefs.setBool(QStringLiteral("autostart"), false);
        f.core.control({{"autostart", true}});
        awaitTask(f.tunnel->loadConfig());
        QVERIFY(f.tunnel->autostart());
    }

    void probes_data()
    {
        QTest::addColumn<QString>("reply"); // "" = the probe hangs past the limit
        QTest::addColumn<int>("latency");
        // The error text decides, not the latency: both replies carry 42 ms, but the one with
        // "timeout" counts as failed and gives -1.
        QTest::newRow("empty error") << QString::fromStdString(json{{"latency_ms", 42}, {"error", ""}}.dump())
                                     << 42;
        QTest::newRow("error") << QString::fromStdString(
                                      json{{"latency_ms", 42}, {"error", "timeout"}}.dump())
                               << -1;
        QTest::newRow("overruns the limit") << QString() << -1;
    }
    void probes()
    {
        QFETCH(QString, reply);
        QFETCH(int, latency);
        TunnelFixture f;
        f.addServers({address("a"), address("b")});
        if (reply.isEmpty())
            f.core.script("NavethTestConnection", {{"hang", true}});
        else
            f.core.script("NavethTestConnection", {{"reply", reply.toStdString()}});
        QSignalSpy spy(f.tunnel.get(), &TunnelProvider::changed);
        awaitTask(f.tunnel->pingAllServers());
        // Failed probes signal as well, so the count is 2 in all three rows.
        QCOMPARE(spy.count(), 2); // once per position
        QCOMPARE(f.tunnel->latencies(), (QMap<int, int>{{0, latency}, {1, latency}}));
    }

    // Every probe worker held by hung probes: the run's probes wait for one up to the probe limit
    // once, then count as failed, and the run ends.
    void probesWithNoWorkerForGoodFail()
    {
        TunnelFixture f;
        f.addServers({address("a"), address("b"), address("c")});
        f.core.script("NavethTestConnection", {{"hang", true}});
        const int probeWorkers = workerLane(Lane::probes).workers();
        std::vector<QCoro::Task<ConnectionTestResult>> held;
        // Four probes more than there are workers, so the surplus waits in the queue ahead of the
        // run started below.
        for (int i = 0; i < probeWorkers + 4; ++i)
            held.push_back(NavethBridge::testConnection(QStringLiteral("held%1.test:443").arg(i), "sni", "chrome"));
        // The run must not start before the last worker is taken, or one of its probes could still
        // get through to the core.
        QVERIFY(TunnelFixture::waitUntil([&] { return workerLane(Lane::probes).busy() == probeWorkers; }, 30000));
        QSignalSpy spy(f.tunnel.get(), &TunnelProvider::changed);
        auto probing = f.tunnel->pingAllServers();
        QVERIFY(TunnelFixture::waitUntil([&] { return spy.count() == 3; }, 10000));
        QCOMPARE(f.tunnel->latencies(), (QMap<int, int>{{0, -1}, {1, -1}, {2, -1}}));
        awaitTask(std::move(probing));
        // The hung calls are let go before the held tasks are awaited. Those that got a worker
        // return a result and those that never did may throw NoWorkerFree; either way they end
        // before the test leaves.
        f.core.release();
        for (auto &probe : held) {
            try {
                (void)awaitTask(std::move(probe));
            } catch (const NoWorkerFree &) {
            }
        }
    }

    void probeResultStaysWithItsServer()
    {
        TunnelFixture f;
        f.addServers({address("a")});
        // The delay leaves time to replace the list while the probe of "a" is on its way.
        f.core.script("NavethTestConnection", {{"delay_ms", 60}});
        auto probing = f.tunnel->pingAllServers();
        awaitTask(f.tunnel->resetAccountState());
        f.addServers({address("z")});
        awaitTask(std::move(probing));
        // "z" now stands at position 0, where "a" was when the probe began. The late result must
        // be dropped and not shown as the latency of "z".
        QVERIFY(f.tunnel->latencies().isEmpty());
    }

    void listOperations()
    {
        TunnelFixture f;
        // The label is the host without its port, and a text without a port is used whole.
        QCOMPARE(TunnelProvider::configLabel(server(QStringLiteral("host-only"))),
                 QStringLiteral("host-only"));
        QCOMPARE(TunnelProvider::configLabel(server(address("a"))), QStringLiteral("a.example"));
        f.addServers({address("a"), address("b")});
        QCOMPARE(f.tunnel->selectedIndex(), 0); // not necessarily the added one
        QSignalSpy spy(f.tunnel.get(), &TunnelProvider::changed);
        // Index 5 lies outside the two entries: the call does nothing and stays silent, where a
        // valid choice signals once and is stored.
        awaitTask(f.tunnel->selectConfig(5));
        QCOMPARE(spy.count(), 0);
        awaitTask(f.tunnel->selectConfig(1));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(f.prefs.getInt(QStringLiteral("active_config_index")), 1);

        // Gives the reset something to clear in all three preference keys, with "b" both a
        // favourite and managed.
        f.prefs.setStringList(QStringLiteral("favorite_configs"), {address("b")});
        awaitTask(f.tunnel->syncManagedConfigs({server(address("b"))}));
        awaitTask(f.tunnel->resetAccountState());
        QVERIFY(f.tunnel->configs().isEmpty());
        QCOMPARE(f.tunnel->selectedIndex(), -1);
        QVERIFY(!f.tunnel->isManaged(address("b")));
        for (const char *k : {"active_config_index", "favorite_configs", "managed_config_keys"})
            QVERIFY(!f.prefs.contains(QString::fromLatin1(k)));
        QVERIFY(!f.secrets.contains(QStringLiteral("saved_configs")));
    }

    void oneAutomaticConnectPerRun()
    {
        TunnelFixture f;
        f.prefs.setBool(QStringLiteral("auto_connect"), true);
        f.secrets.setValue(QStringLiteral("saved_configs"), storedList({"a"}));
        // The list is stored but not loaded yet, so there is nothing to connect to. This attempt
        // must not use up the one automatic connect of the run.
        awaitTask(f.tunnel->tryAutoConnect()); // before the load: spends nothing
        QCOMPARE(f.starts(), 0);
        awaitTask(f.tunnel->loadConfig());
        awaitTask(f.tunnel->tryAutoConnect());
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
        awaitTask(f.tunnel->disconnect());
        // The user has disconnected, so a second automatic connect would work against that choice.
        // The single counted start is the one made after the load.
        awaitTask(f.tunnel->tryAutoConnect());
        QCOMPARE(f.starts(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTunnelStore)
#include "test_tunnel_store.moc"
