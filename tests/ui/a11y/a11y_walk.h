#pragma once

#include <QList>
#include <QAccessible>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QQuickWindow;

// What a keyboard or screen-reader user meets on the screen shown: the controls whose press runs an
// action, the items Tab reaches, and the names assistive technology reads for them.
namespace a11y {

// The item a Tab press from anywhere ends up in: the topmost open modal popup's, else the window's.
QQuickItem *activeRoot(QQuickWindow *window);

// Every visible, enabled MouseArea, TapHandler (as its parent item) and button below `root` whose
// press, click, tap or toggle runs a handler.
QList<QQuickItem *> actionControls(QQuickItem *root);

// The items that hold the focus as Tab is pressed until the focus comes back where it started;
// `atEachStop`, when given, sees each of them while it holds the focus.
QSet<QQuickItem *> tabCycle(QQuickWindow *window, QQuickItem *root,
                            const std::function<void(QQuickItem *)> &atEachStop = {});

// The item that takes the focus for a control: a button itself, a bare MouseArea or TapHandler the
// nearest ancestor that takes Tab focus (the surface drawn around it).
QQuickItem *focusTarget(QQuickItem *control, QQuickItem *root);

// The name QAccessible gives the item ("" when it has none or no interface).
QString accessibleName(QQuickItem *item);

// The control for a failure message: its class and the objectNames of it and its ancestors.
QString describe(QQuickItem *item);

// Every focusable node of the window's accessibility tree without a name, described.
QStringList unnamedFocusable(QQuickWindow *window);

// Every node of the window's accessibility tree that is not invisible, depth first: what a screen
// reader can reach from the window.
QList<QAccessibleInterface *> nodes(QQuickWindow *window);
// The same below one node, the node included.
QList<QAccessibleInterface *> nodes(QAccessibleInterface *root);

// The first of those nodes with the role and the name (and, when given, the description).
QAccessibleInterface *findNode(QQuickWindow *window, QAccessible::Role role, const QString &name,
                               const QString &description = {});

// A node for a failure message: its role, name and description.
QString describe(QAccessibleInterface *node);

// Waits up to `patienceMs` for the bridge to reach the accessibility bus (late on a busy machine), then
// hands `record` each event the client sends, before the bridge gets it. Installed before the client's
// own handler, which then hands on what it lets through. False when the bridge never came.
bool recordEvents(void (*record)(QAccessibleEvent *), int patienceMs);

} // namespace a11y
