// The Account destination's logic: the profile values, the login-method summary, the ticket badge,
// and the actions card (sync, lock, sign-out) against the in-process back end and the stand-in core.
#include "account_fixture.h"
#include "tunnel_fixture.h"

#include "platform/user_verifier.h"
#include "screens/account/account_screen_model.h"
#include "services/lock/lock_provider.h"
#include "widgets/overlay_registry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

// Only the status is set; the other fields of the fault keep their defaults.
DevFault statusFault(int status)
{
    DevFault f;
    f.status = status;
    return f;
}

// What the tab reads of the support object.
class FakeSupport : public QObject {
    Q_OBJECT
    Q_PROPERTY(int unreadCount MEMBER count NOTIFY changed)
public:
    // The count is written before the signal goes out, so a slot that reads unreadCount in
    // response sees the new number. The signal is emitted even when the number has not changed.
    void set(int n)
    {
        count = n;
        emit changed();
    }
    // The model cannot know this test-only type, so it has to reach the property and this method
    // through the meta-object. Renaming either of them here breaks that link at run time, not when
    // compiling.
    Q_INVOKABLE void startRefresh() { ++refreshes; }
    int count = 0;
    int refreshes = 0;
signals:
    void changed();
};

// Method and path in one string: the same key sets a fault on the route and counts the requests
// made to it.
const QString configRoute = QStringLiteral("GET /v1/me/config");

} // namespace

// Tests that need an account build their own fixture, so no sign-in carries over from one to the
// next. A slot whose name ends in _data supplies the rows for the test of the same name.
class TestAccountScreen : public QObject {
    Q_OBJECT
private slots:
    // The shortened timings are global and hold for the whole class, which is why the last slot
    // puts the normal ones back.
    void initTestCase() { Timings::set(shrunkTimings()); }
    void cleanupTestCase() { Timings::reset(); }

    void summary_data()
    {
        QTest::addColumn<bool>("passphrase");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << false << false << ""
                              << "No linked login methods";
        // A provider the summary does not recognise counts as no method at all: "apple" alone
        // gives the same text as an empty provider.
        QTest::newRow("another provider only") << false << false << "apple"
                                               << "No linked login methods";
        QTest::newRow("e-mail") << false << true << ""
                                << "Linked: email";
        // The order is fixed by the summary: passphrase, then email, then Google.
        QTest::newRow("all three, in order") << true << true << "google"
                                             << "Linked: passphrase, email, Google";
        QTest::newRow("passphrase and Google") << true << false << "google"
                                               << "Linked: passphrase, Google";
    }
    void summary()
    {
        QFETCH(bool, passphrase);
        QFETCH(bool, password);
        QFETCH(QString, provider);
        MeResponse me;
        me.hasPassphrase = passphrase;
        me.hasPassword = password;
        me.oauthProvider = provider;
        // The summary is a static function of a record and a language, so no sign-in is needed.
        // QTEST compares the result with the "expected" column of the current row.
        QTEST(AccountScreenModel::summariseMethods(me, AppLocalizations(l10n::Language::En)), "expected");
    }

