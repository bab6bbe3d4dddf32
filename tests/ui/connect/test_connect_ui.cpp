// The connect and routes destinations through the real window, against the in-process back end and
// the stand-in core: connect, watch the session grow, change the country, disconnect; a saved-server
// list that cannot be read.
#include "ui_harness.h"

#include "core_control.h"
#include "task_wait.h"

#include "app/naveth_app.h"
#include "l10n/app_localizations.h"
#include "screens/connect/connect_screen_model.h"
#include "screens/routes/locations_view_model.h"

#include <QTest>

namespace {

QString text(UiHarness &ui, const char *name)
{
    return ui.read(QString::fromLatin1(name), "text").toString();
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString describe(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestConnectUi : public QObject {
    Q_OBJECT
private slots:
    void connectChooseACountryAndDisconnect()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(1100, 760), .themeMode = "dark"}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        QCOMPARE(text(ui, "stateLine"), QString("Not connected"));
        QVERIFY(ui.find("inviteChip"));
        // The account's configuration reaches the tunnel through the binder beside the main screen.
        QTRY_VERIFY(!ui.app().tunnel()->configs().isEmpty());
        QVERIFY(!ui.screenshot("01-signed-in").isEmpty());

        QVERIFY(ui.click("railItem1"));
        QVERIFY(ui.find("routesScreen"));
        QVERIFY(ui.find("country_de"));
        QVERIFY(!ui.screenshot("02-routes-locations").isEmpty());
        QVERIFY(ui.click("railItem0"));
        QVERIFY(ui.find("connectScreen"));

        // A configuration arrives through the import path (the scanner page comes later). The
        // account's list is fetched again first: a sign-in drops the fetch that start-up began.
        waitTask(ui.app().account()->ensureLocations(true));
        auto *model = ui.find("connectScreen")->findChild<ConnectScreenModel *>("connectScreenModel");
        QVERIFY(model);
        model->importScanned("naveth://demo:secret@de-fra-1.nodes.naveth.test:443?sni=www.microsoft.com");
        QTRY_VERIFY(ui.isShown("trustCard"));
        QTRY_COMPARE(text(ui, "trustExitValue"), QString("de · de-fra-1.nodes.naveth.test"));
        QCOMPARE(text(ui, "trustCityValue"), QString("Frankfurt"));
        QCOMPARE(text(ui, "locationChipLabel"), QString("Auto · DE · Frankfurt"));
        QCOMPARE(core.starts(), 0); // importing never connects

        // Connect: connecting first, then connected; uptime and traffic grow.
        core.script("NavethStartTunnel", {{"delay_ms", 700}});
        core.script("NavethStartDesktopVPN", {{"delay_ms", 700}});
        QVERIFY(ui.click("powerButton"));
        QTRY_COMPARE(text(ui, "stateLine"), QString("Connecting..."));
        QVERIFY(!ui.screenshot("03-connecting").isEmpty());
        QTRY_COMPARE(text(ui, "stateLine"), QString("Connected"));
        QTRY_VERIFY(!text(ui, "trafficText").contains("—"));
        const QString firstTraffic = text(ui, "trafficText");
        const QString firstUptime = text(ui, "uptimeText");
        QVERIFY(firstUptime.startsWith("00:00:0"));
        QTRY_VERIFY(text(ui, "uptimeText") != firstUptime);
        QTRY_VERIFY(text(ui, "trafficText") != firstTraffic);
        QVERIFY(!ui.screenshot("04-connected").isEmpty());

        // Choosing a country while connected reconnects, without a message.
        const int before = core.starts();
        QVERIFY(ui.click("railItem1"));
        QVERIFY(ui.find("locationsView"));
        QVERIFY(ui.click("countryHeader_nl"));
        QTRY_COMPARE(core.starts(), before + 1);
        QTRY_COMPARE(ui.app().tunnel()->state(), TunnelState::connected);
        QVERIFY(!ui.read("messages", "currentText").toString().contains("applies on connect"));
        QVERIFY(ui.app().account()->locationSelection().country == QString("nl"));
        QVERIFY(!ui.screenshot("05-routes-country-chosen").isEmpty());

        // The other segments.
        QVERIFY(ui.click("routesSegments_1"));
        QVERIFY(ui.find("policiesView"));
        QVERIFY(!ui.screenshot("06-routes-policies").isEmpty());
        QVERIFY(ui.click("routesSegments_2"));
        QVERIFY(ui.find("networkSettingsSection"));
        QCOMPARE(text(ui, "dnsValue"), QString("Cloudflare"));
        QCOMPARE(ui.read("ipv6Switch", "enabled").toBool(), false); // locked while connected
        QVERIFY(!ui.screenshot("07-routes-network").isEmpty());

        // Back on the connect destination: disconnect.
        QVERIFY(ui.click("railItem0"));
        QVERIFY(ui.click("powerButton"));
        QTRY_COMPARE(text(ui, "stateLine"), QString("Not connected"));
        QCOMPARE(text(ui, "uptimeText"), QString("--:--:--"));
        QCOMPARE(text(ui, "trafficText"), QString("↑ —     ↓ —"));
        QVERIFY(!ui.screenshot("08-disconnected").isEmpty());
    }

    // The trust card and the location chip come from the location tree: after a country is chosen the
    // new server's city and country show, not its TLS name.
    void aChosenCountryShowsOnTheTrustCard()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(1100, 760), .themeMode = "light"}));
        QVERIFY(ui.signIn());
        QTRY_VERIFY(!ui.app().tunnel()->configs().isEmpty());
        QVERIFY(ui.click("railItem1"));
        QVERIFY(ui.find("locationsView"));
        QVERIFY(ui.click("countryHeader_nl"));
        const auto onlyNetherlands = [&] {
            const auto selected = ui.app().tunnel()->selectedConfig();
            return selected && selected->server == QString("nl-ams-1.nodes.naveth.test:443");
        };
        QTRY_VERIFY(onlyNetherlands());
        QVERIFY(ui.click("railItem0"));
        QVERIFY(ui.find("connectScreen"));
        QTRY_VERIFY(ui.isShown("trustCard"));
        QTRY_COMPARE(text(ui, "trustCityValue"), QString("Amsterdam"));
        QCOMPARE(text(ui, "trustExitValue"), QString("nl · nl-ams-1.nodes.naveth.test"));
        QCOMPARE(text(ui, "locationChipLabel"), QString("Auto · NL · Amsterdam"));
    }

    // A sign-out drops the public location list with the account; the sign-in after it fetches the
    // list again, so the chip and the trust card name the location, not the node's cover host, without
    // a visit to Locations.
    void theChipNamesTheLocationAfterASignOutAndASignIn()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(1100, 760)}));
        const auto signInAndRead = [&] {
            if (!ui.signIn() || !ui.find("connectScreen")) return false;
            return QTest::qWaitFor([&] { return ui.isShown("trustCard") && ui.isShown("locationChipLabel"); },
                                   uiPatienceMs);
        };
        QVERIFY(signInAndRead());
        QTRY_COMPARE_WITH_TIMEOUT(text(ui, "locationChipLabel"), QString("Auto · DE · Frankfurt"), uiPatienceMs);
        for (int round = 0; round < 2; ++round) {
            QVERIFY(ui.click("railItem2"));
            QVERIFY(ui.find("accountScreen"));
            QTRY_VERIFY(!ui.read("pageStack", "busy").toBool());
            QVERIFY(ui.click("accountSignOut"));
            QVERIFY(ui.click("dialogConfirm"));
            QVERIFY(ui.find("loginScreen"));
            QVERIFY(signInAndRead());
            QTRY_COMPARE_WITH_TIMEOUT(text(ui, "locationChipLabel"), QString("Auto · DE · Frankfurt"), uiPatienceMs);
            QTRY_COMPARE_WITH_TIMEOUT(text(ui, "trustCityValue"), QString("Frankfurt"), uiPatienceMs);
        }
    }

    // Signed in, a server selected and, where asked, the maintenance notice and the update banner over
    // the screen: the page keeps its column order without overlap, a click on the power button's
    // centre toggles the tunnel (not a chip), and where there is room the location chip shows whole
    // without a scroll.
    void thePowerButtonAndTheChipsShareTheWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("banners");
        QTest::addColumn<bool>("chipInView");
        QTest::newRow("1280x800, banners") << QSize(1280, 800) << true << true;
        QTest::newRow("1280x720, banners") << QSize(1280, 720) << true << false;
        QTest::newRow("420x760, banners") << QSize(420, 760) << true << false;
        QTest::newRow("480x800") << QSize(480, 800) << false << true;
    }
    void thePowerButtonAndTheChipsShareTheWindow()
    {
        QFETCH(QSize, window);
        QFETCH(bool, banners);
        QFETCH(bool, chipInView);
        CoreControl core;
        core.reset();
        UiHarness ui;
        if (!banners) {
            ui.backend().state().announcements.clear();
            ui.backend().state().updates.clear();
        }
        QVERIFY(ui.start({.windowSize = window, .storedSession = true}));
        QVERIFY(ui.find("connectScreen"));
        QTRY_VERIFY(ui.app().tunnel()->selectedConfig().has_value());
        waitTask(ui.app().account()->ensureLocations(true));
        QTRY_VERIFY(ui.isShown("trustCity"));
        QVERIFY(ui.find("inviteChip"));
        if (banners) {
            QVERIFY(ui.find("announcementStrip"));
            QCOMPARE(text(ui, "announcementTitle"), QString("Planned maintenance"));
            QVERIFY(ui.find("updateStrip"));
        }
        QVERIFY(ui.settle());
        QVERIFY(!ui.screenshot(QStringLiteral("fit-%1x%2%3")
                                   .arg(window.width()).arg(window.height()).arg(banners ? "-banners" : ""))
                     .isEmpty());

        // Top to bottom, each wholly below the one before.
        QStringList order = {"trustCard", "powerButton", "stateLine", "trafficText", "inviteChip", "locationChip"};
        if (banners) order = QStringList{"announcementBanner", "updateBanner"} + order;
        QRectF above;
        QString aboveName;
        for (const QString &name : order) {
            const QQuickItem *item = ui.findNow(name);
            QVERIFY2(item, qPrintable(name));
            const QRectF at = sceneRect(item);
            QVERIFY2(aboveName.isEmpty() || at.top() >= above.bottom() - 0.5,
                     qPrintable(QStringLiteral("%1 at %2 overlaps %3 at %4")
                                    .arg(name, describe(at), aboveName, describe(above))));
            above = at;
            aboveName = name;
        }

        // Unscrolled, the power button, and the chip where asked, lie inside both the window and the
        // screen's own part of it.
        const QRectF view = sceneRect(ui.find("connectScreen")).intersected(QRectF(QPointF(0, 0), window));
        const QRectF power = sceneRect(ui.find("powerButton"));
        QVERIFY2(view.contains(power),
                 qPrintable(QStringLiteral("power button at %1, view %2").arg(describe(power), describe(view))));
        const QRectF chip = sceneRect(ui.find("locationChip"));
        if (chipInView)
            QVERIFY2(view.contains(chip),
                     qPrintable(QStringLiteral("location chip at %1, view %2").arg(describe(chip), describe(view))));

        // A page that scrolls shows its scroll bar; one that fits, none.
        auto *scrollBar = ui.find("connectScreen")->findChild<QQuickItem *>(QStringLiteral("connectScrollBar"));
        QVERIFY(scrollBar);
        QCOMPARE(scrollBar->isVisible(), !chipInView);

        // A click at its centre lands on it, not on a chip that would open Routes.
        QVERIFY(ui.click("powerButton"));
        QCOMPARE(ui.read("mainScreen", "tab").toInt(), 0);
        QTRY_COMPARE(ui.app().tunnel()->state(), TunnelState::connected);
        QVERIFY(ui.click("powerButton"));
        QTRY_COMPARE(ui.app().tunnel()->state(), TunnelState::disconnected);
    }

    // A saved-server list whose secure read fails: the connect screen says so in the interface
    // language, in every state, until a write's re-read succeeds or a sign-out empties the list.
    void unreadableSavedServersShowALine_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("a later read succeeds") << false;
        QTest::newRow("a sign-out") << true;
    }
    void unreadableSavedServersShowALine()
    {
        QFETCH(bool, signOut);
        CoreControl core;
        core.reset();
        UiHarness ui;
        ui.secrets().setValue(QStringLiteral("saved_configs"), QStringLiteral("[]"));
        ui.secrets().unreadable = {QStringLiteral("saved_configs")};
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .locale = "fa", .storedSession = true}));
        TunnelProvider &tunnel = *ui.app().tunnel();
        const QString line = AppLocalizations(l10n::Language::Fa).cnSavedServersUnread();
        QVERIFY(ui.find("connectScreen"));
        QTRY_COMPARE(text(ui, "storeLine"), line);
        // The account's servers still come, and connect, for this run.
        QTRY_VERIFY(!tunnel.configs().isEmpty());
        QCOMPARE(text(ui, "storeLine"), line);
        QVERIFY(ui.click("powerButton"));
        QTRY_COMPARE(tunnel.state(), TunnelState::connected);
        QCOMPARE(text(ui, "storeLine"), line);
        QVERIFY(!ui.screenshot(signOut ? "store-unread-connected" : "store-unread").isEmpty());
        QCOMPARE(ui.secrets().value(QStringLiteral("saved_configs")), std::optional(QStringLiteral("[]")));

        if (!signOut) {
            ui.secrets().unreadable.clear();
            TunnelConfig own;
            own.server = QStringLiteral("own.example:443");
            waitTask(tunnel.addConfig(own));
            QTRY_VERIFY(!ui.isShown("storeLine"));
            QVERIFY(ui.secrets().value(QStringLiteral("saved_configs"))->contains("own.example:443"));
            waitTask(tunnel.disconnect());
            return;
        }
        QVERIFY(ui.click("barItem2"));
        QVERIFY(ui.find("accountScreen"));
        QTRY_VERIFY(!ui.read("pageStack", "busy").toBool());
        QVERIFY(ui.click("accountSignOut"));
        QVERIFY(ui.click("dialogConfirm"));
        QVERIFY(ui.find("loginScreen"));
        QVERIFY(!ui.secrets().contains(QStringLiteral("saved_configs")));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        QTRY_VERIFY(!tunnel.configs().isEmpty());
        QVERIFY(!ui.isShown("storeLine"));
    }

    void failedConnectShowsOnTheBarAndTheScreen()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .themeMode = "light"}));
        QVERIFY(ui.signIn());
        auto *model = ui.find("connectScreen")->findChild<ConnectScreenModel *>("connectScreenModel");
        QVERIFY(model);
        model->importScanned("naveth://demo:secret@de-fra-1.nodes.naveth.test:443");
        QTRY_VERIFY(ui.isShown("trustCard"));
        waitTask(ui.app().tunnel()->setKillSwitch(true));
        core.script("NavethStartTunnel", {{"reply", "no_network_permission"}, {"times", 1}});
        core.script("NavethStartDesktopVPN", {{"reply", "no_network_permission"}, {"times", 1}});
        QVERIFY(ui.click("powerButton"));
        QTRY_COMPARE(text(ui, "stateLine"), QString("Error"));
        const QString mapped = text(ui, "errorLineText");
        QVERIFY(mapped.startsWith("Network access is disabled for Naveth."));
        QTRY_VERIFY(ui.find("killSwitchBlockingBanner"));
        QVERIFY(!ui.screenshot("09-error-narrow").isEmpty());

        // Away from the connect destination the bar names the error and retries.
        QVERIFY(ui.click("barItem3"));
        QTRY_VERIFY(ui.find("connectionStatusBar"));
        QCOMPARE(text(ui, "connectionStatusText"), mapped);
        QVERIFY(!ui.screenshot("10-error-status-bar").isEmpty());
        // Its Retry lies inside it, within the window, and the bar leaves each page's title clear.
        const QRectF bar = sceneRect(ui.find("connectionStatusBar"));
        const QRectF retry = sceneRect(ui.find("connectionStatusAction"));
        QVERIFY2(bar.contains(retry) && bar.top() >= 0, qPrintable(describe(retry) + " in " + describe(bar)));
        for (const char *page : {"barItem3", "barItem1"}) {
            QVERIFY(ui.click(page));
            QVERIFY(ui.settle());
            const QRectF title = sceneRect(ui.find(page == QLatin1String("barItem3") ? "settingsTitle" : "routesTitle"));
            QVERIFY2(!title.intersects(bar), qPrintable(describe(title) + " under " + describe(bar)));
        }
        QVERIFY(ui.click("barItem3"));
        QVERIFY(ui.settle());
        QVERIFY(ui.click("connectionStatusAction"));
        QTRY_COMPARE(ui.app().tunnel()->state(), TunnelState::connected);
        QTRY_VERIFY(!ui.isShown("connectionStatusBar"));
        waitTask(ui.app().tunnel()->setKillSwitch(false));
        waitTask(ui.app().tunnel()->disconnect());
    }
};

QTEST_MAIN(TestConnectUi)
#include "test_connect_ui.moc"
