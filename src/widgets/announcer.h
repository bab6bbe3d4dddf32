#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

// Tells a screen reader of a change the focus does not move to (a state, an error, a message, a
// count), reached as the singleton `Announcer`. The window owns one live text (`region`) with the
// notification role: each say() puts the text in it and brings it into view, which the AT-SPI bridge
// reports as a notification shown; on Windows it also sends a value change carrying the text, which
// Qt's UI Automation bridge raises as a notification. The text is cut as a shown text is cut. What is said in one
// turn of the event loop is told as one text, so that no reader reads a text that has already gone.
class Announcer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQuickItem *region READ region WRITE setRegion NOTIFY regionChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
public:
    explicit Announcer(QObject *parent);
    ~Announcer() override;

    QQuickItem *region() const { return region_; }
    void setRegion(QQuickItem *region);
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

    QPointer<QQuickItem> region_;
    QString text_;
    QStringList queued_;
    bool telling_ = false;
    QTimer hide_; // an old announcement does not stay in the tree for a reader to come upon
};
