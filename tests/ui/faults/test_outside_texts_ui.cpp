// Every text field the client reads from the back end, the core and its files, at the size its route
// allows, through the screen that shows it: the item lays out at most its bound of the text (the first
// characters and "…") and the window keeps drawing frames while it shows. The stall each costs is
// measured in bench/long_texts.
//
// The fields, record by record:
//   locations (16 MiB): city name (trust card, location chip), server name (routes list)
//   configuration (16 MiB): TLS server name (location chip), server host (trust card)
//   announcement (1 MiB): title, body, button label
//   update notice (1 MiB): version (banner, Settings row); the notice's other texts are not shown
//   support tickets (1 MiB): subject (list row, thread title), message body
//   brand (1 MiB): name (connect header)
//   devices and sessions (1 MiB): device name, session device label and user agent
//   errors: the core's start error (error line, status bar), its kill-switch error; the pages' load errors are the catalogue's
//   the core's log file: lines of 64 KiB
#include "core_control.h"
#include "task_wait.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "screens/connect/connect_screen_model.h"
#include "services/account/account_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "util/shown_text.h"
#include "widgets/overlay_registry.h"
#include "widgets/text_bounds.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Counts the frames the window prepares, asking for one every 16 ms.
class FrameCounter {
public:
    explicit FrameCounter(QQuickWindow *window)
    {
        QObject::connect(window, &QQuickWindow::afterAnimating, &ticker_, [this] { ++frames_; });
        QObject::connect(&ticker_, &QTimer::timeout, window, [window] { window->update(); });
        ticker_.start(16);
    }
    void restart() { frames_ = 0; }
    int frames() const { return frames_; }

private:
    QTimer ticker_;
    int frames_ = 0;
};

void pushPage(const char *file, const QVariantMap &properties = {})
{
    OverlayRegistry::current()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/") + QLatin1String(file)),
                                     properties);
}

const QString demo = QStringLiteral("demo@naveth.test");
constexpr int kPage = 900'000; // a text that fills a 1 MiB reply

struct Field {
    QString name;
    // Before the client starts: puts the long text where the back end or the core serves it.
    std::function<void(UiHarness &, CoreControl &)> seed;
    // Signed in: brings up the screen that shows it.
    std::function<void(UiHarness &, CoreControl &)> show;
    QStringList items;
    qsizetype bound = kShownTextLength;
    // How what an item lays out ends: a sentence around the cut text keeps its own end.
    QString end = QStringLiteral("…");
};

DevNode *frankfurt(UiHarness &ui)
{
    for (DevNode &node : ui.backend().state().nodes)
        if (node.host.startsWith(QStringLiteral("de-fra-1."))) return &node;
    return nullptr;
}

void importConfig(UiHarness &ui, const QString &uri)
{
    waitTask(ui.app().account()->ensureLocations(true));
    auto *model = ui.find(QStringLiteral("connectScreen"))->findChild<ConnectScreenModel *>("connectScreenModel");
    const int before = int(ui.app().tunnel()->configs().size());
    model->importScanned(uri);
    QTRY_COMPARE(int(ui.app().tunnel()->configs().size()), before + 1);
    waitTask(ui.app().tunnel()->selectConfig(before));
}

void failConnect(UiHarness &ui, CoreControl &core)
{
    importConfig(ui, QStringLiteral("naveth://demo:secret@de-fra-1.nodes.naveth.test:443"));
    QTRY_VERIFY(ui.isShown(QStringLiteral("trustCard")));
    const std::string error(2'000'000, 'E');
    core.script("NavethStartTunnel", {{"reply", error}, {"times", 1}});
    core.script("NavethStartDesktopVPN", {{"reply", error}, {"times", 1}});
    ui.click(QStringLiteral("powerButton"));
}

