#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqml.h>

class QQmlComponent;
class QQmlEngine;
class QJSEngine;

// Tells a screen reader of a change the focus does not move to (a state, an error, a message, a
// count), reached as the singleton `Announcer`. Each text told is a notification node of its own
// (made from the window's `node` component under its `nodeParent`) that comes into view holding it,
// which the AT-SPI bridge reports as a notification shown; on Windows it also sends a value change
// carrying the text, which Qt's UI Automation bridge raises as a notification. A node keeps its text
// until its time in view is over: a reader reads a node's name when it comes to the event, often
// after later ones, and one node renamed by each count read every queued show as the last count.
// The text is cut as a shown text is cut. What is said in one turn of the event loop is told as one
// text, so that no reader reads a text that has already gone.
class Announcer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The node of the latest text told; null before the first.
    Q_PROPERTY(QQuickItem *region READ region NOTIFY regionChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
public:
    explicit Announcer(QObject *parent);
    ~Announcer() override;

    QQuickItem *region() const { return region_; }
    // What each node is made from (an invisible item with the notification role whose accessible
    // name is its `text`) and the item the nodes live under.
    Q_INVOKABLE void setNodes(QQmlComponent *node, QQuickItem *nodeParent);
    // The last text said, while it is in view.
    QString text() const { return text_; }

    // Told once the turn is over, after what was said before it in the turn.
    Q_INVOKABLE void say(const QString &text);

    // Every alert text (an error line) that comes into view, or whose text changes in view, is said:
    // no screen hands its errors on one by one. Call it before the first window loads.
    static void sayShownAlerts();

    static Announcer *create(QQmlEngine *, QJSEngine *);
    static Announcer *current();

signals:
    void regionChanged();
    void textChanged();

private:
    void setText(const QString &text);
    void tell();
    QQuickItem *freeNode();
    void retire();

    struct Node {
        QPointer<QQuickItem> item;
        qint64 until = 0; // when its time in view is over; 0: free
    };
    QPointer<QQmlComponent> node_;
    QPointer<QQuickItem> nodeParent_;
    QList<Node> nodes_;
    QPointer<QQuickItem> region_;
    QString text_;
    QStringList queued_;
    bool telling_ = false;
    QElapsedTimer clock_;
    QTimer hide_; // an old announcement does not stay in the tree for a reader to come upon
};
