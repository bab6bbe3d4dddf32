#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>
#include <QVariant>
#include <QVariantMap>

class QQmlEngine;
class QJSEngine;

// Everything shown above the root gate, reached as the singleton `Overlays`: the open sheets and
// dialogs (they register when they open) and the root's page stack (screens ask it to push and pop
// pages here, and it returns to the gate on closeAllRequested), so that locking closes them all at
// once. It also carries the requests for transient messages at the bottom of the window.
class OverlayRegistry : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Overlays)
    QML_SINGLETON
    Q_PROPERTY(int openCount READ openCount NOTIFY openCountChanged)
public:
    // Not default-constructible, so that QML takes the instance from create().
    explicit OverlayRegistry(QObject *parent);
    ~OverlayRegistry() override;

    // `overlay` must have a close() slot or invokable (every Popup has).
    Q_INVOKABLE void opened(QObject *overlay);
    Q_INVOKABLE void closed(QObject *overlay);
    int openCount() const;
    // Closes every registered overlay, newest first, and asks the page stacks to return to their roots.
    Q_INVOKABLE void closeAll();

    // A page (a QML file's URL or a Component) pushed above the gate, with initial properties.
    Q_INVOKABLE void push(const QVariant &page, const QVariantMap &properties = {});
    Q_INVOKABLE void pop();
    // Pops `page` only while it is the top page, so that a page never closes another one.
    Q_INVOKABLE void popPage(QObject *page);
    // A transient message; a duration of 0 or less is the default one.
    Q_INVOKABLE void showMessage(const QString &text, int durationMs = 0);

    static OverlayRegistry *create(QQmlEngine *, QJSEngine *);
    static OverlayRegistry *current();

signals:
    void openCountChanged();
    void closeAllRequested();
    void pushRequested(const QVariant &page, const QVariantMap &properties);
    void popRequested();
    void popPageRequested(QObject *page);
    void messageRequested(const QString &text, int durationMs);

private:
    QList<QPointer<QObject>> open_;
};
