// The configuration binder between a signed-in account and the tunnel provider.
#include "binder_fixture.h"

#include "services/account/config_binder.h"

class TestConfigBinder : public QObject {
    Q_OBJECT

private slots:
    void appliesTheAccountServersAndSpendsTheAutomaticConnectOnce()
    {
        BinderFixture f;
        f.loadTunnel(/*autoConnect=*/true);
        f.loadAndSignIn();
        QVERIFY(f.provider->configCache());
        const QStringList hosts = f.documentHosts();
        QVERIFY(!hosts.isEmpty());

        auto binder = std::make_unique<AccountConfigBinder>(*f.provider, *f.tunnel, f.lifecycle);
        QVERIFY(f.waitUntil([&] { return f.tunnel->state() == TunnelState::connected; }));
        QCOMPARE(f.managedServers(), hosts);
        QCOMPARE(f.tunnel->configs().first().userId, f.demo().tunnelUserId);
        QCOMPARE(f.starts(), 1);

        // The app lock closes and opens again: a new binder applies the same document once more, and
        // the automatic connect of the run is already spent.
        binder.reset();
        awaitTask(f.tunnel->disconnect());
        const int writes = f.tunnelSecrets.configWrites;
        binder = std::make_unique<AccountConfigBinder>(*f.provider, *f.tunnel, f.lifecycle);
        QVERIFY(f.waitUntil([&] { return binder->lastAppliedTag().has_value(); }));
        QCOMPARE(f.tunnelSecrets.configWrites, writes + 1);
        f.settle();
        QCOMPARE(f.starts(), 1);
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
    }

    void notificationsLeadToOneSyncPerDocument()
    {
        BinderFixture f;
        f.loadTunnel();
        f.loadAndSignIn();
        AccountConfigBinder binder(*f.provider, *f.tunnel, f.lifecycle);
        QVERIFY(f.waitUntil([&] { return binder.lastAppliedTag().has_value(); }));
        const int writes = f.tunnelSecrets.configWrites;

        // A burst of notifications of both providers, with nothing new: nothing is applied.
        for (int i = 0; i < 5; ++i) {
            emit f.provider->changed();
            emit f.tunnel->changed();
        }
        f.settle();
        QCOMPARE(f.tunnelSecrets.configWrites, writes);

        // A new document: the tunnel's own notification during the sync is dropped, not applied again.
        f.issueNewDocument();
        for (int i = 0; i < 5; ++i)
            emit f.provider->changed();
        f.settle();
        QCOMPARE(f.tunnelSecrets.configWrites, writes + 1);
        QCOMPARE(binder.lastAppliedTag(), AccountConfigBinder::tagFor(*f.provider->configCache()));
    }

    void aLostManagedServerIsAppliedAgainUnderTheSameTag()
    {
        BinderFixture f;
        f.loadTunnel();
        f.loadAndSignIn();
        AccountConfigBinder binder(*f.provider, *f.tunnel, f.lifecycle);
        QVERIFY(f.waitUntil([&] { return !f.managedServers().isEmpty(); }));
        const auto tag = binder.lastAppliedTag();

        awaitTask(f.tunnel->resetAccountState()); // someone else emptied the list
        QVERIFY(f.waitUntil([&] { return f.managedServers() == f.documentHosts(); }));
        QCOMPARE(binder.lastAppliedTag(), tag);

        // A document without servers removes the managed ones.
        f.fake.state().nodes.clear();
        f.issueNewDocument();
        QVERIFY(f.waitUntil([&] { return f.tunnel->configs().isEmpty(); }));
    }

    void aFailingSyncIsRetriedAtMostEveryInterval()
    {
        BinderFixture f;
        f.loadTunnel();
        f.loadAndSignIn();
        Timings t = binderTimings();
        t.binderMinFetchInterval = 1s;
        Timings::set(t);
        f.tunnelSecrets.failWrites = true;
        QElapsedTimer elapsed;
        elapsed.start();
        AccountConfigBinder binder(*f.provider, *f.tunnel, f.lifecycle);
        QVERIFY(f.waitUntil([&] { return f.tunnelSecrets.configWrites == 1; }));
        // While connected the tunnel notifies every second; here it notifies every 10 ms.
        for (int i = 0; i < 20; ++i) {
            emit f.tunnel->changed();
            QTest::qWait(10);
        }
        if (elapsed.elapsed() < 1000) QCOMPARE(f.tunnelSecrets.configWrites, 1);
        QVERIFY(!binder.lastAppliedTag());

        // Once the store works again the retry after the interval succeeds without any notification.
        f.tunnelSecrets.failWrites = false;
        QVERIFY(f.waitUntil([&] { return binder.lastAppliedTag().has_value(); }));
        QCOMPARE(f.managedServers(), f.documentHosts());
    }

