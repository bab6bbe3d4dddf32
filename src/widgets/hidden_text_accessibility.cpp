/*
 * Puts a layer between Qt Quick's text fields and assistive technology that passes on what a field
 * shows instead of what it holds. It works on two paths: a factory makes the interface that
 * readers query, and an update handler rewrites text-change events before they go on to the
 * earlier handler or the platform's bridge. Both take their text from `shownText`, so queries and
 * events agree. Edits run the other way and act on the typed text. The installer sets up both once
 * and keeps the earlier handler, which `forward` needs.
 */
#include "widgets/hidden_text_accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>
#include <limits>

namespace {

constexpr int normalEcho = 0; // TextInput.Normal; NoEcho, Password and PasswordEchoOnEdit hide

// Matches by class name, as Qt has no public header for this type; types derived from it match
// too, and null gives false.
bool isTextField(const QObject *object) { return object && object->inherits("QQuickTextInput"); }

bool isHidden(const QObject *field) { return field->property("echoMode").toInt() != normalEcho; }

// The text a sighted user sees: the typed text, or one mask character per character.
QString shownText(const QObject *field, int length)
{
    // Password and PasswordEchoOnEdit both reach the mask below, the second one also while the
    // user is editing. NoEcho gives an empty text, so not even the length is told.
    const int echo = field->property("echoMode").toInt();
    if (echo == normalEcho) return field->property("text").toString();
    if (echo == 1) return {}; // NoEcho
    const QString mask = field->property("passwordCharacter").toString();
    // Only the first character of the mask is used, so that offsets in the shown text equal those
    // in the typed text: a length of 4 gives 4 characters.
    return QString(length, mask.isEmpty() ? QChar(0x25CF) : mask.front());
}

QString shownText(const QObject *field) { return shownText(field, field->property("length").toInt()); }

// The item's Accessible attached object (a QObject child of the item), made when QML sets one of its
// properties.
QObject *attached(const QObject *item)
{
    for (QObject *child : item->children())
        if (child->inherits("QQuickAccessibleAttached")) return child;
    return nullptr;
}

// A text field as Quick's own interface presents it, with the text it shows: the role, name,
// description and state the QML gives it, the accessible items inside it (a field's eye button) as
// its children, and the text, selection and caret for reading and editing.
class TextFieldAccessible : public QAccessibleObject,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TextFieldAccessible(QQuickItem *item) : QAccessibleObject(item) {}

    // The cast holds because the factory makes this class for text inputs only. The result is null
    // once the item is destroyed while the interface lives on, hence the null checks in the
    // methods.
    QQuickItem *item() const { return static_cast<QQuickItem *>(object()); }

