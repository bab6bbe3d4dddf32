// Configuration fetch and event stream, location choice and the data operations, against the
// development back end.
#include "account_fixture.h"
#include "deep_json.h"

#include "services/http/backend_error.h"

#include <QTimer>

#include <functional>

using namespace std::chrono_literals;

namespace {

// Drives the account provider and its data operations through requests to the fixture's back end,
// then compares what a call returned with the requests the back end recorded and with what is left
// in preferences and secure storage. A fault set on a route changes its answers and clearRequests
// restarts the count, so the order of setFault, clearRequests and the call under test matters. The
// operations table turns results of different types, and exceptions, into one word, which lets the
// signed-out and failing-server cases run as plain data rows. Each test builds its own fixture and
// signs in, or just loads, before it looks at anything.
const QString configRoute = QStringLiteral("GET /v1/me/config");
const QString streamRoute = QStringLiteral("GET /v1/me/config/stream");

// Countries in the order first seen, without repeats, so a document whose nodes are all in nl
// equals the one-element list {"nl"}. at() throws on a missing key, so a node without a country
// fails the test instead of being passed over.
QStringList nodeCountries(const nlohmann::json &doc)
{
    QStringList out;
    for (const auto &node : doc.at("nodes"))
        out.append(QString::fromStdString(node.at("country").get<std::string>()));
    out.removeDuplicates();
    return out;
}

// What a data operation gave back, as one word a table can hold.
using Outcome = std::function<QCoro::Task<QString>(AccountData &)>;

// Fallback for results whose content does not matter to the tables. Overload resolution prefers
// the more specialised templates for optional and QList and the plain functions for bool and
// UsageReport, so just the remaining types end up here.
template <typename T> QString describe(const T &)
{
    return QStringLiteral("value");
}
// Tells a missing result from a present one; the type inside is ignored, so an optional that holds
// an empty list still reads "value".
template <typename T> QString describe(const std::optional<T> &v)
{
    return v ? QStringLiteral("value") : QStringLiteral("absent");
}
template <typename T> QString describe(const QList<T> &v)
{
    return v.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}
// Has to stand before outcome(): for a built-in type the name is looked up where that template is
// defined, and a later overload would be passed over for the generic one, giving "value" for true
// and false alike.
QString describe(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
// A report counts as empty with zero bytes, a remaining quota of -1 and no series. The period is
// then appended, so "empty report 7d" also shows that the period asked for came back in the
// placeholder.
QString describe(const UsageReport &r)
{
    return r.totalBytes == 0 && r.quotaRemaining == -1 && r.series.isEmpty()
               ? QStringLiteral("empty report ") + r.period
               : QStringLiteral("report");
}

// Wraps one operation so that its result, or the exception it ends with, becomes a string: "done"
// for no value, the word from describe() for a value, and a prefix with the code or message for a
// failure. Call must return a task, whose value_type picks the branch at compile time.
template <typename Call> Outcome outcome(Call call)
{
    // A lambda that is a coroutine reads its captures from the closure, not from its own frame, so
    // the Outcome has to outlive the task. The tests call and await in one full expression, which
    // keeps the copy returned by value() alive until the await is over.
    return [call](AccountData &p) -> QCoro::Task<QString> {
        try {
            // A task without a value cannot be stored in a variable, so that branch just awaits
            // it. A plain if would not do, because both branches would have to compile for both
            // kinds of task.
            if constexpr (std::is_void_v<
                              typename std::invoke_result_t<Call, AccountData &>::value_type>) {
                co_await call(p);
                co_return QStringLiteral("done");
            } else {
                auto value = co_await call(p);
                co_return describe(value);
            }
        } catch (const AuthException &e) {
            co_return QStringLiteral("auth:") + e.code;
        } catch (const ApiException &e) {
            // A message that begins with "HTTP " is cut down to the status, so a 500 reads
            // "api:HTTP 500" whatever text follows it. Other messages, such as not_authenticated,
            // are codes in themselves and stay whole.
            co_return QStringLiteral("api:") + (e.message.startsWith(QLatin1String("HTTP "))
                                                    ? QStringLiteral("HTTP %1").arg(e.statusCode)
                                                    : e.message);
        } catch (const StateError &e) {
            co_return QStringLiteral("state:") + QString::fromUtf8(e.what());
        } catch (const std::exception &e) {
            // This handler stands last because it would otherwise catch the types derived from
            // std::exception. No row expects "error", so an exception of another kind shows up as
            // a mismatch.
            co_return QStringLiteral("error");
        }
    };
}

// Maps the name used in the data rows to the call with fixed arguments. The account data comes in
// as a parameter, so one table, built on first use, serves the fixtures of all tests. A row whose
// name has no entry gets an empty function from value(), and calling that throws
// std::bad_function_call; a new row needs an entry here.
const QHash<QString, Outcome> &operations()
{
    static const QHash<QString, Outcome> ops = {
        {"getReferrals", outcome([](AccountData &p) { return p.getReferrals(); })},
        {"createWebHandoff",
         outcome([](AccountData &p) { return p.createWebHandoff(QStringLiteral("/app/billing")); })},
        {"redeemPromo", outcome([](AccountData &p) { return p.redeemPromo(QStringLiteral("NOPE")); })},
        {"redeemReferral",
         outcome([](AccountData &p) { return p.redeemReferral(QStringLiteral("NOPE")); })},
        {"previewReferral",
         outcome([](AccountData &p) { return p.previewReferral(QStringLiteral("NOPE")); })},
        {"approveQrLogin", outcome([](AccountData &p) {
             return p.approveQrLogin(QStringLiteral("Windows (via QR)"), QStringLiteral("unknown-nonce"));
         })},
        {"listDevices", outcome([](AccountData &p) { return p.listDevices(); })},
        {"deleteDevice", outcome([](AccountData &p) { return p.deleteDevice(QStringLiteral("d1")); })},
        {"listSessions", outcome([](AccountData &p) { return p.listSessions(); })},
        {"revokeSession", outcome([](AccountData &p) { return p.revokeSession(QStringLiteral("s1")); })},
        {"listPayments", outcome([](AccountData &p) { return p.listPayments(); })},
        {"getUsage", outcome([](AccountData &p) { return p.getUsage(QStringLiteral("7d")); })},
        {"getUsageByNode",
         outcome([](AccountData &p) { return p.getUsageByNode(QStringLiteral("7d")); })},
        {"attachEmail", outcome([](AccountData &p) {
             return p.attachEmail(QStringLiteral("x@y.test"), QStringLiteral("pw"));
         })},
        {"detachEmail", outcome([](AccountData &p) { return p.detachEmail(); })},
        {"attachPassphrase", outcome([](AccountData &p) -> QCoro::Task<bool> {
             // Keeps just whether the returned passphrase has text, so no row depends on its
             // words. The lambda names its return type, which leads describe() to the bool form.
             co_return !(co_await p.attachPassphrase()).isEmpty();
         })},
        {"detachPassphrase", outcome([](AccountData &p) { return p.detachPassphrase(); })},
        {"fetchPolicyPref", outcome([](AccountData &p) { return p.fetchPolicyPref(); })},
        {"savePolicyOverlay",
         outcome([](AccountData &p) { return p.savePolicyOverlay(nlohmann::ordered_json::array()); })},
    };
    return ops;
}

} // namespace

// Reaches a state the public operations never leave behind: a tag whose document is gone.
class AccountProviderTestAccess {
public:
    // Leaves the tag alone, which is the point: the next fetch is still conditional although there
    // is nothing left that "unchanged" could refer to.
    static void dropDocument(AccountProvider &p) { p.configCache_.reset(); }
    // Lets a test wait for the end of a fetch that a stream event started. The request count alone
    // shows that the request has reached the back end, not that its answer has been handled.
    static bool streamFetchRunning(const AccountProvider &p) { return p.streamFetchRunning_; }
};

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the rows for
// the slot of the same name without the ending.
class TestAccountOperations : public QObject {
    Q_OBJECT
private slots:
    // The tag and the document have to change together. One provider meets a 304, then a document
    // without a tag, then a 503, and the returned result is compared with the stored state after
    // each. The steps build on each other: the 304 needs the tag left by the sign-in.
    void entityTagFollowsItsDocument()
    {
        AccountFixture f;
        f.loadAndSignIn();
        const auto tag = f.provider->configEtag();
        QVERIFY(tag);
        QCOMPARE(f.prefs.getString(QStringLiteral("naveth.account.config_etag")), tag);
        QVERIFY(AccountFixture::secureStore().contains(QStringLiteral("naveth.account.config_cache")));
        // The sign-in has passed the policy on exactly once, as a pair of the disabled flag and
        // the overlay as JSON text. The size is checked again after the 304, which must not pass
        // it on a second time.
        QCOMPARE(f.overlays.size(), 1);
        QCOMPARE(f.overlays.last(), std::make_pair(false, QStringLiteral("[]")));

        // Unchanged: sent with the tag, answered 304, nothing replaced; configLoaded was already set.
        f.backend.clearRequests();
        // The sign-in has already notified, so the count is compared with this value and not with
        // zero.
        const int notified = f.spy->count();
        QCOMPARE(f.await(f.provider->refreshConfig()), AccountProvider::ConfigRefresh::Unchanged);
        QCOMPARE(f.backend.requestsTo(configRoute).first().header("If-None-Match"), tag->toUtf8());
        QCOMPARE(f.spy->count(), notified);
        QCOMPARE(f.overlays.size(), 1);

        // A document without a tag: the stored tag goes, so it never names another document.
        DevFault noTag;
        noTag.status = 200;
        noTag.body = QByteArray(R"({"nodes":[],"policy_disabled":true,"policy_overlay":[{"d":"x"}]})");
        f.backend.setFault(configRoute, noTag);
        QCOMPARE(f.await(f.provider->refreshConfig()), AccountProvider::ConfigRefresh::Updated);
        QVERIFY(!f.provider->configEtag());
        QVERIFY(!f.prefs.contains(QStringLiteral("naveth.account.config_etag")));
        QCOMPARE(f.overlays.last(), std::make_pair(true, QStringLiteral(R"([{"d":"x"}])")));

        // A back-end failure is told apart from "unchanged".
        DevFault down;
        down.status = 503;
        f.backend.setFault(configRoute, down);
        QCOMPARE(f.await(f.provider->refreshConfig()), AccountProvider::ConfigRefresh::Failed);
        // A 503 says that the fetch failed and nothing about the session, so the account stays
        // signed in.
        QVERIFY(f.provider->signedIn());
    }

