#include "widgets/keyboard_focus.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

KeyboardFocus *current_ = nullptr;

// The room kept between a focused item and the edge of the view it is scrolled into, so that its ring
// shows whole.
constexpr qreal viewMargin = 8;

bool isPressKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// One axis of a Flickable: the new content position that brings [low, high] (in the view's own
// coordinates) into [0, extent], or the old one.
qreal scrolledTo(qreal position, qreal low, qreal high, qreal extent, qreal minimum, qreal maximum)
{
    if (maximum <= minimum) return position;
    qreal moved = position;
    if (high - low > extent || low < 0) moved = position + low;
    else if (high > extent) moved = position + high - extent;
    return std::clamp(moved, minimum, maximum);
}

QQuickItem *popupItemOf(QObject *overlay)
{
    auto *content = overlay ? overlay->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

bool inside(QQuickItem *root, QQuickItem *item)
{
    return root && item && (root == item || root->isAncestorOf(item));
}

// A control a user put the focus on, as opposed to a scope or the window's root.
bool isControl(QQuickItem *item)
{
    return item && item->activeFocusOnTab() && item->isVisible() && item->isEnabled();
}

} // namespace

KeyboardFocus::KeyboardFocus(QObject *parent) : QObject(parent)
{
    current_ = this;
}

KeyboardFocus::~KeyboardFocus()
{
    if (current_ == this) current_ = nullptr;
}

KeyboardFocus *KeyboardFocus::current()
{
    return current_;
}

QQuickWindow *KeyboardFocus::window() const
{
    return window_;
}

void KeyboardFocus::setWindow(QQuickWindow *window)
{
    if (window_ == window) return;
    if (window_) {
        window_->removeEventFilter(this);
        disconnect(window_, nullptr, this, nullptr);
    }
    window_ = window;
    if (window_) {
        window_->installEventFilter(this);
        connect(window_, &QQuickWindow::activeFocusItemChanged, this, &KeyboardFocus::focusChanged);
    }
    emit windowChanged();
}

void KeyboardFocus::focusChanged()
{
    QQuickItem *item = window_ ? window_->activeFocusItem() : nullptr;
    if (item == focused_) return;
    if (isControl(focused_)) previous_ = focused_;
    focused_ = item;
    if (item) bringIntoView(item);
}

void KeyboardFocus::bringIntoView(QQuickItem *item)
{
    const qreal mx = std::min(viewMargin, item->width() / 4);
    const qreal my = std::min(viewMargin, item->height() / 4);
    const QRectF area(-mx, -my, item->width() + 2 * mx, item->height() + 2 * my);
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable")) continue;
        const QVariant follows = view->property("followsFocus");
        if (follows.isValid() && !follows.toBool()) continue;
        const QRectF r = item->mapRectToItem(view, area);
        const auto axis = [&](const char *position, const char *origin, const char *size, const char *before,
                              const char *after, qreal low, qreal high, qreal extent) {
            const qreal from = view->property(position).toReal();
            const qreal minimum = view->property(origin).toReal() - view->property(before).toReal();
            const qreal maximum = view->property(origin).toReal() + view->property(size).toReal()
                                  + view->property(after).toReal() - extent;
            const qreal to = scrolledTo(from, low, high, extent, minimum, std::max(minimum, maximum));
            if (!qFuzzyCompare(from + 1, to + 1)) view->setProperty(position, to);
        };
        axis("contentY", "originY", "contentHeight", "topMargin", "bottomMargin", r.top(), r.bottom(),
             view->height());
        axis("contentX", "originX", "contentWidth", "leftMargin", "rightMargin", r.left(), r.right(),
             view->width());
    }
}

QQuickItem *KeyboardFocus::firstFocusable(QQuickItem *root)
{
    if (!root) return nullptr;
    QQuickItem *item = root->nextItemInFocusChain(true);
    for (int guard = 0; item && item != root && guard < 10000; ++guard) {
        if (!inside(root, item)) return nullptr;
        if (isControl(item)) return item;
        item = item->nextItemInFocusChain(true);
    }
    return nullptr;
}

