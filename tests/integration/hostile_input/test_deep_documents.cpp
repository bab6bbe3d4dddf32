// Every reader of a document from the back end, the core or storage, given one nested just within
// the depth limit and one nested far past it (as a hostile back end or a tampered store can hold):
// the first reads as usual, the second fails the way a malformed one does, and only the part that
// nests too deep is lost where the reader keeps what it can.
#include "await_task.h"
#include "core_control.h"
#include "deep_json.h"
#include "fake_backend.h"
#include "task_wait.h"

#include "platform/app_lifecycle.h"
#include "platform/host_resolver.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "services/account/account_service.h"
#include "services/account/policy_provider.h"
#include "services/backend/brand_provider.h"
#include "services/core/naveth_bridge.h"
#include "services/http/backend_error.h"
#include "services/tunnel/speed_test_history.h"
#include "services/tunnel/tunnel_provider.h"
#include "util/bounded_json.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Past the limit: a depth that overflowed the stack.
constexpr int past = 60000;

using Reader = std::function<QString(const std::string &form, int depth)>;

// Gives an account service a fake back end that answers `route` with `body`, and turns the way the
// call ends into a word the test tables can compare. Only the two exception types below become
// words; another type would leave this function and fail the test by itself.
QString backendOutcome(const char *route, const std::string &body,
                       const std::function<void(AccountService &, const QString &)> &call)
{
    FakeBackend backend;
    DevFault fault;
    // A success status leaves the body as what decides between "read" and a failure.
    fault.status = 200;
    fault.body = QByteArray::fromStdString(body);
    backend->setFault(QString::fromLatin1(route), fault);
    AccountService service(backend.baseUrl());
    const QString token = backend.accessTokenFor("demo@naveth.test");
    try {
        // `call` must wait for its task to finish before it returns: the service and the back end
        // are locals here, and a failure has to surface inside this try to be named.
        call(service, token);
        return QStringLiteral("read");
    } catch (const FormatError &) {
        return QStringLiteral("format error");
    } catch (const BackendError &e) {
        // No row expects this prefix, so such an ending fails the comparison, and the message
        // shows in the test's output.
        return QStringLiteral("other failure: ") + QString::fromUtf8(e.what());
    }
}

// Built at first use and shared by the core readers and by the set-up and clean-up below. Each
// core reader scripts its own reply just before its call, so it doesn't rely on what an earlier
// row left.
CoreControl &core()
{
    static CoreControl control;
    return control;
}

// The names stay in the order the reader gave them, so a row checks order as well as survival.
// With nothing kept the result is "kept " with its trailing space, as the NUL rows for stored
// documents expect.
QString kept(const QStringList &names)
{
    return QStringLiteral("kept ") + names.join(QLatin1Char(','));
}

