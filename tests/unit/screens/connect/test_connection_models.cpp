// The connection view-models over a real tunnel provider (stand-in core) and account provider (the
// in-process back end): what they show per state and what their actions do.
#include "account_fixture.h"
#include "tunnel_fixture.h"
#include "model_rows.h"

#include "screens/connect/connect_screen_model.h"
#include "screens/connect/connection_status_bar_model.h"
#include "screens/connect/kill_switch_warning_banner_model.h"
#include "screens/routes/locations_view_model.h"
#include "screens/routes/network_settings_section_model.h"
#include "screens/routes/policies_view_model.h"
#include "services/core/naveth_bridge.h"
#include "services/account/location_selection.h"
#include "services/tunnel/split_tunnel_provider.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <set>

namespace {

// Puts the tunnel in a state: 0 disconnected, 1 connecting (a start that hangs), 2 connected,
// 3 disconnecting (a stop that hangs), 4 error (a start the core refuses).
void enterState(TunnelFixture &t, int state, const QString &startReply = QStringLiteral("no route to host"))
{
    t.addServers({QStringLiteral("a.example:443")});
    switch (state) {
    case 1:
        t.core.script("NavethStartTunnel", {{"hang", true}});
        t.tunnel->connect();
        break;
    case 2:
        t.connected();
        if (t.tunnel->state() != TunnelState::connected)
            qWarning() << "not connected:" << t.tunnel->lastErrorText();
        break;
    case 3:
        t.connected();
        t.core.script("NavethStopTunnel", {{"hang", true}});
        t.tunnel->disconnect();
        break;
    case 4:
        t.core.script("NavethStartTunnel", {{"reply", startReply.toStdString()}, {"times", 1}});
        awaitTask(t.tunnel->connect());
        break;
    default:
        break;
    }
    QVERIFY(TunnelFixture::waitUntil([&] { return int(t.tunnel->state()) == state; }));
}

} // namespace