    void withoutADocumentFetchesAreThrottled()
    {
        BinderFixture f;
        f.loadTunnel();
        f.backend.setFault(QStringLiteral("GET /v1/me/config"), statusFault(503, -1));
        f.loadAndSignIn();
        QVERIFY(!f.provider->configCache());
        f.backend.clearRequests();

        AccountConfigBinder binder(*f.provider, *f.tunnel, f.lifecycle);
        const auto fetches = [&] { return f.count(QStringLiteral("GET /v1/me/config")); };
        QVERIFY(f.waitUntil([&] { return fetches() == 1; })); // the first frame's apply and refresh: one
        for (int i = 0; i < 10; ++i) {
            emit f.tunnel->changed();
            QTest::qWait(5);
        }
        f.settle();
        QCOMPARE(fetches(), 1);

        // After the interval the next notification may fetch again, once the first fetch has ended;
        // the answer brings the document.
        f.backend.clearFaults();
        f.clock.advance(Timings::current().binderMinFetchInterval);
        QVERIFY(f.waitUntil([&] {
            emit f.tunnel->changed();
            return binder.lastAppliedTag().has_value();
        }));
        QCOMPARE(fetches(), 2);
        QCOMPARE(f.managedServers(), f.documentHosts());
    }

    void aStalledConfigurationBodyFreesTheNextRefresh()
    {
        BinderFixture f;
        Timings t = Timings::current();
        t.bodyStallTimeout = 200ms;
        Timings::set(t);
        f.loadTunnel();
        f.loadAndSignIn();
        // The next document's body trickles: the head at once, then a piece every 5 s.
        DevFault trickle;
        trickle.bodyPieceDelayMs = 5000;
        f.backend.setFault(QStringLiteral("GET /v1/me/config"), trickle);
        f.backend.clearRequests();
        DevAccount &a = f.demo();
        ++a.configVersion;
        a.configIssuedAt = a.configIssuedAt.addSecs(60);

        AccountConfigBinder binder(*f.provider, *f.tunnel, f.lifecycle);
        QVERIFY(f.waitUntil([&] { return f.count(QStringLiteral("GET /v1/me/config")) == 1; }));
        const auto first = binder.lastAppliedTag();
        f.settle(400); // past the stall limit: that fetch has failed

        // The next refresh is not held behind the stalled one, and it lands.
        f.lifecycle.notify(AppLifecycleState::resumed);
        QVERIFY(f.waitUntil([&] { return f.count(QStringLiteral("GET /v1/me/config")) == 2; }, 3000));
        QVERIFY(f.waitUntil([&] { return binder.lastAppliedTag() != first; }));
        QCOMPARE(f.managedServers(), f.documentHosts());
    }

    void followsTheApplicationLifecycle()
    {
        BinderFixture f;
        f.loadTunnel();
        f.loadAndSignIn();
        auto binder = std::make_unique<AccountConfigBinder>(*f.provider, *f.tunnel, f.lifecycle);
        QVERIFY(f.waitUntil([&] { return f.backend.openStreams() == 1; }));

        f.lifecycle.notify(AppLifecycleState::paused);
        QVERIFY(f.waitUntil([&] { return f.backend.openStreams() == 0; }));
        f.lifecycle.notify(AppLifecycleState::inactive);
        f.backend.clearRequests();
        f.lifecycle.notify(AppLifecycleState::resumed);
        QVERIFY(f.waitUntil([&] {
            return f.backend.openStreams() == 1 && f.count(QStringLiteral("GET /v1/me/config")) == 1 &&
                   f.count(QStringLiteral("GET /v1/me")) == 1 &&
                   f.count(QStringLiteral("GET /v1/me/billing/subscription")) >= 1;
        }));

        binder.reset(); // the gate leaves the main screen
        QVERIFY(f.waitUntil([&] { return f.backend.openStreams() == 0; }));
        // Requests the resume above started may still be on their way; let them land first.
        for (qsizetype seen = -1; seen != f.backend.requests().size();) {
            seen = f.backend.requests().size();
            f.settle(300);
        }
        f.backend.clearRequests();
        f.lifecycle.notify(AppLifecycleState::resumed);
        f.settle(300);
        QCOMPARE(f.backend.requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestConfigBinder)
#include "test_config_binder.moc"