// The tables can then name a reader by a plain string. The key must match the row's "reader"
// column exactly: `value()` gives an empty function for an unknown name, which `readers()` checks
// for before calling.
const QHash<QString, Reader> &allReaders()
{
    static const QHash<QString, Reader> all{
        // The back end's replies.
        {"configuration reply",
         [](const std::string &form, int depth) {
             return backendOutcome(
                 "GET /v1/me/config", withNesting(form, depth),
                 [](AccountService &s, const QString &t) { waitTask(s.getConfig(t, {}, std::nullopt)); });
         }},
        {"locations reply",
         [](const std::string &form, int depth) {
             // This call takes no token, so the one offered is left unused.
             return backendOutcome("GET /v1/locations", withNesting(form, depth),
                                   [](AccountService &s, const QString &) { waitTask(s.getLocations()); });
         }},
        // The core's replies.
        {"statistics",
         [](const std::string &form, int depth) {
             core().script("NavethGetStats", {{"reply", withNesting(form, depth)}});
             // An unreadable reply shows as an empty result, not as an exception. Adding
             // `connState` to the outcome proves that the field beside the nested part was really
             // read.
             const auto stats = NavethBridge::getStats();
             return stats ? QStringLiteral("read ") + stats->connState : QStringLiteral("absent");
         }},
        {"policy status",
         [](const std::string &form, int depth) {
             core().script("NavethGetPolicyStatus", {{"reply", withNesting(form, depth)}});
             PolicyProvider policy(Preferences::instance());
             awaitTask(policy.refresh());
             // The reason is passed on as it is, so a refused document shows as "parse_error" and
             // another reason would show under its own name.
             return policy.status().reason.isEmpty() ? QStringLiteral("read") : policy.status().reason;
         }},
        {"connection test",
         [](const std::string &form, int depth) {
             core().script("NavethTestConnection", {{"reply", withNesting(form, depth)}});
             const auto r = awaitTask(NavethBridge::testConnection("h:443", "sni.example", "chrome", "", ""));
             // The failure is carried in the result. The latency is part of the outcome so that a
             // default value can't pass for a parsed one: the row's document gives "latency 5".
             return r.error ? QStringLiteral("failed") : QStringLiteral("latency %1").arg(r.latencyMs);
         }},
        // Storage.
        {"preferences file",
         [](const std::string &form, int depth) {
             QTemporaryDir dir;
             const QString path = dir.filePath(QStringLiteral("preferences.json"));
             QFile file(path);
             if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("no file");
             file.write(QByteArray::fromStdString(withNesting(form, depth)));
             // Closing flushes what QFile still buffers; without it the preferences could open an
             // empty or partial file.
             file.close();
             const Preferences prefs(path);
             QStringList names;
             // Asking in a fixed order keeps the outcome independent of how the keys are stored. A
             // key the document never had is simply not listed.
             for (const QString &key :
                  {QStringLiteral("before"), QStringLiteral("deep"), QStringLiteral("after")})
                 if (prefs.contains(key)) names << key;
             return kept(names);
         }},
        {"stored configurations",
         [](const std::string &form, int depth) {
             // These four are declared before the tunnel that is given them, so they are destroyed
             // after it.
             Preferences prefs;
             MemorySecureStore secrets;
             // The configurations are read from the secure store, not from the preferences.
             // `fromStdString` goes by length, so a NUL byte in the document is carried along
             // instead of ending it.
             secrets.setValue(QStringLiteral("saved_configs"),
                              QString::fromStdString(withNesting(form, depth)));
             AppLifecycle lifecycle;
             ScriptedHostResolver resolver;
             TunnelProvider tunnel(prefs, secrets, lifecycle, resolver);
             awaitTask(tunnel.loadConfig());
             QStringList names;
             // The label leaves out the port: "a.example:443" is listed as "a.example".
             for (const TunnelConfig &c : tunnel.configs())
                 names << TunnelProvider::configLabel(c);
             return kept(names);
         }},
        {"speed-test history",
         [](const std::string &form, int depth) {
             Preferences prefs;
             prefs.setString(SpeedTestHistory::key(), QString::fromStdString(withNesting(form, depth)));
             QStringList names;
             for (const SpeedTestResult &r : SpeedTestHistory(prefs).load())
                 names << r.serverLabel;
             return kept(names);
         }},
        {"brand cache",
         [](const std::string &form, int depth) {
             Preferences prefs;
             // The instance is shared by the whole process while `prefs` lives only in this
             // reader, so it is set back below before `prefs` is destroyed.
             Preferences::setInstance(&prefs);
             prefs.setString(QString::fromLatin1(BrandProvider::kCacheKey),
                             QString::fromStdString(withNesting(form, depth)));
             BrandProvider brand(prefs);
             awaitTask(brand.hydrate());
             // Two things are told at once: which brand is in force after hydrating, and whether
             // the cached text is still stored. A refused cache must give the default brand and
             // also be removed.
             const QString outcome =
                 brand.brand().name + (prefs.contains(QString::fromLatin1(BrandProvider::kCacheKey))
                                           ? QStringLiteral(", cached")
                                           : QStringLiteral(", cache dropped"));
             Preferences::setInstance(nullptr);
             return outcome;
         }},
    };
    return all;
}

} // namespace