    void unreadableDocumentDropsItsTag_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("olderCopy"); // in the preferences, from before secure storage
        // The nested part goes where the @ stands, so the text opens like an ordinary
        // configuration and just its "x" member is 60,000 levels deep.
        const QString deep = QString::fromStdString(withNesting(R"({"nodes":[],"x":@})", 60000));
        QTest::newRow("malformed") << QStringLiteral("[1") << false;
        QTest::newRow("nested too deep") << deep << false;
        QTest::newRow("older copy nested too deep") << deep << true;
    }

    // The document goes with its tag, so an unreadable one is not read again at every start.
    void unreadableDocumentDropsItsTag()
    {
        QFETCH(QString, text);
        QFETCH(bool, olderCopy);
        const QString cacheKey = QStringLiteral("naveth.account.config_cache");
        AccountFixture f;
        // A tag is stored beside the text so that its removal can be seen below. The quotes belong
        // to the tag itself, as HTTP writes it in the header.
        f.prefs.setString(QStringLiteral("naveth.account.config_etag"), QStringLiteral("\"v1\""));
        if (olderCopy)
            f.prefs.setString(cacheKey, text);
        else
            AccountFixture::secureStore().setValue(cacheKey, text);
        // Awaited without a catch: an exception from the parser that got out of load() would fail
        // the test too.
        f.await(f.provider->load());
        QVERIFY(!f.provider->configCache());
        QVERIFY(!f.provider->configEtag());
        QVERIFY(!f.prefs.contains(QStringLiteral("naveth.account.config_etag")));
        // Both places are checked in every row, because a text left in the preferences could be
        // picked up again as an older copy by a later start.
        QVERIFY(!f.prefs.contains(cacheKey));
        QVERIFY(!AccountFixture::secureStore().contains(cacheKey));
    }

