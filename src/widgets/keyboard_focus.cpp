#include "widgets/keyboard_focus.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

KeyboardFocus *current_ = nullptr;

// The room kept between a focused item and the edge of the view it is scrolled into, so that its ring
// shows whole.
constexpr qreal viewMargin = 8;

QList<KeyboardFocusAttached *> attached_;
QList<QPointer<QQuickItem>> coverItems_;
bool focusVisible_ = false;

bool isPressKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
           || key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_NumLock;
}

bool takesText(const QQuickItem *item)
{
    return item && (item->flags() & QQuickItem::ItemAcceptsInputMethod);
}

// Whether the key types into the focused item: Space into any field, Return and Enter into a
// multi-line one; in a one-line field they submit, and act as on a button.
bool typesText(const QQuickItem *item, int key)
{
    return takesText(item) && (key == Qt::Key_Space || !item->inherits("QQuickTextInput"));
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

bool inPopup(QQuickItem *item)
{
    for (; item; item = item->parentItem())
        if (item->inherits("QQuickPopupItem")) return true;
    return false;
}

// How far the items that lie over the view's edges (and outside the view's content) cover it, in the
// view's own coordinates: {top, bottom}.
std::pair<qreal, qreal> coveredEdges(QQuickItem *view, QQuickItem *item)
{
    qreal top = 0, bottom = 0;
    for (const QPointer<QQuickItem> &cover : KeyboardFocusAttached::coverItems()) {
        if (!cover || !cover->isVisible() || cover->height() <= 0 || cover->opacity() <= 0) continue;
        if (inside(cover, item) || inside(view, cover) || inside(cover, view)) continue;
        const QRectF c = cover->mapRectToItem(view, QRectF(0, 0, cover->width(), cover->height()));
        if (c.right() <= 0 || c.left() >= view->width()) continue;
        if (c.top() <= 1 && c.bottom() > 0 && c.bottom() < view->height()) top = std::max(top, c.bottom());
        else if (c.bottom() >= view->height() - 1 && c.top() > 0 && c.top() < view->height())
            bottom = std::max(bottom, view->height() - c.top());
    }
    return {top, bottom};
}

} // namespace

KeyboardFocus::KeyboardFocus(QObject *parent) : QObject(parent)
{
    current_ = this;
    setKeyboardUsed(false);
    if (QCoreApplication *app = QCoreApplication::instance()) app->installNativeEventFilter(&serverKeys_);
}

KeyboardFocus::~KeyboardFocus()
{
    if (QCoreApplication *app = QCoreApplication::instance()) app->removeNativeEventFilter(&serverKeys_);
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
        connect(window_, &QWindow::activeChanged, this, &KeyboardFocus::tellFocusOnActivation);
    }
    emit windowChanged();
}

void KeyboardFocus::tellFocusOnActivation()
{
    // A screen reader reads the focus of the active window only: one given before the window became
    // active (the lock's field, the sign-in screen's at start) is told again once it is, after the
    // window's own activation.
    if (!window_ || !window_->isActive()) return;
    QMetaObject::invokeMethod(this, [window = window_] {
        QQuickItem *item = window && window->isActive() ? window->activeFocusItem() : nullptr;
        if (!item || !QAccessible::isActive() || !QAccessible::queryAccessibleInterface(item)) return;
        QAccessibleEvent told(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&told);
    }, Qt::QueuedConnection);
}

bool KeyboardFocus::focusVisible()
{
    return focusVisible_;
}

void KeyboardFocus::setKeyboardUsed(bool used)
{
    keyboardUsed_ = used;
    if (focusVisible_ == used) return;
    focusVisible_ = used;
    for (KeyboardFocusAttached *each : std::as_const(attached_)) emit each->visibleChanged();
}

KeyboardFocusAttached *KeyboardFocus::qmlAttachedProperties(QObject *object)
{
    return new KeyboardFocusAttached(object);
}

void KeyboardFocus::focusChanged()
{
    QQuickItem *item = window_ ? window_->activeFocusItem() : nullptr;
    if (item == focused_) return;
    if (isControl(focused_)) previous_ = focused_;
    focused_ = item;
    if (isControl(item)) watch(item);
    // Only the keyboard moves the view: a click leaves it where the user put it.
    if (item && keyboardUsed_) bringIntoView(item);
    scheduleCheck();
}

void KeyboardFocus::watch(QQuickItem *control)
{
    if (watched_ == control) return;
    for (const QMetaObject::Connection &c : std::as_const(watching_)) disconnect(c);
    watching_.clear();
    watched_ = control;
    busyWaiting_ = false;
    const auto check = [this] { scheduleCheck(); };
    watching_ << connect(control, &QQuickItem::visibleChanged, this, check)
              << connect(control, &QQuickItem::enabledChanged, this, check)
              << connect(control, &QQuickItem::parentChanged, this, check)
              << connect(control, &QObject::destroyed, this, check);
}