    void badge_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << 0 << "";
        QTest::newRow("one") << 1 << "1";
        QTest::newRow("999") << 999 << "999";
        // The cap starts above three digits: 999 is still shown exactly, 1000 becomes "999+". Zero
        // gives an empty text, so there is no badge to draw.
        QTest::newRow("1000") << 1000 << "999+";
    }
    void badge()
    {
        QFETCH(int, count);
        QTEST(AccountScreenModel::badgeText(count), "expected");
    }

    // Signed out the tab is empty and every value is the absent record's; a sign-in fills them.
    void profileFollowsTheRecord()
    {
        AccountFixture a;
        // Loading finishes first, so the checks below see a settled signed-out state and not one
        // that is still being read.
        AccountFixture::await(a.provider->load());
        AccountScreenModel model;
        model.setAccount(a.provider.get());
        QVERIFY(!model.signedIn());
        QCOMPARE(model.title(), QString("—"));
        QCOMPARE(model.plan(), QString("—"));
        QCOMPARE(model.deviceCountText(), QString("0 devices"));
        QCOMPARE(model.accountNumber(), QString());
        QVERIFY(!model.showLoginMethods());

        // The spy is created after the signed-out checks, so what it counts comes from the sign-in
        // alone.
        QSignalSpy changed(&model, &AccountScreenModel::profileChanged);
        QVERIFY(AccountFixture::await(
            a.provider->passphraseLogin(QStringLiteral("QX4D-7MTA"), QStringLiteral("en"),
                                        QStringLiteral("amber-canyon-delta-ember-forest-glacier"))));
        // The login can finish before the account record is there, so the record is waited for
        // before any value is read.
        QTRY_VERIFY(a.provider->me().has_value());
        QVERIFY(changed.size() > 0);
        QVERIFY(model.signedIn());
        // No e-mail: the number names the account.
        QCOMPARE(model.title(), QString("Account QX4D-7MTA"));
        QCOMPARE(model.accountNumber(), QString("QX4D-7MTA"));
        QCOMPARE(model.plan(), QString("dedicated"));
        QVERIFY(model.showLoginMethods());
        // This account has neither a password nor Google, so a single method is listed.
        QCOMPARE(model.methodsSummary(), QString("Linked: passphrase"));

        AccountFixture::await(a.provider->logout());
        QVERIFY(!model.signedIn());
    }

    void copyAccountNumber()
    {
        AccountFixture a;
        a.loadAndSignIn();
        // The model is never handed this registry, yet its messages come out here. It has to exist
        // before the copy, or there would be nothing for the spy to hear.
        OverlayRegistry overlays(nullptr);
        QSignalSpy messages(&overlays, &OverlayRegistry::messageRequested);
        AccountScreenModel model;
        model.setAccount(a.provider.get());
        QCOMPARE(model.title(), QString::fromLatin1(AccountFixture::demoEmail));
        QVERIFY(!model.accountNumber().isEmpty());
        model.copyAccountNumber();
        QCOMPARE(QGuiApplication::clipboard()->text(), model.accountNumber());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QString("Copied"));
    }

    // The badge follows the support object's count; leaving the tickets page asks it to refresh.
    void ticketBadgeFollowsSupport()
    {
        FakeSupport support;
        AccountScreenModel model;
        model.setSupport(&support);
        QSignalSpy changed(&model, &AccountScreenModel::ticketsChanged);
        QCOMPARE(model.ticketsBadge(), QString());
        support.set(1000);
        // One change of the count gives exactly one signal, and it arrives at once, without the
        // event loop.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.ticketsBadge(), QString("999+"));
        model.ticketsClosed();
        // Polled, so the test also holds if the refresh is started from the event loop and not
        // within ticketsClosed.
        QTRY_COMPARE(support.refreshes, 1);
    }

    // One sync at a time; its outcome is told for 2 s, a fetch that failed for 3 s.
    void syncNow_data()
    {
        // Zero stands for no fault; any other number is the HTTP status the configuration route
        // answers with.
        QTest::addColumn<int>("failStatus");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("duration");
        QTest::newRow("fetched") << 0 << "Synced just now" << 2000;
        QTest::newRow("fetch failed") << 503 << "Sync failed" << 3000;
    }
    void syncNow()
    {
        QFETCH(int, failStatus);
        AccountFixture a;
        a.loadAndSignIn();
        // Signing in fetches the configuration too. Unless that fetch is over, it could be counted
        // among the requests of the sync below.
        QTRY_VERIFY(a.provider->configLoaded());
        OverlayRegistry overlays(nullptr);
        QSignalSpy messages(&overlays, &OverlayRegistry::messageRequested);
        AccountScreenModel model;
        model.setAccount(a.provider.get());
        // Set after the sign-in, so that its own fetch succeeds and only the sync meets the fault.
        if (failStatus) a.backend.setFault(configRoute, statusFault(failStatus));
        const int before = a.count(configRoute);
        const int meBefore = a.count(QStringLiteral("GET /v1/me"));

        model.sync();
        QVERIFY(model.syncing());
        // The second call comes while the first is running and must be dropped: the count may rise
        // by one only, and a single message may follow.
        model.sync();
        QTRY_VERIFY(!model.syncing());
        QCOMPARE(a.count(configRoute), before + 1);
        QCOMPARE(a.count(QStringLiteral("GET /v1/me")), meBefore); // only the configuration
        QCOMPARE(messages.size(), 1);
        QTEST(messages.at(0).at(0).toString(), "message");
        QTEST(messages.at(0).at(1).toInt(), "duration");
    }

    // A tab closed mid-sync says nothing.
    void syncOfAClosedTabIsQuiet()
    {
        AccountFixture a;
        a.loadAndSignIn();
        OverlayRegistry overlays(nullptr);
        QSignalSpy messages(&overlays, &OverlayRegistry::messageRequested);
        const int before = a.count(configRoute);
        // Held by pointer so that the model can be destroyed while its request is still under way.
        auto model = std::make_unique<AccountScreenModel>();
        model->setAccount(a.provider.get());
        model->sync();
        model.reset();
        // The request still reaches the back end after the model is gone. The short wait that
        // follows gives the reply time to arrive, since a message that must not come can only be
        // checked after the moment it would have come.
        QTRY_VERIFY(a.count(configRoute) > before);
        QTest::qWait(50);
        QCOMPARE(messages.size(), 0);
    }

    // The lock row needs a loaded lock state with a PIN; the sign-out leaves the PIN in place.
    void lockRowAndSignOut()
    {
        AccountFixture a;
        a.loadAndSignIn();
        TunnelFixture t;
        UnavailableUserVerifier verifier;
        LockProvider lock(t.prefs, t.secrets, verifier, t.lifecycle);
        AccountScreenModel model;
        model.setAccount(a.provider.get());
        model.setTunnel(t.tunnel.get());
        model.setLock(&lock);
        // Three stages: hidden before the lock state is loaded, still hidden once loaded without a
        // PIN, shown when a PIN is set.
        QVERIFY(!model.showLockRow());
        awaitTask(lock.load());
        QVERIFY(!model.showLockRow());
        QVERIFY(awaitTask(lock.setPin(QStringLiteral("1234"))));
        QVERIFY(model.showLockRow());
        model.lockNow();
        QVERIFY(lock.locked());

        // A tunnel that takes a while to stop keeps the sign-out running long enough to tap again.
        t.connected();
        // Both stop calls are delayed by 200 ms, so the sign-out is slow whichever of them the
        // tunnel uses.
        t.core.script("NavethStopTunnel", {{"delay_ms", 200}});
        t.core.script("NavethStopDesktopVPN", {{"delay_ms", 200}});
        QSignalSpy done(&model, &AccountScreenModel::signedOut);
        model.signOut();
        QVERIFY(model.signingOut());
        model.signOut(); // ignored while one runs
        QVERIFY(done.wait());
        // A second run would announce itself with another signal; these 20 ms give it time to show
        // before the count is checked.
        QTest::qWait(20);
        QCOMPARE(done.size(), 1);
        // The sign-out covers the tunnel as well as the session: it is already down when signedOut
        // has been emitted.
        QCOMPARE(t.tunnel->state(), TunnelState::disconnected);
        QVERIFY(!model.signingOut());
        QVERIFY(!a.provider->signedIn());
        QVERIFY(!model.signedIn());
        QVERIFY(lock.hasPin());
    }
};

// Supplies main with an application object, which the event loop and the clipboard need. The moc
// file is included below because the classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestAccountScreen)

#include "test_account_screen.moc"