    // A configuration nested 60,000 arrays deep inside a strategy: refused while it is read, so the
    // sign-in completes, the fetch fails as a malformed reply does, nothing is cached and the next
    // start is clean.
    void deepConfigurationFailsAsAFormatError()
    {
        const QString cacheKey = QStringLiteral("naveth.account.config_cache");
        AccountFixture f;
        DevFault hostile;
        hostile.status = 200;
        hostile.body = QByteArray::fromStdString(
            withNesting(R"({"nodes":[],"strategies":[{"node_id":"n1","params":@}]})", 60000));
        // A negative count keeps the fault until clearFaults, so the fetch during the sign-in, the
        // refresh and the direct call all get the same answer.
        hostile.times = -1;
        f.backend.setFault(configRoute, hostile);

        f.loadAndSignIn();
        QVERIFY(f.provider->signedIn());
        QVERIFY(f.count(configRoute) >= 1);
        // configLoaded says that the first attempt has ended, not that a document is there: it is
        // true here while configCache is empty.
        QVERIFY(f.provider->configLoaded());
        QVERIFY(!f.provider->configCache());
        QVERIFY(f.overlays.isEmpty());
        QCOMPARE(f.await(f.provider->refreshConfig()), AccountProvider::ConfigRefresh::Failed);
        QVERIFY(!AccountFixture::secureStore().contains(cacheKey));

        // The provider turns the error into Failed, which hides its type. A service of its own,
        // called with a valid token and without a tag, shows the exception underneath.
        AccountService service(f.backend.baseUrl());
        const QString token = f.fake.accessTokenFor(QString::fromLatin1(AccountFixture::demoEmail));
        QVERIFY_THROWS_EXCEPTION(FormatError, f.await(service.getConfig(token, {}, std::nullopt)));

        // The next start: the same session, no document, and a fetch that works once the back end does.
        f.backend.clearFaults();
        // Replaces the provider while preferences and secure storage keep their content, which is
        // what a restart leaves behind.
        f.makeProvider();
        f.await(f.provider->load());
        QVERIFY(f.provider->signedIn());
        QVERIFY(!f.provider->configCache());
        QCOMPARE(f.await(f.provider->refreshConfig()), AccountProvider::ConfigRefresh::Updated);
        QVERIFY(f.provider->configCache());
    }