// QTest runs `readers()` and `nulBytes()` once for each row their `_data` functions add. A new
// reader needs an entry in `allReaders()` and rows in both tables.
class TestDeepDocuments : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { core().reset(); }
    void cleanupTestCase() { core().reset(); }

    void readers_data()
    {
        // The values streamed into each row must follow these columns in order and type, and
        // QFETCH looks them up by these names.
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("form"); // "@" is where the arrays go
        QTest::addColumn<QString>("within");
        QTest::addColumn<QString>("past");

        // Three containers are open at the "@": the object, the "strategies" array and its entry.
        // The "nodes" array has closed again and doesn't count.
        QTest::newRow("back end: configuration") << "configuration reply"
                                                 << R"({"nodes":[],"strategies":[{"node_id":"n","x":@}]})"
                                                 << "read"
                                                 << "format error";
        QTest::newRow("back end: locations") << "locations reply"
                                             << R"({"countries":[],"x":@})"
                                             << "read"
                                             << "format error";
        QTest::newRow("core: statistics") << "statistics"
                                          << R"({"conn_state":"connected","x":@})"
                                          << "read connected"
                                          << "absent";
        QTest::newRow("core: policy status") << "policy status"
                                             << R"({"active":true,"x":@})"
                                             << "read"
                                             << "parse_error";
        QTest::newRow("core: connection test") << "connection test"
                                               << R"({"latency_ms":5,"x":@})"
                                               << "latency 5"
                                               << "failed";
        QTest::newRow("stored: preferences lose only the deep key") << "preferences file"
                                                                    << R"({"before":1,"deep":@,"after":"x"})"
                                                                    << "kept before,deep,after"
                                                                    << "kept before,after";
        // The deep part sits four containers down, inside the second entry. That whole entry goes,
        // while the ones on either side stay in order.
        QTest::newRow("stored: configurations lose only the deep one")
            << "stored configurations"
            << R"([{"server":"a.example:443"},{"server":"b.example:443","strategies":[{"x":@}]},{"server":"c.example:443"}])"
            << "kept a.example,b.example,c.example"
            << "kept a.example,c.example";
        QTest::newRow("stored: speed-test history loses only the deep entry")
            << "speed-test history"
            << R"([{"server_label":"a"},{"server_label":"b","x":@},{"server_label":"c"}])"
            << "kept a,b,c"
            << "kept a,c";
        // The cache is one document with no separate entries to save, so the cached name is lost
        // along with the deep part.
        QTest::newRow("stored: brand cache")
            << "brand cache"
            << R"({"name":"Cached","x":@})"
            << "Cached, cached" << RuntimeBrand::defaultBrand().name + ", cache dropped";
    }

    void readers()
    {
        QFETCH(QString, reader);
        QFETCH(QString, form);
        QFETCH(QString, within);
        QFETCH(QString, past);
        const Reader read = allReaders().value(reader);
        QVERIFY(read);
        // The form's own open containers use up part of the limit. With three open, as in the
        // configuration row, `maxDepth - 3` arrays are put in.
        QCOMPARE(read(form.toStdString(), int(boundedjson::maxDepth) - openBefore(form)), within);
        // The fetched column `past` hides the constant of that name, so the depth needs the `::`.
        QCOMPARE(read(form.toStdString(), ::past), past);
    }

    // A NUL byte is never JSON: after a document (where nlohmann's reader would end the input there) it
    // fails the reader as malformed text does, like one inside the document. The core's replies are C
    // strings, which end at a NUL: what follows it never reaches their readers.
    void nulBytes_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("outcome");
        // Built by length, since a "\0" literal taken as a C string would give an empty array.
        const QByteArray nul(1, '\0');
        struct Case {
            const char *name, *reader, *document;
            QString after, inside;
        };
        const QString dropped = RuntimeBrand::defaultBrand().name + ", cache dropped";
        // Only the core rows differ between the two outcomes. With the NUL after it, the
        // statistics reply still ends as a whole document and reads "connected"; with the NUL
        // inside, the text stops before its closing brace and nothing can be read. The stored
        // lists keep nothing in either case: unlike a deep entry, a NUL costs the whole document.
        const Case cases[] = {
            {"back end: configuration", "configuration reply", R"({"nodes":[]})", "format error",
             "format error"},
            {"back end: locations", "locations reply", R"({"countries":[]})", "format error", "format error"},
            {"core: statistics", "statistics", R"({"conn_state":"connected"})", "read connected", "absent"},
            {"core: policy status", "policy status", R"({"active":true})", "read", "parse_error"},
            {"core: connection test", "connection test", R"({"latency_ms":5})", "latency 5", "failed"},
            {"stored: preferences", "preferences file", R"({"before":1,"after":"x"})", "kept ", "kept "},
            {"stored: configurations", "stored configurations", R"([{"server":"a.example:443"}])", "kept ",
             "kept "},
            {"stored: speed-test history", "speed-test history", R"([{"server_label":"a"}])", "kept ",
             "kept "},
            {"stored: brand cache", "brand cache", R"({"name":"Cached"})", dropped, dropped},
        };
        for (const Case &c : cases) {
            const QByteArray document(c.document);
            // A full document stands on each side of the NUL, so a reader that stopped there would
            // succeed and be caught by the expected failure.
            QTest::addRow("%s, NUL after", c.name) << c.reader << document + nul + document << c.after;
            // The NUL goes just before the last bracket: `{"nodes":[]`, NUL, `}`.
            QTest::addRow("%s, NUL inside", c.name)
                << c.reader << document.left(document.size() - 1) + nul + document.right(1) << c.inside;
        }
    }
    void nulBytes()
    {
        QFETCH(QString, reader);
        QFETCH(QByteArray, text);
        QFETCH(QString, outcome);
        // These documents hold no "@", so there is no place for arrays and the depth is 0.
        // `toStdString` keeps the bytes after a NUL.
        QCOMPARE(allReaders().value(reader)(text.toStdString(), 0), outcome);
    }

private:
    // Containers still open where the arrays go: with them the document is as deep as allowed.
    static int openBefore(const QString &form)
    {
        // Every bracket before the "@" is counted, even one within a string, so a form must not
        // have brackets in its strings there.
        int open = 0;
        for (const QChar c : form.left(form.indexOf(QLatin1Char('@')))) {
            if (c == QLatin1Char('{') || c == QLatin1Char('[')) ++open;
            if (c == QLatin1Char('}') || c == QLatin1Char(']')) --open;
        }
        return open;
    }
};

QTEST_GUILESS_MAIN(TestDeepDocuments)
#include "test_deep_documents.moc"
