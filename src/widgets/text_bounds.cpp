/*
 * Limits how much text an item lays out and reaches the text property that a QML type shadows. A
 * caller takes a cut of the whole text, then show() writes it through the property ownText()
 * finds, leaving the shadowing one alone.
 */
#include "widgets/text_bounds.h"

#include "util/shown_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQuickItem>

#include <limits>

int TextBounds::line()
{
    return int(kShownTextLength);
}

int TextBounds::body()
{
    return int(kShownBodyLength);
}

int TextBounds::whole()
{
    return std::numeric_limits<int>::max();
}

QString TextBounds::cut(const QString &text, int limit)
{
    return shownText(text, limit);
}

namespace {

// The first class up the chain that declares "text" is the item's C++ one (QQuickText,
// QQuickTextEdit); the QML types below it declare the shadowing property.
QMetaProperty ownText(const QQuickItem *item)
{
    QMetaProperty own;
    for (const QMetaObject *meta = item->metaObject(); meta; meta = meta->superClass()) {
        const int index = meta->indexOfProperty("text");
        if (index < 0) break;
        // indexOfProperty() also finds inherited properties; an index at or past propertyOffset()
        // means this class declares it. Each later hit overwrites `own`, so the declaration
        // nearest QObject wins.
        if (index >= meta->propertyOffset()) own = meta->property(index);
    }
    return own;
}

} // namespace

void TextBounds::show(QQuickItem *item, const QString &shown)
{
    if (!item) return;
    if (const QMetaProperty own = ownText(item); own.isValid()) own.write(item, shown);
}

QString TextBounds::laidOut(const QQuickItem *item)
{
    const QMetaProperty own = item ? ownText(item) : QMetaProperty();
    return own.isValid() ? own.read(item).toString() : QString();
}

void TextBounds::copy(const QString &text)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) app->clipboard()->setText(text);
}