void KeyboardFocus::scheduleCheck()
{
    if (checkPending_) return;
    checkPending_ = true;
    QMetaObject::invokeMethod(this, [this] { if (checkPending_) checkFocus(); }, Qt::QueuedConnection);
}

QQuickItem *KeyboardFocus::shownRoot() const
{
    for (qsizetype i = openers_.size() - 1; i >= 0; --i) {
        QQuickItem *popup = popupItemOf(openers_[i].overlay);
        if (popup && popup->isVisible()) return popup;
    }
    if (page_ && page_->isVisible()) return page_;
    return window_ ? window_->contentItem() : nullptr;
}

void KeyboardFocus::checkFocus()
{
    checkPending_ = false;
    if (!window_) return;
    QQuickItem *item = window_->activeFocusItem();
    QQuickItem *shown = shownRoot();
    if (!shown) return;
    // A popup on its way in or out places the focus itself.
    if (item && inPopup(item) && !inside(shown, item)) return;
    const bool fallen = !item || !item->isVisible() || !item->isEnabled() || inside(item, shown)
                        || (!isControl(item) && (item->flags() & QQuickItem::ItemIsFocusScope));
    if (!fallen) {
        busyWaiting_ = false;
        return;
    }
    // A busy control gets its focus back when it is done, also where it hides meanwhile (a list that
    // reloads under it): the keys wait for it.
    if (watched_ && watched_->property("busy").toBool()) {
        busyWaiting_ = true;
        return;
    }
    QQuickItem *target = busyWaiting_ && isControl(watched_) && inside(shown, watched_) ? watched_.data() : nullptr;
    busyWaiting_ = false;
    // The first control of the part the focus fell to (a Loader's new content), else of what is shown.
    for (QQuickItem *scope = item; !target && scope && scope != shown && inside(shown, scope);
         scope = scope->parentItem()) {
        if (scope->isVisible() && (scope->flags() & QQuickItem::ItemIsFocusScope)) target = firstFocusable(scope);
    }
    // The start a page names, else its first control.
    auto *named = shown->property("initialFocus").value<QQuickItem *>();
    if (!target && isControl(named) && inside(shown, named)) target = named;
    if (!target) target = firstFocusable(shown);
    if (target && target != item) target->forceActiveFocus(reason());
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
        // [low, high] into the part of the view [clearFrom, clearTo] that nothing covers.
        const auto axis = [&](const char *position, const char *origin, const char *size, const char *before,
                              const char *after, qreal low, qreal high, qreal extent, qreal clearFrom,
                              qreal clearTo) {
            const qreal from = view->property(position).toReal();
            const qreal minimum = view->property(origin).toReal() - view->property(before).toReal();
            const qreal maximum = view->property(origin).toReal() + view->property(size).toReal()
                                  + view->property(after).toReal() - extent;
            const qreal to = scrolledTo(from, low - clearFrom, high - clearFrom, std::max(qreal(0), clearTo - clearFrom),
                                        minimum, std::max(minimum, maximum));
            if (!qFuzzyCompare(from + 1, to + 1)) view->setProperty(position, to);
        };
        const auto [coveredTop, coveredBottom] = coveredEdges(view, item);
        axis("contentY", "originY", "contentHeight", "topMargin", "bottomMargin", r.top(), r.bottom(),
             view->height(), coveredTop, view->height() - coveredBottom);
        axis("contentX", "originX", "contentWidth", "leftMargin", "rightMargin", r.left(), r.right(),
             view->width(), 0, view->width());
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

void KeyboardFocus::setShown(QQuickItem *page)
{
    if (page) page_ = page;
}

void KeyboardFocus::pageOpened(QQuickItem *page)
{
    if (!window_ || !page) return;
    setShown(page);
    // A page that starts elsewhere than on its first control names it.
    auto *chosen = page->property("initialFocus").value<QQuickItem *>();
    if (isControl(chosen) && inside(page, chosen)) {
        chosen->forceActiveFocus(reason());
        return;
    }
    focusFirstIfLost(page);
}

void KeyboardFocus::pageClosed(QQuickItem *shown)
{
    setShown(shown);
    restore(pageOpeners_.isEmpty() ? nullptr : pageOpeners_.takeLast().data());
    focusFirstIfLost(shown);
}

void KeyboardFocus::pagesClosed(QQuickItem *shown)
{
    setShown(shown);
    pageOpeners_.clear();
    focusFirstIfLost(shown);
}

void KeyboardFocus::focusFirstIfLost(QQuickItem *shown)
{
    if (!window_ || !shown) return;
    if (isControl(window_->activeFocusItem()) && inside(shown, window_->activeFocusItem())) return;
    if (QQuickItem *first = firstFocusable(shown))
        first->forceActiveFocus(reason());
}

void KeyboardFocus::restore(QQuickItem *opener)
{
    // Only where the focus fell to no control: a page or popup that followed keeps its own.
    if (!window_ || !isControl(opener) || isControl(window_->activeFocusItem())) return;
    opener->forceActiveFocus(reason());
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        setKeyboardUsed(false);
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool press = event->type() == QEvent::KeyPress;
        // Typing into a field is no move of the focus: only Tab there turns the rings on.
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (press && !isModifierKey(key->key()) && (tab || !takesText(window_->activeFocusItem())))
            setKeyboardUsed(true);
        // No key acts on what is hidden: the focus moves on before the key is delivered.
        if (QQuickItem *item = window_->activeFocusItem();
            press && (checkPending_ || (item && (!item->isVisible() || !item->isEnabled()))))
            checkFocus();
        QQuickItem *item = window_->activeFocusItem();
        const bool pressKey = isPressKey(key->key()) || key->key() == Qt::Key_Space;
        // A held key is one press; text keeps its repeats.
        if (pressKey && key->nativeScanCode() > 0 && key->nativeScanCode() < 256)
            pressKeyCodes_.insert(quint8(key->nativeScanCode()), key->key());
        if (pressKey && key->isAutoRepeat() && !repeatTypes(key->key())) return true;
        if (pressKey && press) held_.into = item;
        if (!isPressKey(key->key())) break;
        if (press && !(item && item->inherits("QQuickAbstractButton"))) break;
        if (!press && (!pressedByReturn_ || pressedByReturn_ != item)) {
            pressedByReturn_ = nullptr;
            break;
        }
        // A button takes Space: hand it Space for Return and Enter, so that both press it alike.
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

bool KeyboardFocus::repeatsHeldKey(quint8 code, bool press, quint32 time)
{
    // The X server repeats a held key as a release and a press with one time stamp. Qt flags the pair
    // only when the press is already queued as the release is read, which a busy machine does not
    // ensure; unflagged, the release comes as the key's and the press as a new one. A press at its key's
    // release time is that repeat; a key down and up within the same millisecond was never held (a
    // click sent by a program). Text keeps its repeats.
    if (!press) {
        if (code == held_.code) held_.up = time;
        return false;
    }
    const bool repeat = code == held_.code && held_.up && *held_.up == time && time > held_.down;
    if (!repeat)
        held_ = {code, time, std::nullopt, window_ ? window_->activeFocusItem() : nullptr};
    else
        held_.up.reset(); // down again, as before
    const auto key = pressKeyCodes_.constFind(code);
    return repeat && key != pressKeyCodes_.cend() && !repeatTypes(*key);
}

bool KeyboardFocus::repeatTypes(int key) const
{
    // A control that acted on the key (on a repeat's release the server sent unflagged) may have moved
    // the focus into a field it opened: the rest of the hold goes nowhere until the key is let go.
    QQuickItem *item = window_ ? window_->activeFocusItem() : nullptr;
    return item && item == held_.into && typesText(item, key);
}

bool KeyboardFocus::ServerKeys::nativeEventFilter(const QByteArray &type, void *message, qintptr *)
{
    if (type != "xcb_generic_event_t") return false;
    // The layout every X key event shares (xcb_key_press_event_t): its kind, the key code, the time.
    struct ServerKey {
        quint8 kind;
        quint8 code;
        quint16 sequence;
        quint32 time;
    };
    const auto *event = static_cast<const ServerKey *>(message);
    const quint8 kind = event->kind & 0x7f;
    constexpr quint8 keyPress = 2, keyRelease = 3;
    if (kind != keyPress && kind != keyRelease) return false;
    // The repeated press goes no further; its release, already delivered, is the key's.
    return owner_->repeatsHeldKey(event->code, kind == keyPress, event->time);
}

KeyboardFocusAttached::KeyboardFocusAttached(QObject *parent) : QObject(parent)
{
    attached_.append(this);
}

KeyboardFocusAttached::~KeyboardFocusAttached()
{
    attached_.removeOne(this);
    // The item is being destroyed: its pointer in the list is already null.
    coverItems_.removeIf([](const QPointer<QQuickItem> &each) { return !each; });
}

void KeyboardFocusAttached::setCovers(bool covers)
{
    if (covers_ == covers) return;
    covers_ = covers;
    auto *item = qobject_cast<QQuickItem *>(parent());
    coverItems_.removeIf([item](const QPointer<QQuickItem> &each) { return !each || each == item; });
    if (covers && item) coverItems_.append(item);
    emit coversChanged();
}

const QList<QPointer<QQuickItem>> &KeyboardFocusAttached::coverItems()
{
    return coverItems_;
}