    // A 304 is of use just while the document it confirms is held. With the document dropped and
    // the tag kept, the first request is conditional, the answer confirms nothing the provider
    // has, and it asks once more. One refreshConfig call therefore makes two requests and ends as
    // Updated.
    void unchangedWithoutDocumentFetchesAgain()
    {
        AccountFixture f;
        f.loadAndSignIn();
        f.backend.clearRequests();
        QVERIFY(f.provider->configEtag());
        AccountProviderTestAccess::dropDocument(*f.provider);
        QCOMPARE(f.await(f.provider->refreshConfig()), AccountProvider::ConfigRefresh::Updated);
        const auto requests = f.backend.requestsTo(configRoute);
        QCOMPARE(requests.size(), 2);
        QVERIFY(!requests[0].header("If-None-Match").isEmpty());
        // The repeat must leave the tag out; with it the back end could answer 304 again and the
        // document would still be missing.
        QVERIFY(requests[1].header("If-None-Match").isEmpty());
        QVERIFY(f.provider->configCache());
    }

    // load() reads the copy from the preferences, keeps it together with its tag and moves it: the
    // same text ends up in secure storage and the preference is gone. The tag stays valid because
    // the document has not changed.
    void olderConfigCopyMovesToSecureStorage()
    {
        AccountFixture f;
        f.prefs.setString(QStringLiteral("naveth.account.config_cache"), QStringLiteral(R"({"nodes":[]})"));
        f.prefs.setString(QStringLiteral("naveth.account.config_etag"), QStringLiteral("\"v1\""));
        // The copy belongs to a stored session (a start without one drops it).
        AccountFixture::secureStore().setValue(QStringLiteral("naveth.account.access_token"), QStringLiteral("at"));
        AccountFixture::secureStore().setValue(QStringLiteral("naveth.account.refresh_token"), QStringLiteral("rt"));
        f.await(f.provider->load());
        QVERIFY(f.provider->configCache());
        QCOMPARE(f.provider->configEtag(), std::optional(QStringLiteral("\"v1\"")));
        QVERIFY(!f.prefs.contains(QStringLiteral("naveth.account.config_cache")));
        QCOMPARE(AccountFixture::secureStore().value(QStringLiteral("naveth.account.config_cache")),
                 std::optional(QStringLiteral(R"({"nodes":[]})")));
    }

