// Where the focus goes as a dialog closes, as a screen reader follows it: from the dialog's control
// straight to the control that opened it (to the page's first control where that one is gone).
#include "a11y_walk.h"
#include "task_wait.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "services/lock/lock_provider.h"
#include "widgets/overlay_registry.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickWindow>
#include <QTest>

namespace {

// A Focus event as the bridge was told of it, with what a reader finds when it looks from the node that
// had the focus before: whether that node still lies in the window, and the unnamed nodes with a role
// of their own (a reader speaks the role) above the new one that the old one does not share.
struct Told {
    QString name;
    bool priorInWindow = false;
    QStringList unnamedAncestors;
};
QList<Told> told;
QPointer<QObject> lastFocused;

QList<QAccessibleInterface *> ancestors(QAccessibleInterface *node)
{
    QList<QAccessibleInterface *> chain;
    for (QAccessibleInterface *up = node ? node->parent() : nullptr; up && chain.size() < 200; up = up->parent())
        chain << up;
    return chain;
}

void recordEvent(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::Focus && event->accessibleInterface()) {
        QAccessibleInterface *node = event->accessibleInterface();
        QAccessibleInterface *prior = lastFocused ? QAccessible::queryAccessibleInterface(lastFocused) : nullptr;
        const QList<QAccessibleInterface *> priorChain = ancestors(prior);
        Told entry{node->text(QAccessible::Name), false, {}};
        entry.priorInWindow = !priorChain.isEmpty() && priorChain.last()->role() == QAccessible::Application
                              && priorChain.size() >= 2 && priorChain[priorChain.size() - 2]->role() == QAccessible::Window;
        // Mere holders are passed over by a reader.
        const QSet<QAccessible::Role> holders{QAccessible::Pane, QAccessible::Grouping, QAccessible::Client,
                                              QAccessible::Application};
        for (QAccessibleInterface *up : ancestors(node)) {
            if (priorChain.contains(up)) break;
            if (up->text(QAccessible::Name).isEmpty() && !holders.contains(up->role()))
                entry.unnamedAncestors << a11y::describe(up);
        }
        told << entry;
        lastFocused = event->object();
    }
}

QString focusedName(UiHarness &ui)
{
    QQuickItem *item = ui.window()->activeFocusItem();
    return item ? a11y::describe(item) : QStringLiteral("nothing");
}

// Runs the steps, by keys alone: "tab:NAME" presses Tab until NAME has the focus, "key:Return" (Space,
// Escape) presses a key, "type:TEXT" types, "find:NAME" waits for NAME to be shown.
bool run(UiHarness &ui, const QStringList &steps)
{
    for (const QString &step : steps) {
        const QString what = step.section(u':', 0, 0), arg = step.section(u':', 1);
        if (!ui.settle()) return false;
        if (what == u"tab" && !ui.tabTo(arg, 80)) {
            qWarning() << "Tab never reached" << arg << "; the focus is on" << focusedName(ui);
            return false;
        }
        if (what == u"key") {
            const QHash<QString, Qt::Key> keys{{"Return", Qt::Key_Return}, {"Space", Qt::Key_Space},
                                               {"Escape", Qt::Key_Escape}, {"Right", Qt::Key_Right}};
            ui.key(keys.value(arg));
        }
        if (what == u"type") {
            for (const QChar c : arg)
                QTest::keyClick(ui.window(), c.toLatin1());
        }
        if (what == u"find" && !ui.find(arg)) {
            qWarning() << arg << "never showed";
            return false;
        }
    }
    return true;
}

} // namespace

class TestDialogFocusUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(a11y::recordEvents(recordEvent, uiPatienceMs), "accessibility is off: run under with_accessibility.sh");
    }

    // A dialog opened, then answered or dismissed by keys: the focus ends on the control that opened it
    // (on the page's first control where the answer took that away; an opener the answer's work
    // disables for a while gets it back). The first node a reader is told of is the opener, while the
    // dialog's control it leaves still lies in the window, with no unnamed role between them.
    void theFocusGoesBackToTheOpener_data()
    {
        QTest::addColumn<bool>("withPin");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("steps");  // up to the key that opens the dialog
        QTest::addColumn<QStringList>("answer"); // in the dialog
        QTest::addColumn<QString>("destination");
        const QStringList signOut{"tab:railItem2", "key:Return", "find:accountSignOut", "tab:accountSignOut",
                                  "key:Return"};
        QTest::newRow("sign out, Escape") << false << QString() << signOut << QStringList{"key:Escape"} << "accountSignOut";
        QTest::newRow("sign out, Cancel") << false << QString() << signOut << QStringList{"tab:dialogCancel", "key:Return"}
                                          << "accountSignOut";
        QTest::newRow("sign out, Escape, Persian") << false << "fa" << signOut << QStringList{"key:Escape"}
                                                   << "accountSignOut";
        // On the lock screen, over no page of the main screen.
        QTest::newRow("forgot PIN, Escape")
            << true << QString()
            << QStringList{"tab:railItem2", "key:Return", "find:accountLockNow", "tab:accountLockNow", "key:Return",
                           "find:pinForgot", "tab:pinForgot", "key:Return"}
            << QStringList{"key:Escape"} << "pinForgot";
        QTest::newRow("a bypass rule, saved")
            << false << QString()
            << QStringList{"tab:railItem1", "key:Return", "find:routesSegments", "tab:routesSegments",
                           "key:Right", "find:addRuleButton", "tab:addRuleButton", "key:Return"}
            << QStringList{"find:domainField", "type:example.org", "key:Return"} << "addRuleButton";
        QTest::newRow("app lock off, confirmed")
            << true << QString()
            << QStringList{"tab:railItem3", "key:Return", "find:appLockRow", "tab:appLockRowSurface", "key:Return",
                           "find:appLockSwitch", "tab:appLockSwitch", "key:Space"}
            << QStringList{"tab:dialogConfirm", "key:Return"} << "appLockSwitch";
        // Deleting a sign-in method leaves its button busy for a while: the focus waits for it.
        QTest::newRow("a sign-in method deleted")
            << false << QString()
            << QStringList{"tab:railItem2", "key:Return", "find:accountLoginMethods", "tab:accountLoginMethods",
                           "key:Return", "find:methodPassphrase-action", "tab:methodPassphrase-action", "key:Return",
                           "find:passphraseDisclosureCopy", "tab:dialogConfirm", "key:Return",
                           "tab:methodPassphrase-action", "key:Return"}
            << QStringList{"tab:dialogConfirm", "key:Return"} << "methodPassphrase-action";
        // The device goes with its row: the page's first control.
        QTest::newRow("a device removed")
            << false << QString()
            << QStringList{"tab:railItem2", "key:Return", "find:accountDevices", "tab:accountDevices", "key:Return",
                           "find:deviceRemove0", "tab:deviceRemove0", "key:Return"}
            << QStringList{"tab:dialogConfirm", "key:Return"} << "devicesBack";
    }

    void theFocusGoesBackToTheOpener()
    {
        QFETCH(bool, withPin);
        QFETCH(QString, locale);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, answer);
        QFETCH(QString, destination);
        UiHarness ui;
        const a11y::RecordUntilTeardown recording;
        QVERIFY(ui.start({.locale = locale, .storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QTRY_VERIFY(ui.app().account()->me().has_value());
        if (withPin) QVERIFY(waitTask(ui.app().lock()->setPin("7989")));
        QVERIFY(run(ui, steps.mid(0, steps.size() - 1)));
        QQuickItem *opener = ui.window()->activeFocusItem();
        QVERIFY(opener);
        const QString openerName = a11y::accessibleName(opener);
        QVERIFY(run(ui, {steps.last()}));
        QTRY_COMPARE(ui.app().overlays()->openCount(), 1);
        QVERIFY(run(ui, answer.mid(0, answer.size() - 1)));
        told.clear();
        QVERIFY(run(ui, {answer.last()}));
        QTRY_COMPARE(ui.app().overlays()->openCount(), 0);
        QVERIFY(ui.settle());
        QTRY_VERIFY2(ui.hasFocus(destination), qPrintable(focusedName(ui)));
        // The first node told is the opener, reached from the dialog's control while that still lies in
        // the window, with no unnamed node between; the work of an answer may move it on from there.
        QVERIFY(!told.isEmpty());
        QCOMPARE(told.first().name, openerName);
        QVERIFY2(told.first().priorInWindow, "the focus came from a control no longer in the window");
        QVERIFY2(told.first().unnamedAncestors.isEmpty(), qPrintable(told.first().unnamedAncestors.join('\n')));
    }

    // A dialog open as the app locks: it goes with the main screen, and neither the lock screen nor the
    // main screen after the unlock is left with the focus on a hidden control or on none.
    void aLockWithADialogOpen()
    {
        UiHarness ui;
        const a11y::RecordUntilTeardown recording;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QTRY_VERIFY(ui.app().account()->me().has_value());
        QVERIFY(waitTask(ui.app().lock()->setPin("7989")));
        QVERIFY(run(ui, {"tab:railItem2", "key:Return", "find:accountSignOut", "tab:accountSignOut", "key:Return"}));
        QTRY_COMPARE(ui.app().overlays()->openCount(), 1);
        ui.app().lock()->lockNow();
        QVERIFY(ui.find("pinLockScreen"));
        QTRY_COMPARE(ui.app().overlays()->openCount(), 0);
        QVERIFY(ui.settle());
        const auto focusShownIn = [&](const char *root) {
            QQuickItem *item = ui.window()->activeFocusItem();
            QQuickItem *shown = ui.findNow(root);
            return item && shown && item->isVisible() && item->isEnabled() && item != shown
                   && shown->isAncestorOf(item);
        };
        QTRY_VERIFY2(focusShownIn("pinLockScreen"), qPrintable(focusedName(ui)));
        for (const char c : QByteArray("7989"))
            QTest::keyClick(ui.window(), c);
        QTRY_VERIFY(!ui.app().lock()->locked());
        QVERIFY(ui.settle());
        QTRY_VERIFY2(focusShownIn("mainScreen"), qPrintable(focusedName(ui)));
    }
};

QTEST_MAIN(TestDialogFocusUi)
#include "test_dialog_focus_ui.moc"
