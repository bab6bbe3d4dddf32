/*
 * Walks a Qt Quick window in two ways: down its item tree, for the controls that run something and
 * the stops Tab makes, and down its QAccessible tree, for what assistive technology is told.
 * activeRoot picks the subtree that actionControls, tabCycle and focusTarget then work on, so one
 * root should serve all three. The accessibility walks start at the window and skip an invisible
 * node with all below it. Event recording stands apart and keeps its state for the whole process:
 * one callback, called from the handler installed in QAccessible.
 */
#include "a11y_walk.h"

#include <QAccessible>
#include <QMetaMethod>
#include <QQuickWindow>
#include <QTest>

namespace a11y {
namespace {

// QObject::isSignalConnected is protected; it also sees the handlers QML connects (onClicked: ...).
struct SignalPeek : QObject {
    static bool connected(const QObject *object, const QMetaMethod &signal)
    {
        // Named through the derived class, the protected member still has the type of a QObject
        // member, so it can be called on an object that is no SignalPeek.
        return (object->*(&SignalPeek::isSignalConnected))(signal);
    }
};

bool runsHandler(const QObject *object)
{
    static const QList<QByteArray> signals_{"clicked()", "pressed()", "released()", "toggled()",
                                            "doubleClicked()", "pressAndHold()", "tapped()",
                                            "singleTapped()", "doubleTapped()", "longPressed()"};
    const QMetaObject *meta = object->metaObject();
    // From index 0, not methodOffset(), so signals inherited from base classes count too.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal) continue;
        // The name comes without parameters, so a MouseArea's clicked(mouse) matches "clicked()".
        // The added bracket demands the whole name: "pressedChanged(" begins no entry, and
        // "press(" does not pass for "pressed()".
        const QByteArray name = method.name();
        bool wanted = false;
        for (const QByteArray &signal : signals_)
            wanted = wanted || signal.startsWith(name + '(');
        if (wanted && SignalPeek::connected(object, method)) return true;
    }
    return false;
}

bool isPopupItem(const QQuickItem *item) { return item->inherits("QQuickPopupItem"); }

void collect(QQuickItem *item, QList<QQuickItem *> &out)
{
    // Leaves out the whole subtree. opacity() is the item's own value, so the children of a fully
    // transparent item would still report 1 and be listed.
    if (!item->isVisible() || !item->isEnabled() || item->opacity() == 0) return;
    // A MouseArea's own `enabled` (whether it takes presses) hides the item's.
    if (item->inherits("QQuickMouseArea") && item->property("enabled").toBool() && runsHandler(item))
        out.append(item);
    if (item->inherits("QQuickAbstractButton") && runsHandler(item)) out.append(item);
    // Handlers are QObject children and not items, so childItems() below would miss them. An item
    // is appended once for each match, so the list can hold it twice.
    for (QObject *child : item->children()) {
        if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool() && runsHandler(child))
            out.append(item);
    }
    for (QQuickItem *child : item->childItems())
        collect(child, out);
}

} // namespace

QQuickItem *activeRoot(QQuickWindow *window)
{
    QQuickItem *overlay = nullptr;
    for (QQuickItem *child : window->contentItem()->childItems())
        if (child->inherits("QQuickOverlay")) overlay = child;
    if (overlay) {
        // Popup items stack in the order they opened; the last visible modal one holds the focus.
        const QList<QQuickItem *> children = overlay->childItems();
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            QQuickItem *item = *it;
            if (!isPopupItem(item) || !item->isVisible()) continue;
            // `modal` belongs to the popup, the QObject parent of its item. An open popup that is
            // not modal is passed over, and the content item stays the root.
            if (item->parent() && item->parent()->property("modal").toBool()) return item;
        }
    }
    return window->contentItem();
}

QList<QQuickItem *> actionControls(QQuickItem *root)
{
    QList<QQuickItem *> out;
    collect(root, out);
    return out;
}

QSet<QQuickItem *> tabCycle(QQuickWindow *window, QQuickItem *root,
                            const std::function<void(QQuickItem *)> &atEachStop)
{
    QSet<QQuickItem *> seen;
    // Start inside the root, as a user who has just opened it does.
    if (!window->activeFocusItem() || !root->isAncestorOf(window->activeFocusItem()))
        root->forceActiveFocus();
    // The first stop after a Tab, not the item focused at the start. With A, B, C in a ring and A
    // focused, the stops are B, C, A; the next B ends the walk with all three seen.
    QQuickItem *first = nullptr;
    // The limit ends a walk whose first stop never comes round again, as when the focus moves into
    // a smaller ring.
    for (int i = 0; i < 400; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *focus = window->activeFocusItem();
        if (!focus) break;
        if (focus == first) break;
        if (!first) first = focus;
        if (!seen.contains(focus) && atEachStop) atEachStop(focus);
        seen.insert(focus);
    }
    return seen;
}

