#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

class QQuickItem;

// The bound of what the shared text items lay out, for QML as the singleton `TextBounds`: an item
// is handed the whole text and lays out only `cut` of it (util/shown_text.h).
class TextBounds : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The most a line or a label lays out, and the most a wrapping body does; `whole` for a text of the
    // client's own (a bundled licence), laid out whole.
    Q_PROPERTY(int line READ line CONSTANT)
    Q_PROPERTY(int body READ body CONSTANT)
    Q_PROPERTY(int whole READ whole CONSTANT)
public:
    using QObject::QObject;

    static int line();
    static int body();
    static int whole();
    Q_INVOKABLE static QString cut(const QString &text, int limit);
    // Lays `shown` out in a Text or TextEdit whose QML type shadows `text` with the whole text: writes
    // the text property the item's own C++ class declares.
    Q_INVOKABLE static void show(QQuickItem *item, const QString &shown);
    // What such an item lays out (tests).
    static QString laidOut(const QQuickItem *item);
    Q_INVOKABLE static void copy(const QString &text);
};