    // Takes one provider through refused opens, a working stream and a refused open again, so the
    // delay built up in the first part is what the event in the second has to reset.
    void streamBackoffAndReset()
    {
        AccountFixture f;
        // Without the spacing between starts, which would fold the burst below into one fetch.
        Timings unspaced;
        unspaced.streamFetchSpacing = std::chrono::milliseconds(0);
        // Set before the sign-in, so the fetches from there on run without the usual spacing.
        Timings::set(unspaced);
        f.loadAndSignIn();
        DevFault refused;
        refused.status = 500;
        refused.times = -1;
        f.backend.setFault(streamRoute, refused);
        // The timer is found by its object name, so the provider has to keep that name; after a
        // change there this would be null.
        auto *timer = f.provider->findChild<QTimer *>(QStringLiteral("configStreamReconnectTimer"));
        QVERIFY(timer);

        // Each failed open waits longer before the next, up to 30 s; firing the timer stands in for the wait.
        QList<int> delays;
        f.provider->startConfigStream();
        for (int i = 0; i < 7; ++i) {
            QTRY_VERIFY(timer->isActive());
            // Read before start(0), which replaces the interval with 0.
            delays.append(timer->interval());
            timer->start(0);
            // startConfigStream makes open number 1 and round i fires the timer for number i + 2,
            // so the seventh round, with i = 6, ends at 8.
            QTRY_COMPARE(f.count(streamRoute), i + 2);
        }
        // Doubling 16000 would give 32000, so the sixth delay is cut to the limit of 30000 and the
        // seventh stays there.
        QCOMPARE(delays, (QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
        QVERIFY(f.provider->signedIn()); // a refused stream never signs out

        // Stopping keeps the delay; an event resets it.
        f.provider->stopConfigStream();
        // A stop has to cancel the pending reconnect as well, or the timer would open a stream
        // again after it.
        QVERIFY(!timer->isActive());
        f.backend.clearFaults();
        f.backend.clearRequests();
        f.provider->startConfigStream();
        // The stream must be open before the event is sent, so that the event has a listener.
        QTRY_COMPARE(f.backend.openStreams(), 1);
        const QString accountId = f.provider->me()->accountId;
        f.backend.notifyAccount(accountId, QStringLiteral("config_changed"));
        QTRY_COMPARE(f.count(configRoute), 1);
        // The burst must find no fetch running, or all of it joins the one in flight.
        QTRY_VERIFY(!AccountProviderTestAccess::streamFetchRunning(*f.provider));
        // Events coalesce: a burst leads to one fetch in flight and at most one after it.
        for (int i = 0; i < 5; ++i)
            f.backend.notifyAccount(accountId, QStringLiteral("config_changed"));
        // One fetch came from the single event. In the burst the first event starts a fetch and
        // the other four share the one that follows it, so the count is 1 + 2 = 3.
        QTRY_COMPARE(f.count(configRoute), 3);
        // Gives a surplus fetch time to show itself; the count of 3 could otherwise be read just
        // before a fourth request.
        QTest::qWait(50);
        QCOMPARE(f.count(configRoute), 3);

        f.provider->stopConfigStream();
        f.backend.setFault(streamRoute, refused);
        f.provider->startConfigStream();
        QTRY_VERIFY(timer->isActive());
        // The delay had reached 30000 ms and a stop does not lower it, so 1000 here can come from
        // the event alone.
        QCOMPARE(timer->interval(), 1000);
        f.provider->stopConfigStream();
    }

    // The latest choice has to win whichever answer arrives last. The test follows the fetches by
    // the request count, because it needs the second choice to be made while the first fetch is
    // still open.
    void slowFetchForOldLocationNeverWins()
    {
        AccountFixture f;
        f.loadAndSignIn();
        DevFault slow;
        // Leaves 150 ms in which the second choice can be made before the first request is
        // answered.
        slow.headDelayMs = 150;
        f.backend.setFault(configRoute, slow);
        f.backend.clearRequests();

        LocationSelection de;
        de.country = QStringLiteral("de");
        f.await(f.provider->setLocationSelection(de));
        // The request for de must have reached the back end before nl is chosen, or there would be
        // no old fetch to overtake.
        QTRY_COMPARE(f.count(configRoute), 1);
        LocationSelection nl;
        nl.country = QStringLiteral("nl");
        f.await(f.provider->setLocationSelection(nl));
        QTRY_COMPARE(f.count(configRoute), 2);
        // Presence and content are waited for together: the cache can be empty while the new
        // document is on its way, and nodeCountries needs one to read.
        QTRY_VERIFY(f.provider->configCache() &&
                    nodeCountries(*f.provider->configCache()) == QStringList{"nl"});
        QTest::qWait(250); // the slow answer for the old choice arrives and is dropped
        QCOMPARE(nodeCountries(*f.provider->configCache()), QStringList{"nl"});
        QCOMPARE(f.prefs.getString(QStringLiteral("naveth.account.location_selection")),
                 QStringLiteral(R"({"country":"nl"})"));
        // Neither request carried the tag of the previous choice.
        for (const DevRecord &r : f.backend.requestsTo(configRoute))
            QVERIFY(r.header("If-None-Match").isEmpty());

        // Automatic: no stored choice, no location parameters.
        f.backend.clearRequests();
        f.await(f.provider->setLocationSelection({}));
        QVERIFY(!f.prefs.contains(QStringLiteral("naveth.account.location_selection")));
        QTRY_COMPARE(f.count(configRoute), 1);
        QVERIFY(f.backend.requestsTo(configRoute).first().query.isEmpty());
    }

    void signedOutResults_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("withService");
        QTest::addColumn<QString>("expected");
        // Operation, outcome with a server but no session, outcome without a server. Calls that
        // fill a view or answer yes or no give absent, empty or false; the others throw. For the
        // five that change the sign-in methods or the overlay, the missing server is reported
        // ahead of the missing session: state:server_url_missing instead of auth:not_logged_in.
        const QList<std::tuple<const char *, const char *, const char *>> rows = {
            {"getReferrals", "absent", "absent"},
            {"createWebHandoff", "api:not_authenticated", "api:not_authenticated"},
            {"redeemPromo", "api:not_authenticated", "api:not_authenticated"},
            {"redeemReferral", "api:not_authenticated", "api:not_authenticated"},
            {"previewReferral", "absent", "absent"},
            {"approveQrLogin", "false", "false"},
            {"listDevices", "empty", "empty"},
            {"deleteDevice", "false", "false"},
            {"listSessions", "empty", "empty"},
            {"revokeSession", "false", "false"},
            {"listPayments", "empty", "empty"},
            {"getUsage", "empty report 7d", "empty report 7d"},
            {"getUsageByNode", "empty", "empty"},
            {"attachEmail", "auth:not_logged_in", "state:server_url_missing"},
            {"detachEmail", "auth:not_logged_in", "state:server_url_missing"},
            {"attachPassphrase", "auth:not_logged_in", "state:server_url_missing"},
            {"detachPassphrase", "auth:not_logged_in", "state:server_url_missing"},
            {"fetchPolicyPref", "absent", "absent"},
            {"savePolicyOverlay", "auth:not_logged_in", "state:server_url_missing"},
        };
        for (const auto &[op, withService, without] : rows) {
            // The name is formatted as printf does it, so each of the 19 operations yields two
            // rows that can be told apart and run alone.
            QTest::addRow("%s, signed out", op)
                << QString::fromLatin1(op) << true << QString::fromLatin1(withService);
            QTest::addRow("%s, no server", op)
                << QString::fromLatin1(op) << false << QString::fromLatin1(without);
        }
    }
    void signedOutResults()
    {
        QFETCH(QString, operation);
        QFETCH(bool, withService);
        QFETCH(QString, expected);
        AccountFixture f;
        if (!withService) {
            f.provider = std::make_unique<AccountProvider>(f.prefs, QStringList{}, nullptr, QString(""));
            // The data object refers to the provider it was built with, so it has to be built
            // again after the provider was replaced.
            f.data = std::make_unique<AccountData>(*f.provider);
        }
        f.await(f.provider->load());
        QCOMPARE(f.provider->service() != nullptr, withService);
        // load() starts requests of its own when there is a server; without them the final check
        // sees what the operation itself sent.
        f.backend.clearRequests();
        // previewReferral is public: it needs only the server.
        const QString got = f.await(operations().value(operation)(*f.data));
        // With a server the request is what counts, and the check for no requests further down
        // could not hold. Without a server the operation takes the common path and must give
        // "absent".
        if (operation == QLatin1String("previewReferral") && withService) {
            QCOMPARE(f.count(QStringLiteral("GET /v1/referrals/preview/{code}")), 1);
            return;
        }
        QCOMPARE(got, expected);
        // The refusal is decided on the client, before anything is sent.
        QVERIFY(f.backend.requests().isEmpty());
    }

    // With the back end failing, the screens get what they expect.
    void failureResults_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("expected");
        // Three of the nine operations let the 500 through: listDevices, fetchPolicyPref and
        // attachEmail. The other six turn it into empty, absent or false, as if there were nothing
        // to show. An empty device list therefore means no devices, while an empty session list
        // can also mean a failed fetch.
        QTest::newRow("listDevices fails") << "listDevices"
                                           << "api:HTTP 500";
        QTest::newRow("listSessions empty") << "listSessions"
                                            << "empty";
        QTest::newRow("listPayments empty") << "listPayments"
                                            << "empty";
        QTest::newRow("getUsage empty") << "getUsage"
                                        << "empty report 7d";
        QTest::newRow("getReferrals absent") << "getReferrals"
                                             << "absent";
        QTest::newRow("deleteDevice false") << "deleteDevice"
                                            << "false";
        QTest::newRow("approveQrLogin false") << "approveQrLogin"
                                              << "false";
        QTest::newRow("fetchPolicyPref fails") << "fetchPolicyPref"
                                               << "api:HTTP 500";
        QTest::newRow("attachEmail fails") << "attachEmail"
                                           << "api:HTTP 500";
    }
    void failureResults()
    {
        QFETCH(QString, operation);
        QFETCH(QString, expected);
        AccountFixture f;
        f.loadAndSignIn();
        DevFault down;
        down.status = 500;
        down.times = -1;
        // "*" makes the fault answer on all routes. It is set after the sign-in, which needs
        // working answers.
        f.backend.setFault(QStringLiteral("*"), down);
        QCOMPARE(f.await(operations().value(operation)(*f.data)), expected);
        QVERIFY(f.provider->signedIn());
    }