QQuickItem *focusTarget(QQuickItem *control, QQuickItem *root)
{
    // A button that takes Tab focus itself; one drawn inside a focusable tile (a check box) goes
    // with the tile.
    if (control->inherits("QQuickAbstractButton") && control->activeFocusOnTab()) return control;
    // The search begins at the control and stops short of `root` and of a popup's own item, so
    // neither is returned as an ancestor. With no match the control itself comes back, whether or
    // not it takes Tab.
    for (QQuickItem *item = control; item && item != root; item = item->parentItem()) {
        if (isPopupItem(item)) break;
        if (item->activeFocusOnTab()) return item;
    }
    return control;
}

QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

QString describe(QQuickItem *item)
{
    QStringList names;
    // Up to four names, outermost first; ancestors without one are stepped over and do not count.
    // An item "c" in an unnamed item in "b" gives "b/c".
    for (QQuickItem *at = item; at && names.size() < 4; at = at->parentItem())
        if (!at->objectName().isEmpty()) names.prepend(at->objectName());
    return QStringLiteral("%1 [%2]").arg(QString::fromLatin1(item->metaObject()->className()),
                                         names.join(QLatin1Char('/')));
}

namespace {

void unnamedIn(QAccessibleInterface *iface, QStringList &out, int depth)
{
    // The window is depth 0, so levels 0 to 200 are read; the limit keeps a tree that loops back
    // on itself from recursing without end.
    if (!iface || depth > 200) return;
    const QAccessible::State state = iface->state();
    if (state.invisible) return;
    // A scroll bar has no label on screen; Tab never stops on it (the list's keys scroll). Qt 6.4
    // reads the name of a hidden password edit as empty, whatever Accessible.name says.
    if (state.focusable && !state.disabled && iface->role() != QAccessible::ScrollBar &&
        !state.passwordEdit && iface->text(QAccessible::Name).trimmed().isEmpty()) {
        QObject *object = iface->object();
        auto *item = qobject_cast<QQuickItem *>(object);
        // A node with no QQuickItem behind it has no object path to show, so its role number
        // stands in.
        out.append(item ? describe(item) : QString::number(iface->role()));
    }
    for (int i = 0; i < iface->childCount(); ++i)
        unnamedIn(iface->child(i), out, depth + 1);
}

} // namespace

QStringList unnamedFocusable(QQuickWindow *window)
{
    QStringList out;
    unnamedIn(QAccessible::queryAccessibleInterface(window), out, 0);
    return out;
}

namespace {

void nodesIn(QAccessibleInterface *iface, QList<QAccessibleInterface *> &out, int depth)
{
    if (!iface || depth > 200 || iface->state().invisible) return;
    // Added before its children: findNode's first match is therefore an outer node before the ones
    // inside it. The pointers belong to Qt's accessibility cache and must not be deleted or kept
    // beyond their objects.
    out.append(iface);
    for (int i = 0; i < iface->childCount(); ++i)
        nodesIn(iface->child(i), out, depth + 1);
}

} // namespace

QList<QAccessibleInterface *> nodes(QAccessibleInterface *root)
{
    QList<QAccessibleInterface *> out;
    nodesIn(root, out, 0);
    return out;
}

QList<QAccessibleInterface *> nodes(QQuickWindow *window) { return nodes(QAccessible::queryAccessibleInterface(window)); }

QAccessibleInterface *findNode(QQuickWindow *window, QAccessible::Role role, const QString &name,
                               const QString &description)
{
    for (QAccessibleInterface *node : nodes(window)) {
        if (node->role() != role || node->text(QAccessible::Name).trimmed() != name) continue;
        // A null description, the default, matches any; an empty but non-null one matches only a
        // node without a description. Unlike the name, it is compared untrimmed.
        if (description.isNull() || node->text(QAccessible::Description) == description) return node;
    }
    return nullptr;
}

QString describe(QAccessibleInterface *node)
{
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::number(node->role()), node->text(QAccessible::Name), node->text(QAccessible::Description));
}

namespace {
// QAccessible takes a plain function as its handler, with no context, so the callback has to be a
// global.
void (*recorder)(QAccessibleEvent *) = nullptr;

void recordAndPassOn(QAccessibleEvent *event)
{
    if (recorder) recorder(event);
    // On to the bridge, which takes the events while no handler is set.
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(nullptr);
    // With the handler still installed this call would come straight back here, without end.
    // `self` is whatever handler was set on entry, so one installed later, which passes its events
    // on to this one, is put back too.
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}
} // namespace

bool recordEvents(void (*record)(QAccessibleEvent *), int patienceMs)
{
    // qWaitFor keeps the event loop running while it waits. On a timeout nothing has been
    // installed.
    if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, patienceMs)) return false;
    recorder = record;
    QAccessible::installUpdateHandler(recordAndPassOn);
    return true;
}

} // namespace a11y
