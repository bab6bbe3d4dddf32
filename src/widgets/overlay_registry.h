#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

// Every sheet and dialog that is open above the root gate, and the pushed pages, so that locking the
// application closes them all at once. Sheets and dialogs register when they open; the root's page
// stack listens to closeAllRequested.
class OverlayRegistry : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Overlays)
    QML_SINGLETON
    Q_PROPERTY(int openCount READ openCount NOTIFY openCountChanged)
public:
    explicit OverlayRegistry(QObject *parent = nullptr);
    ~OverlayRegistry() override;

    // `overlay` must have a close() slot or invokable (every Popup has).
    Q_INVOKABLE void opened(QObject *overlay);
    Q_INVOKABLE void closed(QObject *overlay);
    int openCount() const;
    // Closes every registered overlay, newest first, and asks the page stacks to return to their roots.
    Q_INVOKABLE void closeAll();

    static OverlayRegistry *create(QQmlEngine *, QJSEngine *);
    static OverlayRegistry *current();

signals:
    void openCountChanged();
    void closeAllRequested();

private:
    QList<QPointer<QObject>> open_;
};