    // A nonce can be approved once. The back end refuses the second approval, and approveQrLogin
    // reports that as false and not as an exception.
    void qrApprovalOfUsedNonceIsFalse()
    {
        AccountFixture f;
        f.loadAndSignIn();
        // The bare service plays the device that waits to be signed in; the data object approves
        // as the account that already is.
        auto *service = f.provider->service();
        auto start = service->qrStart();
        const QrLoginStart qr = f.await(std::move(start));
        QVERIFY(f.await(f.data->approveQrLogin(QStringLiteral("Windows (via QR)"), qr.nonce)));
        QVERIFY(!f.await(f.data->approveQrLogin(QStringLiteral("Windows (via QR)"), qr.nonce)));
    }

    // Plays both devices: "other" starts and polls the QR login while the signed-in provider
    // approves it. The provider then signs out and takes over the session the poll handed out, so
    // a single fixture covers the whole exchange.
    void qrSignInAdoptsTheApprovedSession()
    {
        AccountFixture f;
        f.loadAndSignIn();
        AccountService other(f.backend.baseUrl());
        auto start = other.qrStart();
        const QrLoginStart qr = f.await(std::move(start));
        QVERIFY(f.await(f.data->approveQrLogin(QStringLiteral("Windows (via QR)"), qr.nonce)));
        auto poll = other.qrPoll(qr.nonce);
        const QrLoginPoll answer = f.await(std::move(poll));
        QVERIFY(answer.status == QrPollStatus::approved);

        f.await(f.provider->logout());
        // Read after the sign-out, so the change checked below comes from the adoption alone.
        const quint64 epoch = f.provider->sessionEpoch();
        f.backend.clearRequests();
        QVERIFY(f.await(f.provider->adoptSession(*answer.session)));
        QVERIFY(f.provider->sessionEpoch() != epoch);
        QCOMPARE(f.provider->session()->accessToken, answer.session->accessToken);
        // The account and its configuration are there by the time adoptSession returns, as they
        // are after a login.
        QVERIFY(f.provider->me());
        QVERIFY(f.provider->configCache());
        QCOMPARE(AccountFixture::secureStore().value(QStringLiteral("naveth.account.access_token")),
                 std::optional(answer.session->accessToken));
    }