    QAccessibleInterface *parent() const override
    {
        QQuickItem *it = item();
        if (!it) return nullptr;
        QQuickWindow *window = it->window();
        // Climbs to the nearest ancestor with an interface, passing over plain layout items. The
        // window's content item stands for the window itself, so a field directly below it has the
        // window as its parent.
        for (QQuickItem *up = it->parentItem(); up; up = up->parentItem()) {
            if (window && up == window->contentItem()) return QAccessible::queryAccessibleInterface(window);
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(up)) return iface;
        }
        return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
    }

    // The children are collected anew on each call, so the count and the indexes follow items as
    // they show and hide.
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QAccessibleInterface *> all = children();
        return index >= 0 && index < all.size() ? all.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Compares pointers, which works because Qt keeps one interface per object and returns it
        // on each query. An interface that is not a child gives -1.
        return int(children().indexOf(const_cast<QAccessibleInterface *>(child)));
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point and the rectangles are in screen coordinates. The first child that holds the
        // point wins; a point on the field but on no child gives null.
        for (QAccessibleInterface *child : children())
            if (child->rect().contains(x, y)) return child;
        return nullptr;
    }

    QWindow *window() const override { return item() ? item()->window() : nullptr; }

    QRect rect() const override { return globalRect(item() ? QRectF(0, 0, item()->width(), item()->height()) : QRectF()); }

    QAccessible::Role role() const override
    {
        const QObject *at = attached(object());
        const int role = at ? at->property("role").toInt() : 0;
        // Role 0 means that the QML set none, and the field then counts as editable text.
        return role != 0 ? QAccessible::Role(role) : QAccessible::EditableText;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        QQuickItem *it = item();
        if (!it) {
            // The item is gone: the state says so, and none of its properties are read.
            state.invalid = true;
            return state;
        }
        state.invisible = !it->isVisible();
        state.disabled = !it->isEnabled();
        state.focusable = it->isEnabled();
        state.focused = it->hasActiveFocus();
        state.editable = !it->property("readOnly").toBool();
        state.readOnly = !state.editable;
        state.selectableText = true;
        // Tells the reader that the field hides its text, so that it can announce it as a password
        // field.
        state.passwordEdit = isHidden(it);
        return state;
    }

    QString text(QAccessible::Text type) const override
    {
        if (!object()) return {};
        const QObject *at = attached(object());
        switch (type) {
        case QAccessible::Name: return at ? at->property("name").toString() : QString();
        case QAccessible::Description: {
            // A field of the client's own says what its description is; Controls put the hint in
            // Accessible.description.
            const QVariant own = object()->property("accessibleDescription");
            // The field's own property wins even when it is an empty string; only a field without
            // such a property falls back to the attached one.
            if (own.isValid()) return own.toString();
            return at ? at->property("description").toString() : QString();
        }
        case QAccessible::Value: return shownText(object());
        default: return {};
        }
    }
    void setText(QAccessible::Text type, const QString &text) override
    {
        if (type == QAccessible::Value && object()) object()->setProperty("text", text);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Each cast moves the pointer to the right base class part. The caller gets an untyped
        // pointer and casts it straight to that interface, so returning plain `this` would give it
        // the wrong address.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // QAccessibleTextInterface
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        // A text input has at most one selection, at index 0. Another index, or an empty
        // selection, leaves both ends at 0.
        if (index != 0 || !object()) return;
        const int from = object()->property("selectionStart").toInt();
        const int to = object()->property("selectionEnd").toInt();
        if (from != to) {
            *start = from;
            *end = to;
        }
    }
    int selectionCount() const override
    {
        if (!object()) return 0;
        return object()->property("selectionStart").toInt() != object()->property("selectionEnd").toInt() ? 1 : 0;
    }
    void addSelection(int start, int end) override { select(start, end); }
    void removeSelection(int index) override
    {
        // Called by name through the meta-object, since the item's class is not public.
        if (index == 0 && object()) QMetaObject::invokeMethod(object(), "deselect");
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0) select(start, end);
    }
    int cursorPosition() const override { return object() ? object()->property("cursorPosition").toInt() : 0; }
    void setCursorPosition(int position) override
    {
        if (object()) object()->setProperty("cursorPosition", position);
    }
    QString text(int start, int end) const override
    {
        const QString shown = object() ? shownText(object()) : QString();
        start = qBound(0, start, int(shown.size()));
        // A negative end means the end of the text. With 5 characters shown, (2, -1) gives the
        // last 3, and (4, 2) gives none because the end is raised to the start.
        end = end < 0 ? int(shown.size()) : qBound(start, end, int(shown.size()));
        return shown.mid(start, end - start);
    }
    int characterCount() const override { return object() ? int(shownText(object()).size()) : 0; }
    QRect characterRect(int offset) const override
    {
        QRectF box;
        if (object())
            QMetaObject::invokeMethod(object(), "positionToRectangle", Q_RETURN_ARG(QRectF, box), Q_ARG(int, offset));
        return globalRect(box);
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        // TextInput's positionAt is for QML only: the nearest caret position instead.
        const int count = characterCount();
        int best = -1;
        int bestDistance = std::numeric_limits<int>::max();
        // Includes the caret position after the last character, so an empty text still yields
        // offset 0. Distance is the horizontal plus the vertical gap to the centre of the caret's
        // rectangle; on a tie the lower offset stays.
        for (int offset = 0; offset <= count; ++offset) {
            const QRect box = characterRect(offset);
            const int distance = std::abs(box.center().x() - point.x()) + std::abs(box.center().y() - point.y());
            if (distance < bestDistance) {
                best = offset;
                bestDistance = distance;
            }
        }
        return best;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        Q_UNUSED(offset)
        return {};
    }

    // QAccessibleEditableTextInterface
    void deleteText(int start, int end) override { replaceText(start, end, {}); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override
    {
        if (!object() || object()->property("readOnly").toBool()) return;
        // Edits start from the typed text: writing back an edited mask would replace the user's
        // password with mask characters.
        QString typed = object()->property("text").toString();
        start = qBound(0, start, int(typed.size()));
        // Equal ends remove nothing, which is how `insertText` works. Replacing 1 to 3 of "abcd"
        // with "X" gives "aXd".
        end = qBound(start, end, int(typed.size()));
        typed.replace(start, end - start, text);
        object()->setProperty("text", typed);
    }

private:
    void select(int start, int end)
    {
        if (object()) QMetaObject::invokeMethod(object(), "select", Q_ARG(int, start), Q_ARG(int, end));
    }

    QRect globalRect(const QRectF &local) const
    {
        QQuickItem *it = item();
        if (!it || !it->window()) return {};
        // Goes from the item to the window's scene and then to the screen; `characterRect` and
        // `rect` share this, so their results can be compared with screen points.
        const QRectF scene = it->mapRectToScene(local);
        return QRect(it->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    // The accessible items below the field, through items that have no interface of their own.
    QList<QAccessibleInterface *> children() const
    {
        QList<QAccessibleInterface *> out;
        if (item()) collect(item(), out);
        return out;
    }
    static void collect(QQuickItem *item, QList<QAccessibleInterface *> &out)
    {
        for (QQuickItem *child : item->childItems()) {
            // A hidden item takes its whole subtree out of the list.
            if (!child->isVisible()) continue;
            // The search stops at an item with an interface, as what lies below it belongs to that
            // interface; going on would list those items twice.
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(child)) out.append(iface);
            else collect(child, out);
        }
    }
};

QAccessibleInterface *textFieldFactory(const QString &, QObject *object)
{
    // Only the fields the QML made accessible, as Quick's own factory does.
    if (!isTextField(object) || !attached(object)) return nullptr;
    // Qt's accessibility cache takes ownership of the interface.
    return new TextFieldAccessible(static_cast<QQuickItem *>(object));
}

// The handler that was set before this one, null if there was none; written once at installation.
QAccessible::UpdateHandler previousHandler = nullptr;

void forward(QAccessibleEvent *event)
{
    if (previousHandler) {
        previousHandler(event);
        return;
    }
    // No handler before this one: the platform's bridge takes the event once no handler is set.
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(current);
}

// Text-change events carry the text itself: a hidden field's carry its mask.
void maskHiddenText(QAccessibleEvent *event)
{
    // Only text changes carry text: any other event is passed on without a look at its object, which
    // may be half destroyed (a window's items hide as they go).
    const QAccessible::Event type = event->type();
    const bool carriesText = type == QAccessible::TextInserted || type == QAccessible::TextRemoved
                             || type == QAccessible::TextUpdated || type == QAccessible::ValueChanged;
    QObject *field = event->object();
    if (!carriesText || !isTextField(field) || !isHidden(field)) {
        forward(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        // The position is kept and only the text is swapped: pasting 3 characters at offset 2 is
        // told as 3 mask characters at offset 2. The new event lives on the stack, for the length
        // of the `forward` call.
        QAccessibleTextInsertEvent masked(field, inserted->changePosition(),
                                          shownText(field, int(inserted->textInserted().size())));
        forward(&masked);
        return;
    }
    case QAccessible::TextRemoved: {
        auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        QAccessibleTextRemoveEvent masked(field, removed->changePosition(),
                                          shownText(field, int(removed->textRemoved().size())));
        forward(&masked);
        return;
    }
    case QAccessible::TextUpdated: {
        auto *updated = static_cast<QAccessibleTextUpdateEvent *>(event);
        // The removed and inserted parts are masked by their own lengths, which may differ.
        QAccessibleTextUpdateEvent masked(field, updated->changePosition(),
                                          shownText(field, int(updated->textRemoved().size())),
                                          shownText(field, int(updated->textInserted().size())));
        forward(&masked);
        return;
    }
    case QAccessible::ValueChanged: {
        // The value the event came with is dropped, and the field's whole shown text is sent in
        // its place.
        QAccessibleValueChangeEvent masked(field, shownText(field));
        forward(&masked);
        return;
    }
    default: forward(event);
    }
}

} // namespace

void installHiddenTextAccessibility()
{
    // A second run would store `maskHiddenText` as its own previous handler, and `forward` would
    // then call it forever.
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Qt keeps the first interface made for an object, so a field queried before this line would
    // stay with Quick's own.
    QAccessible::installFactory(textFieldFactory);
    previousHandler = QAccessible::installUpdateHandler(maskHiddenText);
}
