// Outside texts at their largest through the real window: the announcement banner and the error line
// show at most the first 2,000 characters and "…", the log screen shows each line cut so, one item per
// line, but copies the whole log. How long the window stalls for them is measured in bench/long_texts.
#include "core_control.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "screens/connect/connect_screen_model.h"
#include "screens/settings/log_screen_model.h"
#include "services/tunnel/tunnel_provider.h"
#include "widgets/overlay_registry.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

namespace {

QString text(UiHarness &ui, const QString &objectName)
{
    return ui.read(objectName, "text").toString();
}

// What a shared text item shows of its text.
QString shown(UiHarness &ui, const QString &objectName)
{
    return ui.read(objectName, "shownText").toString();
}

QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *access = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return access ? access->text(QAccessible::Name) : QStringLiteral("<no accessible>");
}

// The log line (its index) whose item lies under `scenePoint`, or -1.
int lineUnder(UiHarness &ui, QPointF scenePoint)
{
    for (int i = 0; i < 200; ++i) {
        QQuickItem *line = ui.findNow(QStringLiteral("logLine%1").arg(i));
        if (line && line->isVisible() && line->contains(line->mapFromScene(scenePoint))) return i;
    }
    return -1;
}

// Writes the core's log under the harness's LOCALAPPDATA.
bool writeLog(const QByteArray &bytes)
{
    const QString folder = QDir(qEnvironmentVariable("LOCALAPPDATA")).filePath(QStringLiteral("naveth"));
    QFile log(QDir(folder).filePath(QStringLiteral("naveth.log")));
    return QDir().mkpath(folder) && log.open(QIODevice::WriteOnly) && log.write(bytes) == bytes.size();
}

QString cut(QChar c)
{
    return QString(2000, c) + u'…';
}

} // namespace