    // The two calls treat a failure differently: refreshSubscription keeps the last known
    // subscription and still notifies once, while getSubscription hands back the result of this
    // one fetch, which is nothing.
    void failedSubscriptionRefreshKeepsTheLastOne()
    {
        AccountFixture f;
        f.loadAndSignIn();
        DevFault down;
        down.status = 500;
        f.backend.setFault(QStringLiteral("GET /v1/me/billing/subscription"), down);
        const int notified = f.spy->count();
        f.await(f.provider->refreshSubscription());
        QCOMPARE(f.provider->subscription()->status, QStringLiteral("active"));
        QCOMPARE(f.spy->count(), notified + 1);
        // Asked directly, a failure still reads as no subscription.
        f.backend.setFault(QStringLiteral("GET /v1/me/billing/subscription"), down);
        QVERIFY(!f.await(f.provider->getSubscription()));
    }

    // Saving an overlay must not reset the settings stored beside it. The account gets a profile
    // and a switch directly in the back end's state, and after the save both have to be there next
    // to the new overlay.
    void policyOverlayKeepsProfileAndSwitch()
    {
        AccountFixture f;
        f.loadAndSignIn();
        // Points into the back end's own state, so the checks after the save read what the request
        // changed and not a copy taken before it.
        DevAccount *account =
            f.backend.state().accountByEmail(QString::fromLatin1(AccountFixture::demoEmail));
        account->policy = {
            {"override_profile", "strict"}, {"disabled", true}, {"overlay", nlohmann::ordered_json::array()}};
        // ordered_json keeps the members as written, so dump() gives "domain" before "action" and
        // the text can be compared exactly.
        const nlohmann::ordered_json overlay =
            nlohmann::ordered_json::parse(R"([{"domain":"a.test","action":"bypass"}])");
        // Emptied so that the comparison of the whole list below proves a single notification from
        // the save.
        f.overlays.clear();
        f.await(f.data->savePolicyOverlay(overlay));
        QCOMPARE(account->policy.value("override_profile", std::string()), std::string("strict"));
        QCOMPARE(account->policy.value("disabled", false), true);
        QVERIFY(account->policy.at("overlay") == overlay);
        QCOMPARE(f.overlays,
                 (QList<std::pair<bool, QString>>{{true, QString::fromStdString(overlay.dump())}}));
    }