QList<Field> fields()
{
    const auto nothing = [](UiHarness &, CoreControl &) {};
    QList<Field> all;
    all.append({"location: city name", [](UiHarness &ui, CoreControl &) {
                    frankfurt(ui)->city = QString(15'000'000, u'C');
                },
                [](UiHarness &ui, CoreControl &) {
                    importConfig(ui, QStringLiteral("naveth://demo:secret@de-fra-1.nodes.naveth.test:443"));
                },
                {"trustCityValue", "locationChipLabel"}});
    all.append({"location: city name in the routes list", [](UiHarness &ui, CoreControl &) {
                    frankfurt(ui)->city = QString(kPage, u'C');
                },
                [](UiHarness &ui, CoreControl &) {
                    ui.click(QStringLiteral("barItem1"));
                    ui.click(QStringLiteral("expand_de"));
                },
                {"serverDetail_de-fra-1"}});
    all.append({"configuration: TLS server name", nothing,
                [](UiHarness &ui, CoreControl &) {
                    importConfig(ui, QStringLiteral("naveth://u:p@203.0.113.5:443?sni=") + QString(kPage, u'N'));
                },
                {"locationChipLabel"}});
    all.append({"configuration: server host", nothing,
                [](UiHarness &ui, CoreControl &) {
                    importConfig(ui, QStringLiteral("naveth://u:p@") + QString(kPage, u'h') + QStringLiteral(":443"));
                },
                {"trustExitValue"}});
    all.append({"announcement: title, body and button", [](UiHarness &ui, CoreControl &) {
                    DevAnnouncement notice;
                    notice.id = "ann_long";
                    notice.style = "info";
                    notice.texts.insert("en", {QString(kPage / 3, u'T'), QString(kPage / 3, u'B')});
                    notice.ctaUrl = "https://naveth.test/news";
                    notice.ctaLabel = QString(kPage / 3, u'L');
                    ui.backend().state().announcements = {notice};
                },
                nothing, {"announcementTitle", "announcementBody", "announcementActionLabel"}});
    all.append({"update notice: version", [](UiHarness &ui, CoreControl &) {
                    ui.backend().state().updates["windows"] = {{"version", "1.0.0+" + std::string(kPage, '9')}, {"url", ""}};
                },
                [](UiHarness &ui, CoreControl &) {
                    QVERIFY(ui.find(QStringLiteral("updateTitle")));
                    ui.click(QStringLiteral("barItem3"));
                },
                {"updateTitle", "updateSubtitle"}, kShownTextLength, QStringLiteral("… available")});
    all.append({"support ticket: subject", [](UiHarness &ui, CoreControl &) {
                    DevTicket ticket;
                    ticket.id = "t_long";
                    ticket.number = 1001;
                    ticket.subject = QString(kPage, u'J');
                    ticket.createdAt = ticket.updatedAt = QDateTime::currentDateTimeUtc();
                    ui.backend().account(demo).tickets = {ticket};
                },
                [](UiHarness &ui, CoreControl &) {
                    pushPage("SupportTicketsScreen.qml");
                    QVERIFY(ui.find(QStringLiteral("ticketRow0Title")));
                    pushPage("TicketThreadScreen.qml", {{"ticketId", "t_long"}});
                },
                {"ticketRow0Title", "threadTitle"}});
    all.append({"support ticket: message body", [](UiHarness &ui, CoreControl &) {
                    DevTicket ticket;
                    ticket.id = "t_long";
                    ticket.number = 1001;
                    ticket.subject = "Long";
                    ticket.createdAt = ticket.updatedAt = QDateTime::currentDateTimeUtc();
                    ticket.messages = {{"m1", "operator", QString(kPage, u'M'), ticket.createdAt, true}};
                    ui.backend().account(demo).tickets = {ticket};
                },
                [](UiHarness &, CoreControl &) { pushPage("TicketThreadScreen.qml", {{"ticketId", "t_long"}}); },
                {"bubbleBody"}, kShownBodyLength});
    all.append({"brand: name", [](UiHarness &ui, CoreControl &) {
                    ui.backend().state().branding["brand"]["app_name"] = std::string(kPage, 'R');
                },
                nothing, {"connectBrandName"}});
    all.append({"devices: device name", [](UiHarness &ui, CoreControl &) {
                    DevDevice device;
                    device.id = "dev_long";
                    device.hardwareId = "hw-long";
                    device.name = QString(kPage, u'D');
                    device.createdAt = device.lastSeen = QDateTime::currentDateTimeUtc();
                    ui.backend().account(demo).devices.prepend(device);
                },
                [](UiHarness &, CoreControl &) { pushPage("DevicesScreen.qml"); }, {"deviceTitle0"}});
    all.append({"sessions: device label and user agent", nothing,
                [](UiHarness &ui, CoreControl &) {
                    for (DevSession &session : ui.backend().state().sessions) {
                        session.deviceLabel = QString(kPage / 2, u'V');
                        session.userAgent = QString(kPage / 2, u'A');
                    }
                    pushPage("SessionsScreen.qml");
                },
                {"sessionTitle0", "sessionUserAgent0"}});
    all.append({"errors: the core's start error", nothing, failConnect, {"errorLineText"}});
    all.append({"errors: the core's start error in the status bar", nothing,
                [](UiHarness &ui, CoreControl &core) {
                    failConnect(ui, core);
                    QTRY_COMPARE(ui.read(QStringLiteral("stateLine"), "text").toString(), QStringLiteral("Error"));
                    ui.click(QStringLiteral("barItem3"));
                },
                {"connectionStatusText"}});
    all.append({"errors: the core's kill-switch error", nothing,
                [](UiHarness &ui, CoreControl &core) {
                    waitTask(ui.app().tunnel()->setKillSwitch(true));
                    importConfig(ui, QStringLiteral("naveth://demo:secret@de-fra-1.nodes.naveth.test:443"));
                    ui.click(QStringLiteral("powerButton"));
                    QTRY_COMPARE(ui.read(QStringLiteral("stateLine"), "text").toString(), QStringLiteral("Connected"));
                    core.control({{"kill_switch_error", std::string(2'000'000, 'K')}});
                },
                {"killSwitchUnarmedError"}});
    all.append({"log file: lines of 64 KiB", [](UiHarness &, CoreControl &) {
                    const QString folder = QDir(qEnvironmentVariable("LOCALAPPDATA")).filePath("naveth");
                    QDir().mkpath(folder);
                    QFile log(QDir(folder).filePath("naveth.log"));
                    if (!log.open(QIODevice::WriteOnly)) return;
                    // A letter under combining marks: one character a reader sees, costly to shape.
                    const QByteArray line = "a" + QString(32 * 1024 - 1, QChar(0x0301)).toUtf8().left(64 * 1024 - 1);
                    for (int i = 0; i < 200; ++i)
                        log.write(line + '\n');
                },
                [](UiHarness &, CoreControl &) { pushPage("LogScreen.qml"); }, {"logLine199"}});
    return all;
}

} // namespace