void KeyboardFocus::overlayOpened(QObject *overlay)
{
    QQuickItem *popup = popupItemOf(overlay);
    if (!popup || !window_) return;
    QQuickItem *opener = inside(popup, previous_) ? nullptr : previous_.data();
    if (!inside(popup, focused_) && isControl(focused_)) opener = focused_;
    openers_.append({overlay, opener});
    if (isControl(window_->activeFocusItem()) && inside(popup, window_->activeFocusItem())) return;
    if (QQuickItem *first = firstFocusable(popup))
        first->forceActiveFocus(keyboardUsed_ ? Qt::TabFocusReason : Qt::PopupFocusReason);
}

void KeyboardFocus::overlayClosed(QObject *overlay)
{
    QPointer<QQuickItem> opener;
    for (qsizetype i = openers_.size() - 1; i >= 0; --i) {
        if (openers_[i].overlay == overlay || !openers_[i].overlay) {
            if (openers_[i].overlay == overlay) opener = openers_[i].item;
            openers_.removeAt(i);
        }
    }
    restore(opener);
}

void KeyboardFocus::pageOpening()
{
    pageOpeners_.append(window_ && isControl(window_->activeFocusItem()) ? window_->activeFocusItem() : nullptr);
}

void KeyboardFocus::pageOpened(QQuickItem *page)
{
    if (!window_ || !page) return;
    // A page that starts elsewhere than on its first control names it.
    auto *chosen = page->property("initialFocus").value<QQuickItem *>();
    if (isControl(chosen) && inside(page, chosen)) {
        chosen->forceActiveFocus(keyboardUsed_ ? Qt::TabFocusReason : Qt::OtherFocusReason);
        return;
    }
    focusFirstIfLost(page);
}

void KeyboardFocus::pageClosed(QQuickItem *shown)
{
    restore(pageOpeners_.isEmpty() ? nullptr : pageOpeners_.takeLast().data());
    focusFirstIfLost(shown);
}

void KeyboardFocus::pagesClosed(QQuickItem *shown)
{
    pageOpeners_.clear();
    focusFirstIfLost(shown);
}

void KeyboardFocus::focusFirstIfLost(QQuickItem *shown)
{
    if (!window_ || !shown) return;
    if (isControl(window_->activeFocusItem()) && inside(shown, window_->activeFocusItem())) return;
    if (QQuickItem *first = firstFocusable(shown))
        first->forceActiveFocus(keyboardUsed_ ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

void KeyboardFocus::restore(QQuickItem *opener)
{
    // Only where the focus fell to no control: a page or popup that followed keeps its own.
    if (!window_ || !isControl(opener) || isControl(window_->activeFocusItem())) return;
    opener->forceActiveFocus(keyboardUsed_ ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        keyboardUsed_ = false;
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (event->type() == QEvent::KeyPress) keyboardUsed_ = true;
        if (event->type() == QEvent::KeyPress && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            // Tab on the only control there is keeps the focus where it is: show it all the same.
            QQuickItem *item = window_->activeFocusItem();
            if (isControl(item) && item->nextItemInFocusChain(key->key() == Qt::Key_Tab) == item
                && item->metaObject()->indexOfProperty("focusReason") >= 0)
                item->setProperty("focusReason", int(Qt::TabFocusReason));
            break;
        }
        if (!isPressKey(key->key())) break;
        QQuickItem *item = window_->activeFocusItem();
        const bool press = event->type() == QEvent::KeyPress;
        if (press && !(item && item->inherits("QQuickAbstractButton"))) break;
        if (!press && (!pressedByReturn_ || pressedByReturn_ != item)) {
            pressedByReturn_ = nullptr;
            break;
        }
        // A button takes Space: hand it Space for Return and Enter, so that both press it alike.
        if (key->isAutoRepeat()) return true;
        pressedByReturn_ = press ? item : nullptr;
        QKeyEvent space(event->type(), Qt::Key_Space, key->modifiers(), QStringLiteral(" "));
        QCoreApplication::sendEvent(window_, &space);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
