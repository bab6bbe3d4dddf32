// Stored session, token use, the rejection rule, sign-out and sign-ins against the development back end.
#include "account_fixture.h"

#include "debug_capture.h"

#include "services/account/session_file_store.h"
#include "services/tunnel/tunnel_config.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// Checks how the provider restores, refreshes, rejects and ends a session by putting the back
// end's answers, the fixture's clock and the secure store into the state a case needs. Results are
// read in several places that have to agree: the session in memory, the global currentAccessToken,
// the stored keys and the requests the back end recorded. The secure store and the timings are
// shared by the whole process, so a failure flag is raised just around the calls it is meant for
// and lowered before a healthy store is needed again.
const QString refreshRoute = QStringLiteral("POST /v1/auth/refresh");
const QString devicesRoute = QStringLiteral("GET /v1/me/devices");
const QString meRoute = QStringLiteral("GET /v1/me");

// Answers with the status for the given number of requests. The default of 1 lets the next request
// get the route's own answer, and -1 keeps the fault until clearFaults.
DevFault statusFault(int status, int times = 1)
{
    DevFault f;
    f.status = status;
    f.times = times;
    return f;
}

} // namespace

// currentAccessToken is a second copy of the token outside the provider. It has to follow a
// restore and a refresh and be empty after a sign-out, which is why tests compare it beside the
// session.
class TestAccountSession : public QObject {
    Q_OBJECT
private slots:
    void refreshMargin_data()
    {
        QTest::addColumn<int>("lifetimeSeconds");
        QTest::addColumn<int>("refreshes");
        // The two rows lie on either side of the limit: a token with 60 s left is still used, and
        // one second less brings a refresh before the call.
        QTest::newRow("expires in 60 s: used as it is") << 60 << 0;
        QTest::newRow("expires in 59 s: refreshed first") << 59 << 1;
    }
    // The fixture's clock stands still until a test advances it, so the time left at the call
    // equals the lifetime the token was issued with, to the second.
    void refreshMargin()
    {
        QFETCH(int, lifetimeSeconds);
        QFETCH(int, refreshes);
        AccountFixture f;
        // Set before the sign-in, because a token gets its lifetime when it is issued.
        f.backend.state().accessTokenLifetimeSeconds = lifetimeSeconds;
        f.loadAndSignIn();
        f.backend.clearRequests();
        const QString before = f.provider->session()->accessToken;

        QVERIFY(!f.await(f.data->listDevices()).isEmpty());
        // The new token also lives for just 59 s and so lies below the margin again. The count of
        // 1 shows that the call goes on with it and does not refresh a second time.
        QCOMPARE(f.count(refreshRoute), refreshes);
        QCOMPARE(f.provider->session()->accessToken != before, refreshes > 0);
        QCOMPARE(currentAccessToken, f.provider->session()->accessToken);
        // A refresh replaces the session silently.
        QCOMPARE(f.backend.requestsTo(devicesRoute).first().header("Authorization"),
                 "Bearer " + f.provider->session()->accessToken.toUtf8());
    }

    // The back end rotates the refresh token, so ten separate refreshes would spend a token the
    // others still hold. The calls have to wait for one refresh and share its result.
    void concurrentCallsShareOneRefresh()
    {
        AccountFixture f;
        // 30 s is below the margin of 60 s, so each of the ten calls wants a refresh.
        f.backend.state().accessTokenLifetimeSeconds = 30;
        f.loadAndSignIn();
        f.backend.clearRequests();
        DevFault slow;
        slow.headDelayMs = 50; // all ten calls find the refresh still under way
        f.backend.setFault(refreshRoute, slow);

        std::vector<QCoro::Task<QList<TunnelDevice>>> calls;
        // The tasks begin to run as they are made, so all ten are under way before the first is
        // awaited.
        for (int i = 0; i < 10; ++i)
            calls.push_back(f.data->listDevices());
        for (auto &call : calls)
            QVERIFY(!f.await(std::move(call)).isEmpty());
        QCOMPARE(f.count(refreshRoute), 1);
        // Just the refresh is shared; each call still sends its own device request afterwards.
        QCOMPARE(f.count(devicesRoute), 10);
    }