class TestOutsideTextsUi : public QObject {
    Q_OBJECT
private slots:
    void eachFieldLaysOutItsBound_data()
    {
        QTest::addColumn<int>("field");
        const QList<Field> all = fields();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(qPrintable(all[i].name)) << i;
    }
    void eachFieldLaysOutItsBound()
    {
        QFETCH(int, field);
        const Field f = fields().at(field);
        CoreControl core;
        core.reset();
        UiHarness ui;
        f.seed(ui, core);
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find(QStringLiteral("connectScreen")));
        FrameCounter frames(ui.window());
        f.show(ui, core);
        for (const QString &name : f.items) {
            QQuickItem *item = ui.find(name);
            QVERIFY2(item, qPrintable(name));
            QTRY_VERIFY2_WITH_TIMEOUT(TextBounds::laidOut(item).endsWith(f.end), qPrintable(name), uiPatienceMs);
            const QString shown = TextBounds::laidOut(item);
            QVERIFY2(shown.size() <= f.bound + 1, qPrintable(name + ": " + QString::number(shown.size())));
            // Shown, it leaves the window drawing.
            QVERIFY(item->isVisible());
            frames.restart();
            QTRY_VERIFY2_WITH_TIMEOUT(frames.frames() >= 5, qPrintable(name), uiPatienceMs);
        }
        QVERIFY(!ui.screenshot(QStringLiteral("field-%1").arg(field)).isEmpty());
    }

    // An outside name that an item carries as its accessible name takes the same cut as a shown one:
    // the core's policy category name on its switch, an unknown country code on its card.
    void accessibleNamesTakeTheCut()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        const QString code = QStringLiteral("q") + QString(kPage, u'z');
        frankfurt(ui)->country = code;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find(QStringLiteral("connectScreen")));
        QJsonObject category{{"code", "ads"}, {"name", QString(kPage, u'N')}, {"description", "d"},
                             {"default_action", "block"}, {"server_enabled", true}, {"user_override", QJsonValue()},
                             {"action_override", ""}, {"rule_count", 1}};
        const QJsonObject policy{{"active", true}, {"reason", ""}, {"bundle_rev", 7}, {"active_rule_count", 1},
                                 {"categories", QJsonArray{category}}};
        const std::string status = QJsonDocument(policy).toJson(QJsonDocument::Compact).toStdString();
        core.script("NavethGetPolicyStatus", {{"reply", status}});
        waitTask(ui.app().account()->ensureLocations(true));
        QVERIFY(ui.click(QStringLiteral("barItem1")));
        const auto accessibleName = [&](const QString &objectName) {
            QQuickItem *item = ui.find(objectName);
            QAccessibleInterface *access = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
            return access ? access->text(QAccessible::Name) : QString();
        };
        const QString cutCode = code.toUpper().left(kShownTextLength) + u'…';
        QTRY_COMPARE_WITH_TIMEOUT(accessibleName(QStringLiteral("countryHeader_") + code), cutCode, uiPatienceMs);
        QVERIFY(ui.click(QStringLiteral("routesSegments_1")));
        QVERIFY(ui.find(QStringLiteral("policiesView")));
        QTRY_COMPARE_WITH_TIMEOUT(accessibleName(QStringLiteral("categorySwitch_ads")),
                                  QString(kShownTextLength, u'N') + u'…', uiPatienceMs);
    }
};

QTEST_MAIN(TestOutsideTextsUi)
#include "test_outside_texts_ui.moc"