class TestConnectionModels : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Timings::set(shrunkTimings()); }
    void cleanupTestCase() { Timings::reset(); }

    void perState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<QString>("barKind");
        QTest::addColumn<QString>("barText");
        QTest::addColumn<QString>("barAction");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("ipv6Locked");
        QTest::addColumn<QString>("stateText");
        QTest::addColumn<QString>("errorLine");
        QTest::newRow("disconnected") << 0 << false << ""
                                      << ""
                                      << ""
                                      << "" << false << "Not connected"
                                      << "";
        QTest::newRow("disconnected, kill switch on") << 0 << true << ""
                                                      << ""
                                                      << ""
                                                      << "blocking" << false << "Not connected"
                                                      << "";
        QTest::newRow("connecting") << 1 << true << "connecting"
                                    << "Connecting... · a.example"
                                    << "Cancel"
                                    << "" << true << "Connecting..."
                                    << "";
        QTest::newRow("connected") << 2 << true << ""
                                   << ""
                                   << ""
                                   << "" << true << "Connected"
                                   << "";
        QTest::newRow("disconnecting") << 3 << true << "disconnecting"
                                       << "Disconnecting..."
                                       << ""
                                       << "blocking" << false << "Disconnecting..."
                                       << "";
        QTest::newRow("error, kill switch on") << 4 << true << "error"
                                               << "no route to host"
                                               << "Retry"
                                               << "blocking" << false << "Error"
                                               << "no route to host";
    }
    void perState()
    {
        QFETCH(int, state);
        QFETCH(bool, killSwitch);
        TunnelFixture t;
        awaitTask(t.tunnel->setKillSwitch(killSwitch));
        ConnectionStatusBarModel bar;
        KillSwitchWarningBannerModel banner;
        NetworkSettingsSectionModel network;
        ConnectScreenModel screen;
        bar.setTunnel(t.tunnel.get());
        banner.setTunnel(t.tunnel.get());
        network.setTunnel(t.tunnel.get());
        screen.setTunnel(t.tunnel.get());
        enterState(t, state);
        const auto settle = qScopeGuard([&] {
            t.core.release();
            awaitTask(t.tunnel->disconnect());
        });

        QTEST(bar.kind(), "barKind");
        QTEST(bar.text(), "barText");
        QTEST(bar.actionLabel(), "barAction");
        QTEST(banner.kind(), "banner");
        QTEST(network.ipv6Locked(), "ipv6Locked");
        QTEST(screen.stateText(), "stateText");
        QTEST(screen.errorLine(), "errorLine");
        QCOMPARE(screen.tickerRunning(), state == 2);

        // A locked switch does not move; an unlocked one stores the change.
        const bool before = t.tunnel->disableIPv6();
        network.setDisableIPv6(!before);
        QVERIFY(TunnelFixture::waitUntil(
            [&] { return t.tunnel->disableIPv6() == (network.ipv6Locked() ? before : !before); }));
        QCOMPARE(t.tunnel->disableIPv6(), network.ipv6Locked() ? before : !before);
    }

    void errorCodesReadTheSameOnBarAndScreen_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("permission") << "no_network_permission";
        QTest::newRow("verification") << "biometric_required_canceled";
    }
    void errorCodesReadTheSameOnBarAndScreen()
    {
        QFETCH(QString, code);
        TunnelFixture t;
        ConnectionStatusBarModel bar;
        ConnectScreenModel screen;
        bar.setTunnel(t.tunnel.get());
        screen.setTunnel(t.tunnel.get());
        enterState(t, 4, code);
        QCOMPARE(t.tunnel->lastErrorText(), code);
        QVERIFY(screen.errorLine() != code);
        QCOMPARE(screen.errorLine(), bar.text());
    }

    void failedStopStaysShown()
    {
        TunnelFixture t;
        ConnectScreenModel screen;
        screen.setTunnel(t.tunnel.get());
        t.connected();
        t.core.script("NavethStopTunnel", {{"hang", true}, {"times", 1}});
        awaitTask(t.tunnel->disconnect());
        const QString text = QStringLiteral("TIMEOUT: stopTunnel did not return in 20s");
        QCOMPARE(screen.errorLine(), text);

        // The tunnel still runs, though nobody asked for it: the failure stays on the screen.
        QTest::qWait(100);
        QCOMPARE(t.tunnel->state(), TunnelState::error);
        QCOMPARE(screen.errorLine(), text);

        // The user's next disconnect replaces it.
        t.core.release();
        awaitTask(t.tunnel->disconnect());
        QCOMPARE(t.tunnel->state(), TunnelState::disconnected);
        QCOMPARE(screen.errorLine(), QString());
        QCOMPARE(t.tunnel->lastError(), std::nullopt);
    }

    void unarmedKillSwitchWinsOverBlocking()
    {
        TunnelFixture t;
        KillSwitchWarningBannerModel banner;
        banner.setTunnel(t.tunnel.get());
        awaitTask(t.tunnel->setKillSwitch(true));
        QCOMPARE(banner.kind(), QString("blocking"));
        t.core.control({{"kill_switch_error", "helper missing"}});
        enterState(t, 2);
        QVERIFY(TunnelFixture::waitUntil([&] { return t.tunnel->killSwitchUnarmed(); }));
        QCOMPARE(banner.kind(), QString("unarmed"));
        QCOMPARE(banner.errorText(), QString("helper missing"));

        // Switching it off from the blocking banner stores the setting.
        awaitTask(t.tunnel->disconnect());
        t.core.control({{"kill_switch_error", ""}});
        QCOMPARE(banner.kind(), QString("blocking"));
        banner.disableKillSwitch();
        QVERIFY(TunnelFixture::waitUntil([&] { return banner.kind().isEmpty(); }));
        QCOMPARE(t.prefs.getBool("kill_switch"), std::optional(false));
    }

    // Connected and idle, the tunnel notifies with every statistics snapshot; the screen's groups and
    // the models beside it notify only when what they show changes, and the uptime and traffic
    // together once a second.
    void idleScreenNotifiesOnlyOnItsTick()
    {
        TunnelFixture t;
        ConnectScreenModel screen;
        screen.setTunnel(t.tunnel.get());
        ConnectionStatusBarModel bar;
        bar.setTunnel(t.tunnel.get());
        KillSwitchWarningBannerModel banner;
        banner.setTunnel(t.tunnel.get());
        NetworkSettingsSectionModel network;
        network.setTunnel(t.tunnel.get());
        enterState(t, 2);
        QVERIFY(TunnelFixture::waitUntil([&] { return t.tunnel->stats().has_value(); }));

        QSignalSpy tunnelNotes(t.tunnel.get(), &TunnelProvider::changed);
        QSignalSpy changed(&screen, &ConnectScreenModel::changed);
        QSignalSpy card(&screen, &ConnectScreenModel::cardChanged);
        QSignalSpy state(&screen, &ConnectScreenModel::stateChanged);
        QSignalSpy traffic(&screen, &ConnectScreenModel::trafficChanged);
        QSignalSpy barChanged(&bar, &ConnectionStatusBarModel::changed);
        QSignalSpy bannerChanged(&banner, &KillSwitchWarningBannerModel::changed);
        QSignalSpy networkSettings(&network, &NetworkSettingsSectionModel::settingsChanged);
        const QString uptime = screen.uptimeText();
        QTest::qWait(2300);
        QVERIFY2(tunnelNotes.size() >= 20, qPrintable(QString::number(tunnelNotes.size())));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(card.size(), 0);
        QCOMPARE(state.size(), 0);
        QCOMPARE(barChanged.size(), 0);
        QCOMPARE(bannerChanged.size(), 0);
        QCOMPARE(networkSettings.size(), 0);
        QVERIFY2(traffic.size() >= 2 && traffic.size() <= 3, qPrintable(QString::number(traffic.size())));
        QVERIFY(screen.uptimeText() != uptime);

        // A change of state notifies its group and shows the figures' end at once.
        awaitTask(t.tunnel->disconnect());
        QVERIFY(state.size() >= 1);
        QCOMPARE(screen.uptimeText(), QString("--:--:--"));
        QVERIFY(traffic.size() >= 3);
        QVERIFY(barChanged.size() >= 1);
        QVERIFY(networkSettings.size() >= 1); // the IPv6 switch is free again
        QVERIFY(!network.ipv6Locked());
    }

    void connectScreenSession()
    {
        TunnelFixture t;
        ManualClock clock;
        Clock::setInstance(&clock);
        ConnectScreenModel screen;
        screen.setTunnel(t.tunnel.get());
        QSignalSpy routes(&screen, &ConnectScreenModel::openRoutes);
        QSignalSpy messages(&screen, &ConnectScreenModel::message);

        // Nothing selected: the power button leads to Routes and connects nothing.
        QVERIFY(!screen.hasConfig());
        QCOMPARE(screen.locationLabel(), QString("Choose location"));
        screen.powerTapped();
        QCOMPARE(routes.size(), 1);
        QCOMPARE(t.starts(), 0);
        // Nothing selected but a tunnel reported up: the power button stops it instead.
        t.tunnel->handlePlatformVpnStatus(QStringLiteral("connected"));
        QCOMPARE(t.tunnel->state(), TunnelState::connected);
        screen.powerTapped();
        QVERIFY(TunnelFixture::waitUntil([&] { return t.tunnel->state() == TunnelState::disconnected; }));
        QCOMPARE(routes.size(), 1);

        // The same code twice adds two entries and never connects.
        screen.importScanned("naveth://u:k@a.example?sni=front.example");
        screen.importScanned("naveth://u:k@a.example?sni=front.example");
        QVERIFY(TunnelFixture::waitUntil([&] { return messages.size() == 2; }));
        QCOMPARE(messages.at(1).at(0).toString(), QString("Server imported from QR code"));
        QCOMPARE(t.tunnel->configs().size(), 2);
        QCOMPARE(t.starts(), 0);
        screen.importScanned("https://a.example");
        screen.importScanned("naveth://a.example:99999");
        QCOMPARE(messages.at(2).at(0).toString(), QString("Not a valid Naveth config QR code"));
        QVERIFY(messages.at(3).at(0).toString().startsWith("Not a valid Naveth config QR code: "));
        QCOMPARE(screen.exitText(), QString("a.example"));
        QCOMPARE(screen.locationLabel(), QString("Auto · front.example"));
        QCOMPARE(screen.uptimeText(), QString("--:--:--"));
        QCOMPARE(screen.upText(), QString("—"));

        // Connected: the ticker runs and the uptime follows the clock.
        screen.powerTapped();
        QVERIFY(TunnelFixture::waitUntil([&] { return t.tunnel->state() == TunnelState::connected; }));
        QVERIFY(screen.tickerRunning());
        clock.advance(std::chrono::seconds(27 * 3600 + 5 * 60 + 9));
        QCOMPARE(screen.uptimeText(), QString("27:05:09"));
        // The screen takes the first snapshot at its own next tick.
        QVERIFY(TunnelFixture::waitUntil([&] { return screen.upText().endsWith(" B"); }));

        screen.powerTapped();
        QVERIFY(TunnelFixture::waitUntil([&] { return t.tunnel->state() == TunnelState::disconnected; }));
        QVERIFY(!screen.tickerRunning());
        QCOMPARE(screen.uptimeText(), QString("--:--:--"));
        Clock::setInstance(nullptr);
    }
};