    // A 401 leads to one refresh and one repeat of the call. If the repeat is refused too, the
    // error goes to the caller as it is, because another refresh could not be expected to change
    // the answer.
    void secondUnauthorizedIsNotRetried()
    {
        AccountFixture f;
        f.loadAndSignIn();
        f.backend.clearRequests();
        // Two refusals: one for the first try and one for the repeat. That gives two device
        // requests with one refresh between them.
        f.backend.setFault(devicesRoute, statusFault(401, 2));
        try {
            f.await(f.data->listDevices());
            QFAIL("the second 401 must reach the caller");
        } catch (const ApiException &e) {
            QCOMPARE(e.statusCode, 401);
        }
        QCOMPARE(f.count(devicesRoute), 2);
        QCOMPARE(f.count(refreshRoute), 1);
        QVERIFY(f.provider->signedIn()); // data operations never sign out
    }

    // Without a session withAccessToken throws and gives no result, although the callback would
    // simply return 1.
    void notSignedInMakesNoRequest()
    {
        AccountFixture f;
        f.await(f.provider->load());
        f.backend.clearRequests();
        auto call = [](QString) -> QCoro::Task<int> { co_return 1; };
        try {
            f.await(f.provider->withAccessToken(std::move(call)));
            QFAIL("expected not_logged_in");
        } catch (const AuthException &e) {
            QCOMPARE(e.code, QStringLiteral("not_logged_in"));
            // The client sets this status itself, so a caller can treat a missing session like a
            // refused one; no answer from the back end is behind it.
            QCOMPARE(e.statusCode, 401);
        }
        QVERIFY(f.backend.requests().isEmpty());
    }

