// Persian through the real window: what is placed at the start or the end of a row lands at the
// mirrored side, and no row loses its value to the mirroring.
#include "ui_harness.h"

#include "core_control.h"

#include <QTest>

namespace {

// The item's horizontal centre, from the window's left edge.
qreal centreX(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, 0)).x();
}

} // namespace

class TestRtlUi : public QObject {
    Q_OBJECT
private slots:
    void startAndEndSidesMirror()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        const qreal width = 420;
        QVERIFY(ui.start({.windowSize = QSize(width, 760), .locale = "fa"}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));

        // The trust card's label sits at the right and its value keeps the room to its left.
        QQuickItem *value = ui.find("trustExitValue");
        QVERIFY(value);
        QTRY_VERIFY(!value->property("text").toString().isEmpty());
        QVERIFY(value->width() > 100);
        QVERIFY(centreX(value) < width / 2);

        // A button as wide as its label starts at the right of its column.
        QVERIFY(ui.click("barItem1"));
        QQuickItem *refresh = ui.find("refreshPings");
        QVERIFY(refresh);
        QTRY_VERIFY(centreX(refresh) > width / 2 && centreX(refresh) < width);

        // Pushed pages: the back arrow is at the right.
        QVERIFY(ui.click("barItem3"));
        QVERIFY(ui.settle()); // the pages slide to the tab; a click before that lands elsewhere
        QVERIFY(ui.click("appLockRow"));
        QVERIFY(ui.find("appLockSettingsScreen"));
        QTRY_VERIFY(!ui.read("pageStack", "busy").toBool());
        QVERIFY(centreX(ui.find("appLockBack")) > width / 2);
        QVERIFY(!ui.screenshot("01-app-lock-persian").isEmpty());
        QVERIFY(ui.click("appLockBack"));
        QTRY_VERIFY(!ui.isShown("appLockSettingsScreen"));
        QVERIFY(ui.click("licensesRow"));
        QVERIFY(ui.find("licensesPage"));
        QTRY_VERIFY(!ui.read("pageStack", "busy").toBool());
        QVERIFY(centreX(ui.find("licensesBack")) > width / 2);
    }
};

QTEST_MAIN(TestRtlUi)
#include "test_rtl_ui.moc"