// ---- locations and policies: over the account provider as well

class TestRoutesModels : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Timings::set(shrunkTimings()); }
    void cleanupTestCase() { Timings::reset(); }

    void probePool()
    {
        AccountFixture a;
        for (int i = 0; i < 30; ++i) {
            const QString id = QStringLiteral("x-%1").arg(i);
            a.backend.state().nodes.append(
                {id, id + ".nodes.naveth.test:443", "", "de", "Berlin", "eu", i % 2 ? "DE" : "NL", 60});
        }
        a.backend.state().nodes.append({"nohost", "", "", "de", "Berlin", "eu", "DE", 60});
        AccountFixture::await(a.provider->load());
        QVERIFY(TunnelFixture::waitUntil([&] { return a.provider->locations().has_value(); }));
        const int listed = int(a.backend.state().nodes.size()) - 1;

        // What the fake probes share; a probe copies the pointer into its own frame before it waits,
        // since a timed-out probe outlives the worker (and the copy of the lambda) that started it.
        struct Probes {
            int inFlight = 0;
            int most = 0;
            int hangAfter = 1000; // probes from this one on answer only after the time limit
            std::multiset<QString> probed;
        } probes;
        int &inFlight = probes.inFlight;
        int &most = probes.most;
        int &hangAfter = probes.hangAfter;
        std::multiset<QString> &probed = probes.probed;
        auto model = std::make_unique<LocationsViewModel>();
        model->setProbeTimeout(std::chrono::milliseconds(150));
        model->setProber([shared = &probes](QString host, QString) -> QCoro::Task<ConnectionTestResult> {
            Probes *p = shared;
            ++p->inFlight;
            p->most = std::max(p->most, p->inFlight);
            p->probed.insert(host);
            const int n = int(p->probed.size());
            co_await QCoro::sleepFor(std::chrono::milliseconds(n >= p->hangAfter ? 300 : 5 + n % 7));
            --p->inFlight;
            if (n % 5 == 0) throw std::runtime_error("probe failed");
            if (n % 7 == 0) co_return ConnectionTestResult{25, QStringLiteral("handshake")};
            co_return ConnectionTestResult{10 + n, std::nullopt};
        });
        model->setAccount(a.provider.get());
        model->refreshPings(); // waits for the list
        model->refreshPings(); // a second tap does nothing
        QVERIFY(TunnelFixture::waitUntil([&] { return model->loadState() != "loading"; }));
        QCOMPARE(model->loadState(), QString("ready"));
        QCOMPARE(model->countries()->rowCount(), 5);
        QVERIFY(TunnelFixture::waitUntil([&] { return model->pinging(); }));
        QVERIFY(TunnelFixture::waitUntil([&] { return !model->pinging(); }, 10000));

        QCOMPARE(most, 6);
        QCOMPARE(int(probed.size()), listed);
        QCOMPARE(int(std::set<QString>(probed.begin(), probed.end()).size()), listed); // none twice
        QCOMPARE(int(model->pings().size()), listed);
        for (auto it = model->pings().begin(); it != model->pings().end(); ++it) {
            const int n = it.value() == -1 ? -1 : it.value() - 10;
            QVERIFY(it.value() == -1 || (n % 5 != 0 && n % 7 != 0)); // failures and error texts read -1
        }

        // Probes past the time limit read -1 and free their worker for the next server.
        probed.clear();
        hangAfter = 0;
        model->refreshPings();
        QVERIFY(TunnelFixture::waitUntil([&] { return model->pinging(); }));
        QVERIFY(TunnelFixture::waitUntil([&] { return !model->pinging(); }, 10000));
        QCOMPARE(int(probed.size()), listed);
        for (int value : model->pings())
            QCOMPARE(value, -1);
        QVERIFY(TunnelFixture::waitUntil([&] { return inFlight == 0; }));
        hangAfter = 1000;

        // Gone mid-refresh: no probe starts after, nothing is written, nothing crashes.
        probed.clear();
        model->refreshPings();
        QVERIFY(TunnelFixture::waitUntil([&] { return probed.size() == 6; }));
        model.reset();
        QTest::qWait(600);
        QCOMPARE(int(probed.size()), 6);
        QCOMPARE(inFlight, 0);
    }

    void probesRefusedForWantOfAWorkerMeasureNothing()
    {
        AccountFixture a;
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("y-%1").arg(i);
            a.backend.state().nodes.append({id, id + ".nodes.naveth.test:443", "", "de", "Berlin", "eu", "DE", 60});
        }
        AccountFixture::await(a.provider->load());
        TunnelFixture t; // the probes go to the stand-in core
        LocationsViewModel model;
        model.setProbeTimeout(std::chrono::milliseconds(3000)); // also the wait for a worker
        model.setAccount(a.provider.get());
        model.refreshPings();
        QVERIFY(TunnelFixture::waitUntil(
            [&] { return model.loadState() == "ready" && !model.pinging() && !model.pings().isEmpty(); }, 30000));
        const QHash<QString, int> measured = model.pings();
        for (int latency : measured)
            QVERIFY(latency >= 0);
        auto shownPings = [&] {
            QStringList texts;
            for (const QVariant &country : modelRows(*model.countries()))
                for (const QVariant &row : country.toMap().value("servers").toList())
                    texts << row.toMap().value("pingText").toString();
            return texts;
        };
        const QStringList shown = shownPings();

        // Every probe worker held by a probe that the core does not answer: the list's probes are
        // refused at once, which measures nothing.
        t.core.script("NavethTestConnection", {{"hang", true}});
        const int probeWorkers = workerLane(Lane::probes).workers();
        std::vector<QCoro::Task<ConnectionTestResult>> held;
        for (int i = 0; i < probeWorkers; ++i)
            held.push_back(NavethBridge::testConnection(QStringLiteral("held%1.test:443").arg(i), "sni", "chrome"));
        QVERIFY(TunnelFixture::waitUntil([&] { return workerLane(Lane::probes).busy() == probeWorkers; }, 30000));
        model.refreshPings();
        QVERIFY(model.pinging());
        QTest::qWait(800); // nothing to wait for: a refused probe must change nothing
        QVERIFY(model.pinging());
        QCOMPARE(model.pings(), measured);
        QCOMPARE(shownPings(), shown);

        // Workers free again within the limit: each probe runs and measures.
        t.core.script("NavethTestConnection", nullptr);
        t.core.release();
        for (auto &probe : held)
            QVERIFY(awaitTask(std::move(probe)).latencyMs >= 0);
        QVERIFY(TunnelFixture::waitUntil([&] { return !model.pinging(); }, 30000));
        QCOMPARE(model.pings(), measured);
        QCOMPARE(shownPings(), shown);

        // A lane that never frees (40 hung probes, more than it has workers): after the limit each
        // refused probe has failed, the rows read "n/a" and the refresh ends, once for the whole run.
        t.core.script("NavethTestConnection", {{"hang", true}});
        held.clear();
        for (int i = 0; i < 40; ++i)
            held.push_back(NavethBridge::testConnection(QStringLiteral("hung%1.test:443").arg(i), "sni", "chrome"));
        QVERIFY(TunnelFixture::waitUntil([&] { return workerLane(Lane::probes).busy() == probeWorkers; }, 30000));
        QElapsedTimer clock;
        clock.start();
        model.refreshPings();
        QVERIFY(model.pinging());
        QVERIFY(TunnelFixture::waitUntil([&] { return !model.pinging(); }, 30000));
        QVERIFY2(clock.elapsed() >= 3000, qPrintable(QString::number(clock.elapsed())));
        for (int latency : model.pings())
            QCOMPARE(latency, -1);
        QCOMPARE(model.pings().size(), measured.size());
        QCOMPARE(shownPings(), QStringList(shown.size(), QStringLiteral("n/a")));

        t.core.script("NavethTestConnection", nullptr);
        t.core.release();
        for (auto &probe : held) {
            try {
                (void)awaitTask(std::move(probe));
            } catch (const NoWorkerFree &) {
            }
        }
    }

    void choicesAndReconnect()
    {
        AccountFixture a;
        a.loadAndSignIn();
        TunnelFixture t;
        LocationsViewModel model;
        model.setProber([](QString, QString) -> QCoro::Task<ConnectionTestResult> { co_return {1, {}}; });
        model.setAccount(a.provider.get());
        model.setTunnel(t.tunnel.get());
        QVERIFY(TunnelFixture::waitUntil([&] { return model.loadState() == "ready"; }));
        QVERIFY(model.autoChosen());
        QSignalSpy messages(&model, &LocationsViewModel::message);

        // Disconnected: only the country is stored, and the user is told it applies later.
        model.chooseCountry("de");
        QVERIFY(TunnelFixture::waitUntil([&] { return messages.size() == 1; }));
        QCOMPARE(messages.at(0).at(0).toString(), QString("de — applies on connect"));
        QCOMPARE(messages.at(0).at(1).toInt(), 2000);
        LocationSelection countryOnly;
        countryOnly.country = "de";
        QCOMPARE(a.provider->locationSelection(), countryOnly);
        const QVariantMap de = modelRows(*model.countries()).at(0).toMap();
        QCOMPARE(de.value("code").toString(), QString("de"));
        QVERIFY(de.value("chosen").toBool() && de.value("highlighted").toBool());
        QVERIFY(de.value("canOpen").toBool()); // the demo account's plan may choose a server

        // Connected: a server choice only chooses and says nothing; the tunnel follows the selection its
        // new configuration brings (through the window: test_hung_core_ui), never by a stop and a start
        // of this model's own, which would override a disconnect made meanwhile.
        enterState(t, 2);
        const int starts = t.starts();
        model.chooseServer("nl", "nl-ams-1");
        QVERIFY(TunnelFixture::waitUntil([&] { return a.provider->locationSelection().server.has_value(); }));
        QTest::qWait(100);
        QCOMPARE(t.starts(), starts);
        QCOMPARE(t.tunnel->state(), TunnelState::connected);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(a.provider->locationSelection().server, std::optional<QString>("nl-ams-1"));
        QCOMPARE(a.provider->locationSelection().city, std::optional<QString>("Amsterdam"));

        // A choice that holds only entry fields marks neither Auto nor a country.
        LocationSelection entryOnly;
        entryOnly.entryCountry = "de";
        AccountFixture::await(a.provider->setLocationSelection(entryOnly));
        QVERIFY(!model.autoChosen());
        for (const QVariant &c : modelRows(*model.countries()))
            QVERIFY(!c.toMap().value("highlighted").toBool());
    }

    void aChangedCountryRedrawsOnlyItsRow()
    {
        AccountFixture a;
        a.loadAndSignIn();
        TunnelFixture t;
        LocationsViewModel model;
        model.setProber([](QString, QString) -> QCoro::Task<ConnectionTestResult> { co_return {12, {}}; });
        model.setAccount(a.provider.get());
        model.setTunnel(t.tunnel.get());
        QVERIFY(TunnelFixture::waitUntil([&] { return model.loadState() == "ready"; }));
        RowListModel *rows = model.countries();
        QVERIFY(rows->rowCount() > 2);
        const auto rowOf = [&](const QString &code) {
            const QVariantList shown = modelRows(*rows);
            for (int i = 0; i < shown.size(); ++i) {
                if (shown.at(i).toMap().value("code").toString() == code) return i;
            }
            return -1;
        };
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);
        const auto changedRows = [&] {
            QList<int> out;
            for (const QList<QVariant> &change : std::as_const(changes)) {
                const auto from = change.at(0).value<QModelIndex>();
                if (from.row() != change.at(1).value<QModelIndex>().row()) return QList<int>{-1};
                out.append(from.row());
            }
            changes.clear();
            return out;
        };

        // Choosing a country marks that row; the others stay as they are.
        model.chooseCountry("de");
        QVERIFY(TunnelFixture::waitUntil([&] { return !changes.isEmpty(); }));
        QTest::qWait(50);
        QCOMPARE(changedRows(), QList<int>{rowOf("de")});

        // Another country: the one left and the one chosen.
        model.chooseCountry("nl");
        QVERIFY(TunnelFixture::waitUntil([&] { return changes.size() >= 2; }));
        QTest::qWait(50);
        QList<int> moved = changedRows();
        std::sort(moved.begin(), moved.end());
        QList<int> expected{rowOf("de"), rowOf("nl")};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(moved, expected);

        // Each probe result redraws its country's row, one row at a time.
        model.refreshPings();
        QVERIFY(TunnelFixture::waitUntil(
            [&] {
                const QVariantList shown = modelRows(*rows);
                return std::all_of(shown.begin(), shown.end(),
                                   [](const QVariant &c) { return c.toMap().value("hasBest").toBool(); });
            },
            10000));
        QVERIFY(TunnelFixture::waitUntil([&] { return !model.pinging(); }));
        const QList<int> probed = changedRows();
        QVERIFY(!probed.isEmpty() && !probed.contains(-1));
        QCOMPARE(resets.size(), 0);
    }

    void bypassApplyStep_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("systemWide");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("reconnects");
        QTest::newRow("disconnected") << 0 << false << "" << false;
        QTest::newRow("connected, system-wide") << 2 << true << "Rule applied" << false;
        QTest::newRow("connected, local proxy") << 2 << false << "Reconnecting to apply…" << true;
        QTest::newRow("error") << 4 << false << "" << false;
    }
    void bypassApplyStep()
    {
        QFETCH(int, state);
        QFETCH(bool, systemWide);
        QFETCH(QString, message);
        QFETCH(bool, reconnects);
        AccountFixture a; // the global preferences hold the signed-out rules
        TunnelFixture t;
        SplitTunnelProvider split(a.prefs);
        PolicyProvider policy(a.prefs);
        policy.attachSplitTunnel(&split);
        PoliciesViewModel model;
        model.setPolicy(&policy);
        model.setTunnel(t.tunnel.get());
        t.tunnel->setDesktopVpnEnabled(false);
        enterState(t, state);
        t.tunnel->setDesktopVpnEnabled(systemWide); // read at the apply step, not at connect
        QSignalSpy messages(&model, &PoliciesViewModel::message);
        const int starts = t.starts();

        // One step at a time: each ends with its message and, in the proxy mode, a new connection.
        const int perStep = message.isEmpty() ? 0 : 1;
        int steps = 0;
        const auto settle = [&] {
            ++steps;
            QVERIFY(TunnelFixture::waitUntil([&] { return messages.size() == steps * perStep; }));
            if (reconnects) {
                QVERIFY(TunnelFixture::waitUntil([&] {
                    return t.starts() == starts + steps && t.tunnel->state() == TunnelState::connected;
                }));
            }
            QTest::qWait(30);
        };
        QVERIFY(model.showNoRules());
        model.saveDomain("  Example.COM ", "");
        settle();
        QCOMPARE(policy.bypassDomains(), QStringList{"example.com"});
        QVERIFY(!model.showNoRules());
        model.saveDomain("example.com", ""); // a duplicate: still one rule, yet the step runs
        settle();
        model.saveDomain("other.example", "example.com"); // editing removes the old domain first
        settle();
        QCOMPARE(policy.bypassDomains(), QStringList{"other.example"});
        model.removeDomain("other.example");
        settle();
        QVERIFY(policy.bypassDomains().isEmpty());

        QCOMPARE(messages.size(), 4 * perStep);
        for (const auto &m : messages) {
            QCOMPARE(m.at(0).toString(), message);
            QCOMPARE(m.at(1).toInt(), 2000);
        }
        QCOMPARE(t.starts(), starts + (reconnects ? 4 : 0));
        QCOMPARE(int(t.tunnel->state()), state);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        TestConnectionModels models;
        status |= QTest::qExec(&models, argc, argv);
    }
    {
        TestRoutesModels routes;
        status |= QTest::qExec(&routes, argc, argv);
    }
    return status;
}

#include "test_connection_models.moc"