    // Events: "r" a genuine rejection, "c" a rejection while the core reconnects, "s" a successful
    // call; each at a time in seconds after the first event. `signedIn` lists the state after each.
    void rejectionRule_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QList<bool>>("signedIn");
        // The first rejection opens a window of 90 s. The one at 89 s falls inside and is
        // absorbed; the one at 90 s reaches its end and signs out.
        QTest::newRow("89 s kept, 90 s signs out")
            << QStringList{"r@0", "r@89", "r@90"} << QList<bool>{true, true, false};
        // The success at 50 closes the window opened at 0, so the rejection at 90 opens a new one:
        // 179 - 90 = 89 is kept and 180 - 90 = 90 signs out.
        QTest::newRow("a success in between starts again")
            << QStringList{"r@0", "s@50", "r@90", "r@179", "r@180"}
            << QList<bool>{true, true, true, true, false};
        // The rejection at 0 opens no window, so the first one that counts is at 90. The one at
        // 100 neither signs out nor closes that window, and 180 - 90 = 90 ends the session.
        QTest::newRow("reconnecting is ignored")
            << QStringList{"c@0", "r@90", "c@100", "r@180"} << QList<bool>{true, true, true, false};
        // "x" is a rejection while asking for the core's state fails. It is treated as genuine, so
        // a state that stays unreadable cannot hold off the sign-out.
        QTest::newRow("unreadable core state counts")
            << QStringList{"x@0", "x@90"} << QList<bool>{true, false};
    }
    // Plays the events of a row one after another, each as a single refreshMe under the core state
    // and the faults its letter stands for, and compares the sign-in state after each.
    void rejectionRule()
    {
        QFETCH(QStringList, events);
        QFETCH(QList<bool>, signedIn);
        AccountFixture f;
        f.loadAndSignIn();
        int at = 0;
        for (int i = 0; i < events.size(); ++i) {
            const QChar kind = events[i].at(0);
            // In "r@179" position 0 is the kind, position 1 the separator, and the time starts at
            // position 2.
            const int next = events[i].mid(2).toInt();
            if (next > at) {
                // The clock is moved by a step and not set to a time, so going from 89 to 90
                // advances it by 1 s.
                f.clock.advance(std::chrono::seconds(next - at));
                at = next;
            }
            f.coreState =
                kind == QLatin1Char('c') ? QStringLiteral("reconnecting") : QStringLiteral("connected");
            f.coreFails = kind == QLatin1Char('x');
            // Faults of the event before would stay in force, and an "s" needs the back end's
            // normal answers to succeed.
            f.backend.clearFaults();
            if (kind != QLatin1Char('s')) {
                // Both routes have to refuse. After a 401 for the account the provider tries a
                // refresh, and if that worked the call would be repeated and succeed; a refused
                // refresh makes it a rejection of the session.
                f.backend.setFault(meRoute, statusFault(401, -1));
                f.backend.setFault(refreshRoute, statusFault(401, -1));
            }
            const int notified = f.spy->count();
            f.await(f.provider->refreshMe());
            QVERIFY2(f.provider->signedIn() == signedIn[i], qPrintable(events[i]));
            if (!signedIn[i]) {
                QVERIFY(f.spy->count() > notified); // the root gate goes back to sign-in
                QVERIFY(f.storedSessionGone());
                QCOMPARE(currentAccessToken, QString());
                // Later events would meet a provider without a session, so the row ends with its
                // first sign-out.
                break;
            }
        }
    }

    // A call the back end answered before the first rejection, whose reply comes after it, says nothing
    // of the session since: the next rejection a whole window later still signs out.
    void aReplyFromBeforeTheFirstRejectionDoesNotStartAgain()
    {
        AccountFixture f;
        f.loadAndSignIn();
        DevFault late;
        late.headDelayMs = 2000; // long after the rejection's two quick calls
        f.backend.setFault(devicesRoute, late);
        // The request leaves while the session is good, and its reply is held back until after the
        // rejection below.
        auto devices = f.data->listDevices();
        QTRY_COMPARE_WITH_TIMEOUT(f.count(devicesRoute), 1, 30000); // answered while the session holds

        f.backend.setFault(meRoute, statusFault(401, -1));
        f.backend.setFault(refreshRoute, statusFault(401, -1));
        f.await(f.provider->refreshMe());
        QVERIFY(f.provider->signedIn()); // absorbed
        // The late reply is a success, but for a request older than the rejection. If it counted,
        // it would close the window just opened, and the next rejection would open a new one
        // instead of signing out.
        QVERIFY(!f.await(std::move(devices)).isEmpty());

        // Exactly the length of the window, so the next rejection signs out just if the first one
        // still counts.
        f.clock.advance(90s);
        f.await(f.provider->refreshMe());
        QVERIFY(!f.provider->signedIn());
    }

    // Where the session was kept before: secure storage, plain preferences, or "session.json".
    void restoreFromEachStore_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<bool>("secureWritable");
        QTest::newRow("secure storage") << "secure" << true;
        QTest::newRow("plain preferences, moved") << "prefs" << true;
        QTest::newRow("session file, moved") << "file" << true;
        // The secure store holds a token here but cannot be read, so the copy in the preferences
        // has to be used.
        QTest::newRow("secure unreadable, preferences used") << "prefs-secure-broken" << true;
        // An old copy may go once secure storage has taken the session over. If the write fails,
        // that copy is the last one stored and has to stay.
        QTest::newRow("secure not writable: copies stay") << "prefs" << false;
    }
    // Puts one session where the row says, loads it, and checks the session in memory and the
    // place it is kept in afterwards. A sign-out at the end then has to empty all the places,
    // whichever of them was used.
    void restoreFromEachStore()
    {
        QFETCH(QString, store);
        QFETCH(bool, secureWritable);
        AccountFixture f;
        DevAccount *account =
            f.backend.state().accountByEmail(QString::fromLatin1(AccountFixture::demoEmail));
        // Issued directly in the back end's state, so the tokens are genuine there without a
        // login, which would store them itself.
        const DevSession issued =
            f.backend.state().issueSession(*account, "Windows", "", "127.0.0.1", "test");
        // Written in the format the stores use, so the same text can be compared after the load.
        const QString expiry = SessionFileStore::formatExpiry(f.clock.nowUtc().addSecs(3600));
        const QStringList keys = {"naveth.account.access_token", "naveth.account.refresh_token",
                                  "naveth.account.access_expires_at"};
        const QStringList values = {issued.accessToken, issued.refreshToken, expiry};
        MemorySecureStore &secure = AccountFixture::secureStore();
        SessionFileStore file;
        if (store == QLatin1String("secure")) {
            for (int i = 0; i < 3; ++i)
                secure.setValue(keys[i], values[i]);
        } else if (store.startsWith(QLatin1String("prefs"))) {
            for (int i = 0; i < 3; ++i)
                f.prefs.setString(keys[i], values[i]);
            if (store.endsWith(QLatin1String("broken"))) {
                // A wrong token shows whether the unreadable value was used after all. Writes
                // still work in this row, so the load has to replace it with the issued token,
                // which is checked below.
                secure.setValue(keys[0], QStringLiteral("stale"));
                secure.failReads = true;
            }
        } else {
            QFile out(file.filePath());
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The file has short names of its own for the three values, unlike the keys shared by
            // preferences and secure storage.
            out.write(QStringLiteral(R"({"access":"%1","refresh":"%2","expires":"%3"})")
                          .arg(issued.accessToken, issued.refreshToken, expiry)
                          .toUtf8());
        }
        secure.failWrites = !secureWritable;

        f.await(f.provider->load());
        // Lowered before the checks, so that they and the sign-out meet a working store.
        secure.failReads = false;
        secure.failWrites = false;
        QVERIFY(f.provider->loaded());
        QVERIFY(f.provider->signedIn());
        QCOMPARE(f.provider->session()->accessToken, issued.accessToken);
        QCOMPARE(f.provider->session()->refreshToken, issued.refreshToken);
        QCOMPARE(SessionFileStore::formatExpiry(f.provider->session()->expiresAt), expiry);
        QCOMPARE(currentAccessToken, issued.accessToken);

        // In the "secure" row there is nothing to move. In the last row the writes fail, so this
        // is false and the preferences must still hold the token; with the unreadable store they
        // work, so it is true and the preferences must be empty.
        const bool moved = store != QLatin1String("secure") && secureWritable;
        if (secureWritable) {
            for (int i = 0; i < 3; ++i)
                QCOMPARE(secure.value(keys[i]), std::optional(values[i]));
        }
        QCOMPARE(f.prefs.contains(keys[0]), store.startsWith(QLatin1String("prefs")) && !moved);
        QCOMPARE(QFile::exists(file.filePath()), store == QLatin1String("file") && !moved);

        // The local sign-out leaves no copy anywhere; the server address stays.
        if (!moved && store.startsWith(QLatin1String("prefs"))) {
            // This session was never kept in the file. A leftover is put there to show that the
            // sign-out removes it without regard to where the session came from.
            QFile out(file.filePath());
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("{}");
        }
        f.await(f.provider->logout());
        QVERIFY(!f.provider->signedIn());
        QVERIFY(f.storedSessionGone());
        for (const QString &key : keys)
            QVERIFY(!f.prefs.contains(key));
        QVERIFY(!QFile::exists(file.filePath()));
        QVERIFY(f.prefs.contains(QStringLiteral("naveth.account.server_url")));
        QVERIFY(f.provider->service());
    }

    // "tomorrow" cannot be read as a time and is handled like a missing expiry: the session is
    // kept and taken to run out in 15 * 60 = 900 s. The standing clock makes the exact comparison
    // possible.
    void missingExpiryMeansFifteenMinutes()
    {
        AccountFixture f;
        MemorySecureStore &secure = AccountFixture::secureStore();
        secure.setValue(QStringLiteral("naveth.account.access_token"), QStringLiteral("at"));
        secure.setValue(QStringLiteral("naveth.account.refresh_token"), QStringLiteral("rt"));
        secure.setValue(QStringLiteral("naveth.account.access_expires_at"), QStringLiteral("tomorrow"));
        f.await(f.provider->load());
        QCOMPARE(f.provider->session()->expiresAt, f.clock.nowUtc().addSecs(900));
    }

    // The sign-out falls into the gap between a refresh request and its answer. What arrives
    // afterwards belongs to a session that has ended, so it must reach neither memory nor the
    // store.
    void signOutDuringRefreshLeavesNothing()
    {
        AccountFixture f;
        // Below the refresh margin of 60 s, so listDevices begins with the refresh that is held
        // back.
        f.backend.state().accessTokenLifetimeSeconds = 30;
        f.loadAndSignIn();
        f.backend.clearRequests();
        DevFault slow;
        slow.headDelayMs = 100;
        f.backend.setFault(refreshRoute, slow);

        auto pending = f.data->listDevices();
        // The refresh must be at the back end before the sign-out, or there would be no late
        // answer to deal with.
        QTRY_COMPARE(f.count(refreshRoute), 1);
        f.await(f.provider->logout());
        QVERIFY(!f.provider->signedIn());
        QVERIFY(f.storedSessionGone());

        // The refresh answers after the sign-out: its session must not come back.
        QVERIFY_THROWS_EXCEPTION(StateError, f.await(std::move(pending)));
        // The back end's logout is sent without logout() waiting for it, so its arrival has to be
        // waited for here.
        QTRY_VERIFY(f.backend.requestsTo(QStringLiteral("POST /v1/auth/logout")).size() == 1);
        // Longer than the 100 ms the refresh is held back, so a late write of its session would
        // show in the checks that follow.
        QTest::qWait(150);
        QVERIFY(!f.provider->signedIn());
        QVERIFY(f.storedSessionGone());
        QCOMPARE(currentAccessToken, QString());
    }

    // Nobody waits for the back end's logout; its bound is what ends a request that gets no answer.
    void theBackEndLogoutIsBounded()
    {
        AccountFixture f;
        Timings t;
        t.logoutTimeout = 200ms;
        Timings::set(t);
        f.loadAndSignIn();
        DevFault silent;
        silent.headDelayMs = 3000;
        f.backend.setFault(QStringLiteral("POST /v1/auth/logout"), silent);
        QElapsedTimer elapsed;
        elapsed.start();
        // The service is awaited directly, because the provider's own sign-out would return early
        // and hide how long the request lasts. It returns without an exception when the bound is
        // reached.
        f.await(f.provider->service()->logout(f.provider->session()->refreshToken));
        // The limit lies well above the bound of 200 ms, to allow for a slow machine, and below
        // the 3000 ms the back end stays silent, so an unbounded request would still be noticed.
        QVERIFY2(elapsed.elapsed() < 2000, QByteArray::number(elapsed.elapsed()));
        QCOMPARE(f.count(QStringLiteral("POST /v1/auth/logout")), 1);
    }

    // A keyring that refuses every write: the run goes on with the session in memory, and the next
    // start is signed out with nothing of the account half restored.
    // A refresh whose access-token write fails: the refresh token the back end has just rotated
    // still reaches the store (the old one would be refused at the next start), and the next
    // authorised call writes the whole session again.
    void aFailedTokenWriteStillStoresTheRotatedSession()
    {
        // Refuses the next "refusals" writes of one key and passes the others on. A session is
        // stored as three values, so this makes a write fail in the middle of a session and not as
        // a whole.
        struct RefusingOneWrite : MemorySecureStore {
            QCoro::Task<> write(QString key, QString value) override
            {
                if (key == refused && refusals > 0) {
                    --refusals;
                    // Thrown before the base class is reached, so nothing of the refused value is
                    // stored.
                    throw SecureStoreError("secure storage write failed");
                }
                co_await MemorySecureStore::write(std::move(key), std::move(value));
            }
            QString refused;
            int refusals = 0;
        };
        AccountFixture f;
        f.loadAndSignIn();
        RefusingOneWrite store;
        store.refused = QStringLiteral("naveth.account.access_token");
        store.refusals = 1;
        // Put in place after the sign-in, so it starts empty: whatever it holds later was written
        // by the refresh or by the call after it.
        SecureStore::setInstance(&store);
        // A failed check returns from the test early, and the guard restores the shared store on
        // that path too. It is declared after the local store and therefore runs before that store
        // is destroyed.
        const auto restore = qScopeGuard([] { SecureStore::setInstance(&AccountFixture::secureStore()); });
        const QString before = f.provider->session()->refreshToken;

        f.backend.setFault(devicesRoute, statusFault(401)); // the call refreshes, then runs again
        QVERIFY(!f.await(f.data->listDevices()).isEmpty());
        const Session rotated = *f.provider->session();
        QVERIFY(rotated.refreshToken != before);
        QCOMPARE(store.value(QStringLiteral("naveth.account.refresh_token")), std::optional(rotated.refreshToken));
        QCOMPARE(store.value(QStringLiteral("naveth.account.access_expires_at")),
                 std::optional(SessionFileStore::formatExpiry(rotated.expiresAt)));
        // Just the refused value is missing. The other two were written although the access token
        // had failed, so one failed write must not end the series.
        QVERIFY(!store.contains(QStringLiteral("naveth.account.access_token")));

        QVERIFY(!f.await(f.data->listDevices()).isEmpty());
        // "refusals" has reached 0, so the access token goes through this time. The refresh token
        // has to be the same as before, since nothing was refreshed in between.
        QTRY_COMPARE(store.value(QStringLiteral("naveth.account.access_token")), std::optional(rotated.accessToken));
        QCOMPARE(store.value(QStringLiteral("naveth.account.refresh_token")), std::optional(rotated.refreshToken));
    }

    // Login, location choice, configuration and account all have to work from memory while the
    // store refuses writes. The preferences still accept them, so the next start finds parts of an
    // account without a session and has to drop these.
    void aSecretServiceThatRefusesWrites()
    {
        AccountFixture f;
        f.await(f.provider->load());
        AccountFixture::secureStore().failWrites = true;
        DebugCapture log;
        QVERIFY(f.await(f.provider->login(QString::fromLatin1(AccountFixture::demoEmail), QStringLiteral("en"),
                                          QString::fromLatin1(AccountFixture::demoPassword))));
        // These two arrive on their own after login() has returned; waiting lets that work finish
        // before the log is counted.
        QTRY_VERIFY(f.provider->subscription().has_value() && f.provider->locations().has_value());
        LocationSelection choice;
        choice.country = QStringLiteral("de");
        f.await(f.provider->setLocationSelection(choice));
        QCOMPARE(f.await(f.provider->refreshConfig()), AccountProvider::ConfigRefresh::Updated);
        f.await(f.provider->refreshMe());
        QVERIFY(f.provider->signedIn());
        QVERIFY(f.provider->me() && f.provider->configCache());
        // One message stands for the whole run, although the session and the configuration
        // document both go to this store and are refused there.
        QCOMPARE(log.matching(QStringLiteral("[account] secure storage write failed")).size(), 1);
        QVERIFY(f.storedSessionGone());

        f.makeProvider(); // the next start, the keyring still refusing writes
        f.await(f.provider->load());
        AccountFixture::secureStore().failWrites = false;
        QVERIFY(f.provider->loaded());
        QVERIFY(!f.provider->signedIn());
        QVERIFY(!f.provider->me());
        QVERIFY(!f.provider->configCache());
        QVERIFY(!f.provider->locationSelection().country);
        // Without a session these values belong to nobody, and the next account to sign in must
        // not inherit them.
        for (const char *key : {"naveth.account.me_cache", "naveth.account.config_etag",
                                "naveth.account.location_selection", "naveth.account.config_cache"})
            QVERIFY2(!f.prefs.contains(QString::fromLatin1(key)), key);
    }

    // A keyring that cannot be read at start says nothing about the session: the start is signed out,
    // but what the account left stays, and the next start that can read it is signed in again.
    void aSecretServiceThatCannotBeReadAtStartKeepsTheAccount()
    {
        AccountFixture f;
        f.loadAndSignIn();
        LocationSelection choice;
        choice.country = QStringLiteral("de");
        f.await(f.provider->setLocationSelection(choice));
        QCOMPARE(f.await(f.provider->refreshConfig()), AccountProvider::ConfigRefresh::Updated);
        f.await(f.provider->refreshMe());
        // Copied out now, because makeProvider below replaces the provider that holds them.
        const QString accessToken = f.provider->session()->accessToken;
        const QString accountId = f.provider->me()->accountId;
        const nlohmann::json document = *f.provider->configCache();

        f.makeProvider();
        // Raised for the load alone; the checks after it look into the store themselves.
        AccountFixture::secureStore().failReads = true;
        f.await(f.provider->load());
        AccountFixture::secureStore().failReads = false;
        QVERIFY(f.provider->loaded());
        QVERIFY(!f.provider->signedIn());
        // Unreadable and absent have to be told apart. A start that finds no session drops these
        // keys, and doing the same here would lose the account's data over a store that may answer
        // at the next start.
        for (const char *key :
             {"naveth.account.me_cache", "naveth.account.config_etag", "naveth.account.location_selection"})
            QVERIFY2(f.prefs.contains(QString::fromLatin1(key)), key);
        QVERIFY(AccountFixture::secureStore().contains(QStringLiteral("naveth.account.config_cache")));
        QVERIFY(AccountFixture::secureStore().contains(QStringLiteral("naveth.account.refresh_token")));

        f.makeProvider();
        f.await(f.provider->load());
        QVERIFY(f.provider->signedIn());
        QCOMPARE(f.provider->session()->accessToken, accessToken);
        QVERIFY(f.provider->me());
        QCOMPARE(f.provider->me()->accountId, accountId);
        QVERIFY(f.provider->configCache());
        QVERIFY(*f.provider->configCache() == document);
        QCOMPARE(f.provider->locationSelection().country, std::optional(QStringLiteral("de")));
    }

    // A refused removal must not end the sign-out halfway. The session in memory and the
    // preferences are cleared and one notification is sent, and the exception still reaches the
    // caller, who can tell that something was left in secure storage.
    void signOutRemovesEverythingEvenWhenOneRemovalFails()
    {
        AccountFixture f;
        f.loadAndSignIn();
        // A setting outside the account keys that the sign-out removes as well; it shows whether
        // the steps after the failed removal were reached.
        f.prefs.setString(QStringLiteral("split_mode"), QStringLiteral("exclude"));
        AccountFixture::secureStore().failRemoves = true;
        const int notified = f.spy->count();
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, f.await(f.provider->logout()));
        AccountFixture::secureStore().failRemoves = false;
        QCOMPARE(f.spy->count(), notified + 1);
        QVERIFY(!f.provider->signedIn());
        QVERIFY(!f.prefs.contains(QStringLiteral("split_mode"))); // the later steps still ran
        QVERIFY(!f.prefs.contains(QStringLiteral("naveth.account.me_cache")));
    }

    // The account exists once the back end made it: its only showing of the credentials must not be lost
    // to a local step after it (the old configuration's removal refused by the secret store).
    void aPassphraseSignUpKeepsItsCredentialsWhenALaterStepFails()
    {
        AccountFixture f;
        f.await(f.provider->load());
        AccountFixture::secureStore().failRemoves = true;
        std::optional<PassphraseSignupResult> result;
        try {
            result = f.await(f.provider->passphraseSignup(QStringLiteral("en"), QString()));
        } catch (const std::exception &e) {
            // QFAIL leaves the test, and the store is shared, so the flag has to be lowered on
            // this path too.
            AccountFixture::secureStore().failRemoves = false;
            QFAIL(qPrintable(QStringLiteral("the new account's credentials were lost: ") + QString::fromUtf8(e.what())));
        }
        AccountFixture::secureStore().failRemoves = false;
        QVERIFY(result);
        QVERIFY(!result->accountNumber.isEmpty());
        QVERIFY(!result->passphrase.isEmpty());
        QVERIFY(f.provider->signedIn());
        // The failing step must not leave the provider marked as busy, since the sign-up itself
        // has succeeded.
        QVERIFY(!f.provider->busy());
    }

    // How a failed sign-in is reported to the screen.
    void signInFailures_data()
    {
        QTest::addColumn<int>("status"); // 0: the route's own answer
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("headDelayMs");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("code");
        QTest::newRow("401") << 401 << QByteArray() << 0 << false << "invalid_credentials";
        QTest::newRow("403") << 403 << QByteArray() << 0 << false << "device_limit_reached";
        QTest::newRow("500") << 500 << QByteArray() << 0 << false << "server_error";
        // Text that is not JSON counts as a fault of the server. The array and the object without
        // the access token can be parsed but have the wrong shape, and they give unexpected_error
        // instead.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << 0 << false << "server_error";
        QTest::newRow("array") << 200 << QByteArray("[1,2]") << 0 << false << "unexpected_error";
        QTest::newRow("missing key") << 200 << QByteArray(R"({"refresh_token":"r"})") << 0 << false
                                     << "unexpected_error";
        // The answer is held back for 2000 ms against a time-out of 100 ms set in the test, so the
        // time-out comes first. It gives the same code as a refused connection.
        QTest::newRow("time-out") << 0 << QByteArray() << 2000 << false << "network_error";
        QTest::newRow("refused") << 0 << QByteArray() << 0 << true << "network_error";
    }
    // However the attempt fails, login() returns false instead of throwing and leaves a code in
    // loginErrorText. The rows supply the answer of the login route, or a server that cannot be
    // reached.
    void signInFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, headDelayMs);
        QFETCH(bool, refused);
        QFETCH(QString, code);
        AccountFixture f;
        Timings t;
        t.httpHeadTimeout = 100ms;
        Timings::set(t);
        if (refused) {
            // A local port where nothing is expected to listen, so the connection is refused at
            // once and no answer comes.
            f.provider = std::make_unique<AccountProvider>(f.prefs, QStringList{}, nullptr,
                                                           QStringLiteral("http://127.0.0.1:1/api"));
            // The fixture's spy was tied to the provider just replaced and has to be bound to the
            // new one.
            f.spy = std::make_unique<QSignalSpy>(f.provider.get(), &AccountProvider::changed);
        }
        DevFault fault;
        fault.status = status;
        if (!body.isEmpty()) fault.body = body;
        fault.headDelayMs = headDelayMs;
        f.backend.setFault(QStringLiteral("POST /v1/auth/login"), fault);
        f.await(f.provider->load());

        const bool ok =
            f.await(f.provider->login(QString::fromLatin1(AccountFixture::demoEmail), QStringLiteral("en"),
                                      QString::fromLatin1(AccountFixture::demoPassword)));
        QVERIFY(!ok);
        QCOMPARE(f.provider->loginErrorText(), code);
        // A failure also has to end the busy state and leave no session, whatever its cause.
        QVERIFY(!f.provider->busy());
        QVERIFY(!f.provider->signedIn());
    }

    // Without a server address the login fails before a request could be made, and its whole
    // course gives one notification. clearLoginError notifies when there is an error to remove and
    // stays silent otherwise, so calling it twice adds one.
    void signInWithoutServerAndClearError()
    {
        AccountFixture f;
        f.provider = std::make_unique<AccountProvider>(f.prefs, QStringList{}, nullptr, QString(""));
        // A spy of its own on the new provider, so the count starts at zero with the login.
        QSignalSpy spy(f.provider.get(), &AccountProvider::changed);
        QVERIFY(
            !f.await(f.provider->login(QStringLiteral("a@b"), QStringLiteral("en"), QStringLiteral("x"))));
        QCOMPARE(f.provider->loginErrorText(), QStringLiteral("server_url_missing"));
        QCOMPARE(spy.count(), 1);
        QVERIFY(!f.provider->busy());
        f.provider->clearLoginError();
        QCOMPARE(spy.count(), 2);
        f.provider->clearLoginError(); // nothing to clear: no notification
        QCOMPARE(spy.count(), 2);
    }

    // By the time login() returns, the account and its configuration have been fetched and stored.
    // The test begins with remains of an earlier account to show that they do not affect the first
    // fetch.
    void signInFetchesAccountAndConfiguration()
    {
        AccountFixture f;
        // A cached document and tag of an earlier account must not reach the new one's first request.
        f.prefs.setString(QStringLiteral("naveth.account.config_etag"), QStringLiteral("\"old\""));
        AccountFixture::secureStore().setValue(QStringLiteral("naveth.account.config_cache"),
                                               QStringLiteral("{}"));
        f.await(f.provider->load());
        // A start without a session already drops them.
        QVERIFY(!f.provider->configEtag() && !f.provider->configCache());
        QVERIFY(!AccountFixture::secureStore().contains(QStringLiteral("naveth.account.config_cache")));
        // Requests made by the start are left out, so the counts below belong to the login.
        f.backend.clearRequests();

        QVERIFY(
            f.await(f.provider->login(QString::fromLatin1(AccountFixture::demoEmail), QStringLiteral("en"),
                                      QString::fromLatin1(AccountFixture::demoPassword))));
        QVERIFY(f.provider->signedIn());
        QCOMPARE(f.provider->me()->email, QString::fromLatin1(AccountFixture::demoEmail));
        QVERIFY(f.provider->configCache());
        QVERIFY(f.provider->configLoaded());
        const auto configs = f.backend.requestsTo(QStringLiteral("GET /v1/me/config"));
        // One request, and without a tag: the earlier account's tag could bring a 304 for a
        // document this account never received.
        QCOMPARE(configs.size(), 1);
        QVERIFY(configs.first().header("If-None-Match").isEmpty());
        // The account copy is kept in the preferences, while the tokens and the configuration
        // document go to secure storage.
        QVERIFY(f.prefs.contains(QStringLiteral("naveth.account.me_cache")));
        QVERIFY(AccountFixture::secureStore().contains(QStringLiteral("naveth.account.refresh_token")));
        // Stored safely: never in the plain preferences.
        QVERIFY(!f.prefs.contains(QStringLiteral("naveth.account.refresh_token")));
        QVERIFY(!f.prefs.contains(QStringLiteral("naveth.account.config_cache")));
    }

    void webOrigin_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("origin");
        // Just a base that ends in exactly "/api" is shortened. With a slash after it the ending
        // is a different one, so the address comes back whole, as it does for another path.
        QTest::newRow("ends in /api") << "https://x.example/api"
                                      << "https://x.example";
        QTest::newRow("trailing slash kept") << "https://x.example/api/"
                                             << "https://x.example/api/";
        QTest::newRow("other path") << "https://x.example/v2"
                                    << "https://x.example/v2";
    }
    // Needs no back end and no load(): the origin is worked out from the base address given to the
    // constructor.
    void webOrigin()
    {
        QFETCH(QString, base);
        QFETCH(QString, origin);
        Preferences prefs;
        // Installed for the provider's lifetime in this test, in place of the preferences a
        // fixture would supply.
        Preferences::setInstance(&prefs);
        AccountProvider p(prefs, {}, nullptr, base);
        QCOMPARE(p.webOrigin(), origin);
        // The preferences object is local, so the global pointer has to be taken back before it
        // goes out of scope.
        Preferences::setInstance(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestAccountSession)
#include "test_account_session.moc"
