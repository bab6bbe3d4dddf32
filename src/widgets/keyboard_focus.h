#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

// The window-wide keyboard rules, set once on the application window:
// - the item that takes the focus is scrolled into view in every Flickable it lies in (a list, page or
//   sheet opts out with a `followsFocus: false` property, as the narrow pager does: it pages by its bar);
// - Return and Enter press a focused button as Space does;
// - a page, sheet or dialog that opens takes the focus onto its first control (a page may name another
//   as `initialFocus`) unless it placed it itself, and on closing hands it back to the control that
//   had it before.
class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
public:
    explicit KeyboardFocus(QObject *parent = nullptr);
    ~KeyboardFocus() override;

    QQuickWindow *window() const;
    void setWindow(QQuickWindow *window);

    // Scrolls every Flickable `item` lies in until the item, with a small margin, is in its view.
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

signals:
    void windowChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusChanged();
    void restore(QQuickItem *opener);
    // Unless a control of `shown` holds the focus (one it placed, an opener given back), its first
    // control takes it: also where an opener went with the screen it stood on.
    void focusFirstIfLost(QQuickItem *shown);

    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> focused_;    // the active focus item now
    QPointer<QQuickItem> previous_;   // the one before it
    QPointer<QQuickItem> pressedByReturn_;
    struct Opener {
        QPointer<QObject> overlay;
        QPointer<QQuickItem> item;
    };
    QList<Opener> openers_;
    QList<QPointer<QQuickItem>> pageOpeners_;
    bool keyboardUsed_ = false; // the last input was a key: a moved focus shows its ring
};