class TestLongTextsUi : public QObject {
    Q_OBJECT
private slots:
    void announcementShowsTheStartOfEachText()
    {
        UiHarness ui;
        DevAnnouncement notice;
        notice.id = "ann_long";
        notice.style = "warning";
        notice.texts.insert("en", {QString(3000, 'T'), QString(900000, 'A')});
        ui.backend().state().announcements = {notice};
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("announcementBanner"));
        QTRY_COMPARE_WITH_TIMEOUT(shown(ui, "announcementTitle"), cut('T'), uiPatienceMs);
        QCOMPARE(shown(ui, "announcementBody"), cut('A'));
        // Copy, from the cut text's context menu, takes the whole text.
        QCOMPARE(text(ui, "announcementBody").size(), 900000);
        QQuickItem *title = ui.find("announcementTitle");
        QVERIFY(ui.settle()); // the banner has come in and stays where it is
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(ui.window(), Qt::RightButton, {}, title->mapToScene(QPointF(20, 8)).toPoint());
        QVERIFY(ui.findOpenPopup("wholeTextMenu"));
        QVERIFY(ui.click("copyWholeText"));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text().size(), 3000, uiPatienceMs);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString(3000, 'T'));
        // A text of exactly the limit is shown whole.
        notice.texts["en"] = {QString(2000, 't'), QStringLiteral("short")};
        ui.backend().state().announcements = {notice};
        ui.lifecycle().notify(AppLifecycleState::paused);
        ui.lifecycle().notify(AppLifecycleState::resumed);
        QTRY_COMPARE_WITH_TIMEOUT(shown(ui, "announcementTitle"), QString(2000, 't'), uiPatienceMs);
        QCOMPARE(shown(ui, "announcementBody"), QStringLiteral("short"));
        // One character more is cut, to as many characters as the whole one of the limit, and offers Copy.
        notice.texts["en"] = {QString(2001, 'u'), QStringLiteral("short")};
        ui.backend().state().announcements = {notice};
        ui.lifecycle().notify(AppLifecycleState::paused);
        ui.lifecycle().notify(AppLifecycleState::resumed);
        QTRY_COMPARE_WITH_TIMEOUT(shown(ui, "announcementTitle"), cut('u'), uiPatienceMs);
        QVERIFY(ui.settle());
        QGuiApplication::clipboard()->clear();
        title = ui.find("announcementTitle");
        QTest::mouseClick(ui.window(), Qt::RightButton, {}, title->mapToScene(QPointF(20, 8)).toPoint());
        QVERIFY(ui.findOpenPopup("wholeTextMenu"));
        QVERIFY(ui.click("copyWholeText"));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QString(2001, 'u'), uiPatienceMs);
        QVERIFY(!ui.screenshot("announcement-long").isEmpty());
    }

    void errorLineShowsTheStartOfTheError()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        auto *model = ui.find("connectScreen")->findChild<ConnectScreenModel *>("connectScreenModel");
        QVERIFY(model);
        model->importScanned("naveth://demo:secret@de-fra-1.nodes.naveth.test:443");
        QTRY_VERIFY(ui.isShown("trustCard"));
        const std::string error(2000000, 'E');
        core.script("NavethStartTunnel", {{"reply", error}, {"times", 1}});
        core.script("NavethStartDesktopVPN", {{"reply", error}, {"times", 1}});
        QVERIFY(ui.click("powerButton"));
        QTRY_COMPARE_WITH_TIMEOUT(text(ui, "stateLine"), QString("Error"), uiPatienceMs);
        QCOMPARE(ui.app().tunnel()->lastErrorText().size(), qsizetype(error.size())); // kept whole
        QTRY_COMPARE_WITH_TIMEOUT(shown(ui, "errorLineText"), cut('E'), uiPatienceMs);
        QCOMPARE(accessibleName(ui.find("errorLine")), cut('E'));
        QVERIFY(!ui.screenshot("error-long").isEmpty());

        // A tap copies the whole text.
        QGuiApplication::clipboard()->clear();
        QVERIFY(ui.click("errorLine"));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text().size(), qsizetype(error.size()), uiPatienceMs);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(error));
    }

    void logScreenShowsCutLinesAndCopiesTheWholeLog()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("mainScreen"));
        // The core's log at its bounds: 200 shown lines of 64 KiB without a break opportunity, the
        // newest ending in a short one.
        const QString folder = QDir(qEnvironmentVariable("LOCALAPPDATA")).filePath(QStringLiteral("naveth"));
        QVERIFY(QDir().mkpath(folder));
        QFile log(QDir(folder).filePath(QStringLiteral("naveth.log")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        QStringList lines;
        for (int i = 0; i < 199; ++i) {
            const QByteArray start = QByteArray::number(i) + ':';
            lines << QString::fromLatin1(start + QByteArray(64 * 1024 - start.size(), 'L'));
        }
        lines << QStringLiteral("newest");
        QVERIFY(log.write(lines.join('\n').toLatin1() + '\n') > 0);
        log.close();
        const QString whole = lines.join('\n');

        ui.app().overlays()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/LogScreen.qml")));
        QVERIFY(ui.find("logScreen"));
        auto *logs = ui.find("logScreen")->findChild<LogScreenModel *>("logScreenModel");
        QVERIFY(logs);
        QTRY_COMPARE_WITH_TIMEOUT(logs->lines().size(), 200, 30000);
        QCOMPARE(logs->logText(), whole); // the model keeps the whole log
        // The newest lines are in view; each line lays out at most 2,000 characters and "…".
        QQuickItem *list = ui.find("logList");
        QVERIFY(list);
        QTRY_COMPARE(text(ui, "logLine199"), QStringLiteral("newest"));
        const auto newestInView = [&] {
            QQuickItem *newest = ui.findNow("logLine199");
            if (!newest || !newest->isVisible()) return false;
            const QRectF r = newest->mapRectToItem(list, QRectF(0, 0, newest->width(), newest->height()));
            return r.bottom() > 0 && r.bottom() <= list->height() + 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(newestInView(), uiPatienceMs);
        QQuickItem *line = ui.find("logLine198");
        QVERIFY(line);
        QCOMPARE(line->property("text").toString(), lines[198]);
        QCOMPARE(line->property("shownText").toString().size(), 2001);
        QVERIFY(line->property("shownText").toString().startsWith(QStringLiteral("198:")));
        QVERIFY(line->property("shownText").toString().endsWith(QStringLiteral("L…")));
        // Only the lines in sight (and a little around them) are made.
        QTRY_VERIFY(!ui.isShown("logLine0"));
        QVERIFY(!ui.screenshot("log-long-lines").isEmpty());

        // Keys alone reach the list with cut lines in sight, and stay on it: a line selected copies
        // whole, so a cut line offers no Copy of its own in the Tab order.
        QVERIFY(ui.tabTo("logList"));
        ui.key(Qt::Key_Tab);
        QTRY_VERIFY(!ui.hasFocus("logList"));

        // A click into a line leaves the view where it is; a drag from one line to another selects the
        // lines it passes over, and Ctrl+C copies them whole, not as they are shown cut.
        ui.waitForLayout();
        const qreal before = list->property("contentY").toReal();
        const QPointF from = list->mapToScene(QPointF(30, 20));
        const int first = lineUnder(ui, from);
        QVERIFY(first >= 190 && first < 199);
        QQuickItem *newest = ui.find("logLine199");
        const QPointF to = newest->mapToScene(QPointF(newest->width() / 2, newest->height() / 2));
        QTest::mouseClick(ui.window(), Qt::LeftButton, {}, from.toPoint());
        QTRY_VERIFY(ui.hasFocus("logList"));
        QCOMPARE(list->property("contentY").toReal(), before);
        QTest::mousePress(ui.window(), Qt::LeftButton, {}, from.toPoint());
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(ui.window(), (from + (to - from) * step / 10).toPoint());
        QTest::mouseRelease(ui.window(), Qt::LeftButton, {}, to.toPoint());
        QCOMPARE(list->property("contentY").toReal(), before);
        QGuiApplication::clipboard()->clear();
        ui.key(Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), lines.mid(first).join(u'\n'), uiPatienceMs);
        QVERIFY(!ui.screenshot("log-lines-selected").isEmpty());

        // Copy takes the whole log.
        QGuiApplication::clipboard()->clear();
        QVERIFY(ui.click("logCopy"));
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text().size(), whole.size(), uiPatienceMs);
        QCOMPARE(QGuiApplication::clipboard()->text(), whole);
        QAccessibleInterface *copy = QAccessible::queryAccessibleInterface(ui.find("logCopy"));
        QVERIFY(copy);
        QCOMPARE(copy->text(QAccessible::Name), QStringLiteral("Copy — Logs"));
    }

    // Keys alone: Tab reaches the list, the arrows, Page Up and Down, Home and End scroll it, Shift with
    // the arrows selects lines, Ctrl+A all of them, and Ctrl+C copies what is selected. One byte that
    // is not UTF-8 shows as U+FFFD in its line; the other lines stay; the newest line keeps the view's
    // bottom margin.
    void logScreenByKeys()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("mainScreen"));
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("2026-01-01 10:00:%1 [core] line %2").arg(i % 60, 2, 10, QChar(u'0')).arg(i);
        QByteArray bytes = lines.join(u'\n').toUtf8() + '\n';
        const QByteArray ansi = "[core] r\xe9seau perdu"; // one byte of a Windows code page
        bytes += ansi + '\n';
        lines << QStringLiteral("[core] r\uFFFDseau perdu");
        lines.removeFirst(); // 200 lines are shown
        QVERIFY(writeLog(bytes));

        ui.app().overlays()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/LogScreen.qml")));
        QVERIFY(ui.find("logScreen"));
        QTRY_COMPARE_WITH_TIMEOUT(ui.read("logLine199", "text").toString(), lines.last(), uiPatienceMs);
        QCOMPARE(ui.read("logLine198", "text").toString(), lines[198]);
        QVERIFY(!ui.isShown("logNotFound"));
        QQuickItem *list = ui.find("logList");
        QVERIFY(list);
        const qreal margin = list->property("bottomMargin").toReal();
        QVERIFY(margin > 0);
        const auto newestBottom = [&] {
            QQuickItem *newest = ui.findNow("logLine199");
            return newest ? newest->mapRectToItem(list, QRectF(0, 0, newest->width(), newest->height())).bottom() : -1.0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(newestBottom() > 0 && qAbs(newestBottom() - (list->height() - margin)) <= 1, uiPatienceMs);
        QVERIFY2(ui.settle(), "the screen settles");
        QVERIFY(qAbs(newestBottom() - (list->height() - margin)) <= 1);
        QVERIFY(!ui.screenshot("log-newest-margin").isEmpty());

        QVERIFY(ui.tabTo("logList"));
        const auto contentY = [&] { return list->property("contentY").toReal(); };
        const qreal atEnd = contentY();
        ui.key(Qt::Key_Up);
        QTRY_VERIFY(contentY() < atEnd);
        const qreal lineUp = contentY();
        ui.key(Qt::Key_PageUp);
        QTRY_VERIFY(contentY() < lineUp - list->height() / 2);
        // Home shows the oldest line whole, below the view's top margin, as End the newest.
        const qreal topMargin = list->property("topMargin").toReal();
        const auto oldestTop = [&] {
            QQuickItem *oldest = ui.findNow("logLine0");
            return oldest ? oldest->mapRectToItem(list, QRectF(0, 0, oldest->width(), oldest->height())).top() : -1.0;
        };
        ui.key(Qt::Key_Home);
        QTRY_VERIFY(ui.isShown("logLine0"));
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(oldestTop() - topMargin) <= 1, uiPatienceMs);
        const qreal atStart = contentY();
        ui.key(Qt::Key_Down);
        QTRY_VERIFY(contentY() > atStart);
        ui.key(Qt::Key_PageDown);
        QTRY_VERIFY(contentY() > atStart + list->height() / 2);
        ui.key(Qt::Key_End);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(newestBottom() - (list->height() - margin)) <= 1, uiPatienceMs);

        // From the end, Shift+Up selects the newest line, then the ones above it.
        QGuiApplication::clipboard()->clear();
        ui.key(Qt::Key_Up, Qt::ShiftModifier);
        ui.key(Qt::Key_Up, Qt::ShiftModifier);
        ui.key(Qt::Key_Up, Qt::ShiftModifier);
        ui.key(Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), lines.mid(197).join(u'\n'), uiPatienceMs);
        ui.key(Qt::Key_Down, Qt::ShiftModifier);
        ui.key(Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), lines.mid(198).join(u'\n'), uiPatienceMs);
        ui.key(Qt::Key_A, Qt::ControlModifier);
        ui.key(Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), lines.join(u'\n'), uiPatienceMs);
        QVERIFY(ui.hasFocus("logList"));
    }
};

QTEST_MAIN(TestLongTextsUi)
#include "test_long_texts_ui.moc"
