#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#include <optional>

class KeyboardFocusAttached;
class QKeyEvent;

// The window-wide keyboard rules, set once on the application window:
// - a focus the keyboard moves is scrolled into view in every Flickable it lies in, clear of what covers
//   the view's edge (`KeyboardFocus.covers`); a focus the mouse gives moves no view (a list, page or
//   sheet opts out with a `followsFocus: false` property, as the narrow pager does: it pages by its bar);
// - Return and Enter press a focused button as Space does; a held Space, Return or Enter is one press,
//   and its repeats type only into the field it went down in (none into a field a button opened);
// - a page, sheet or dialog that opens takes the focus onto its first control (a page may name another
//   as `initialFocus`) unless it placed it itself, and on closing hands it back to the control that
//   had it before;
// - no key acts on what is hidden: where the focused control is hidden, disabled for good or gone, or
//   the focus fell to a scope, the first control of what is shown takes it (or the `initialFocus` the
//   page names; a `busy` control keeps its claim: it gets the focus back when it is done);
// - a focus shows its ring only while the keyboard was the last input (`KeyboardFocus.visible`).
// - what holds the focus when the window becomes active is told to a screen reader again.
class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(KeyboardFocusAttached)
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
public:
    explicit KeyboardFocus(QObject *parent = nullptr);
    ~KeyboardFocus() override;

    QQuickWindow *window() const;
    void setWindow(QQuickWindow *window);

    // Scrolls every Flickable `item` lies in until the item, with a small margin, is in its view, clear of
    // the items that cover the view.
    static void bringIntoView(QQuickItem *item);

    // For the overlay registry: a popup has opened or closed.
    void overlayOpened(QObject *overlay);
    void overlayClosed(QObject *overlay);
    static KeyboardFocus *current();

    // For the page stack: before a push, after it, and after a pop, with the page now shown. A screen
    // the root puts up is opened as a page is.
    Q_INVOKABLE void pageOpening();
    Q_INVOKABLE void pageOpened(QQuickItem *page);
    Q_INVOKABLE void pageClosed(QQuickItem *shown);
    // Every page above the root is gone at once.
    Q_INVOKABLE void pagesClosed(QQuickItem *shown);

    // The first item below `root` that Tab reaches, or null.
    static QQuickItem *firstFocusable(QQuickItem *root);

    // Whether a focus now shows its ring: the last input was a key, not the mouse.
    static bool focusVisible();
    static KeyboardFocusAttached *qmlAttachedProperties(QObject *object);

signals:
    void windowChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusChanged();
    void tellFocusOnActivation();
    void restore(QQuickItem *opener);
    // Unless a control of `shown` holds the focus (one it placed, an opener given back), its first
    // control takes it: also where an opener went with the screen it stood on.
    void focusFirstIfLost(QQuickItem *shown);
    void setShown(QQuickItem *page);
    // The topmost open popup, else the page shown, else the window's root.
    QQuickItem *shownRoot() const;
    void watch(QQuickItem *control);
    void scheduleCheck();
    // Moves a focus that no key should act on (see above) to the first control of what is shown.
    void checkFocus();
    void setKeyboardUsed(bool used);
    Qt::FocusReason reason() const { return keyboardUsed_ ? Qt::TabFocusReason : Qt::OtherFocusReason; }
    // A press of a key that presses (Space, Return, Enter) that is the X server repeating a held key.
    bool repeatsHeldKey(quint8 code, bool press, quint32 time);
    // Whether a repeat of a held key that presses may type: only into the field the key went down in.
    bool repeatTypes(int key) const;

    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> focused_;    // the active focus item now
    QPointer<QQuickItem> previous_;   // the one before it
    QPointer<QQuickItem> watched_;    // the last control that held the focus
    QPointer<QQuickItem> page_;       // the page shown
    QPointer<QQuickItem> pressedByReturn_;
    // The X server's events, read before Qt makes key events of them: a screen reader's key listener
    // (Qt's AT-SPI bridge) hands the window copies without the server's time stamps.
    class ServerKeys : public QAbstractNativeEventFilter {
    public:
        explicit ServerKeys(KeyboardFocus *owner) : owner_(owner) {}
        bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;

    private:
        KeyboardFocus *owner_;
    };
    ServerKeys serverKeys_{this};
    // The keys that press, by the server's key code, as the window has seen them.
    QHash<quint8, int> pressKeyCodes_;
    // The last key that presses, when it went down and when it came up (the server's time stamps), and
    // what had the focus as it went down.
    struct HeldKey {
        quint8 code = 0;
        quint32 down = 0;
        std::optional<quint32> up;
        QPointer<QQuickItem> into;
    };
    HeldKey held_;
    struct Opener {
        QPointer<QObject> overlay;
        QPointer<QQuickItem> item;
    };
    QList<Opener> openers_;
    QList<QPointer<QQuickItem>> pageOpeners_;
    QList<QMetaObject::Connection> watching_;
    bool checkPending_ = false;
    bool busyWaiting_ = false; // the focus waits for the watched control to be done
    bool keyboardUsed_ = false; // the last input was a key: a moved focus shows its ring
};

// `KeyboardFocus.visible` for a ring to follow; `KeyboardFocus.covers: true` on an item that lies over
// the edge of a scrolled view (a status bar), so that a focus the keyboard moves stays clear of it.
class KeyboardFocusAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
    Q_PROPERTY(bool covers READ covers WRITE setCovers NOTIFY coversChanged)
public:
    explicit KeyboardFocusAttached(QObject *parent);
    ~KeyboardFocusAttached() override;
    bool visible() const { return KeyboardFocus::focusVisible(); }
    bool covers() const { return covers_; }
    void setCovers(bool covers);
    // The items that cover a view's edge.
    static const QList<QPointer<QQuickItem>> &coverItems();

signals:
    void visibleChanged();
    void coversChanged();

private:
    bool covers_ = false;
};