    // load() has begun a request for the tree and both calls made here join it, even the one that
    // passes true, so the back end sees one request for three interested parties.
    void locationTreeAndLookup()
    {
        AccountFixture f;
        f.await(f.provider->load()); // starts the tree request itself
        // Both tasks are made before either is awaited, so they wait at the same time.
        auto first = f.provider->ensureLocations(true);
        auto second = f.provider->ensureLocations();
        const auto countries = f.await(std::move(first));
        QVERIFY(!countries.isEmpty()); // every waiter of the one request gets the whole tree
        QCOMPARE(f.await(std::move(second)).size(), countries.size());
        QCOMPARE(f.count(QStringLiteral("GET /v1/locations")), 1);
        // From memory now, and the tree stays there for the next reader.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(f.await(f.provider->ensureLocations()).size(), countries.size());
        QCOMPARE(f.count(QStringLiteral("GET /v1/locations")), 1);
        QCOMPARE(f.provider->locations()->size(), countries.size());

        // A host with its port leads to the server and to the country above it, here nl-ams-1 in
        // nl. The code is lowered before the comparison, so its case in the tree does not matter.
        // An unknown host gives no path.
        const auto path =
            f.provider->lookupLocationPathByHost(QStringLiteral("nl-ams-1.nodes.naveth.test:443"));
        QVERIFY(path);
        QCOMPARE(path->country.code.toLower(), QStringLiteral("nl"));
        QCOMPARE(path->server.id, QStringLiteral("nl-ams-1"));
        QVERIFY(!f.provider->lookupLocationPathByHost(QStringLiteral("nowhere:1")));
    }
};

// Runs the tests with a core application, which supplies the event loop that timers and sockets
// need without a display. The moc output is included below because the QObject class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestAccountOperations)
#include "test_account_operations.moc"
