#include "widgets/announcer.h"

#include "util/shown_text.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QtQml/qqml.h>

#include <algorithm>

namespace {

Announcer *current_ = nullptr;
constexpr int kShownMs = 10'000;
// Enough for a reader behind by several texts; past it the oldest is told anew, not a node more.
constexpr qsizetype kMostNodes = 12;

// The alert texts that came into view or changed this turn: said once the turn is over, with the
// text they then show (a text set and then shown is one change).
QList<QPointer<QQuickItem>> changedAlerts;
QAccessible::UpdateHandler previousHandler = nullptr;

// The names of those still in view, each once.
QStringList changedAlertTexts()
{
    QStringList texts;
    for (const QPointer<QQuickItem> &alert : std::exchange(changedAlerts, {})) {
        if (!alert || !alert->isVisible() || !alert->window()) continue;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(alert);
        const QString name = node ? node->text(QAccessible::Name) : QString();
        if (!name.isEmpty() && !texts.contains(name)) texts << name;
    }
    return texts;
}

void noteAlerts(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::ObjectShow || event->type() == QAccessible::NameChanged) {
        auto *item = qobject_cast<QQuickItem *>(event->object());
        QAccessibleInterface *node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        if (node && node->role() == QAccessible::AlertMessage) {
            changedAlerts << item;
            if (Announcer *announcer = Announcer::current()) announcer->say({});
        }
    }
    if (previousHandler) {
        previousHandler(event);
        return;
    }
    // On to the platform's bridge, which takes the events while no handler is set.
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}

} // namespace

Announcer::Announcer(QObject *parent) : QObject(parent)
{
    if (!current_) current_ = this;
    clock_.start();
    hide_.setSingleShot(true);
    connect(&hide_, &QTimer::timeout, this, &Announcer::retire);
}

Announcer::~Announcer()
{
    if (current_ == this) current_ = nullptr;
}

void Announcer::setNodes(QQmlComponent *node, QQuickItem *nodeParent)
{
    if (nodeParent_ != nodeParent) nodes_.clear(); // the old window's nodes went with it
    node_ = node;
    nodeParent_ = nodeParent;
}

void Announcer::say(const QString &text)
{
    if (!telling_) {
        telling_ = true;
        QMetaObject::invokeMethod(this, &Announcer::tell, Qt::QueuedConnection);
    }
    const QString shown = shownText(text.trimmed(), kShownTextLength);
    if (!shown.isEmpty() && !queued_.contains(shown)) queued_ << shown;
}

void Announcer::tell()
{
    telling_ = false;
    for (const QString &alert : changedAlertTexts()) {
        const QString shown = shownText(alert, kShownTextLength);
        if (!queued_.contains(shown)) queued_ << shown;
    }
    const QString text = std::exchange(queued_, {}).join(u'\n');
    if (text.isEmpty()) return;
    QQuickItem *node = freeNode();
    if (!node) return;
    // The older ones leave the view but keep their texts for a reader still on its way to them.
    for (const Node &older : std::as_const(nodes_))
        if (older.item && older.item != node) older.item->setVisible(false);
    node->setVisible(false); // out of view and back: a node told anew is shown anew
    node->setProperty("text", text);
    node->setVisible(true);
    for (Node &entry : nodes_)
        if (entry.item == node) entry.until = clock_.elapsed() + kShownMs;
    if (region_ != node) {
        region_ = node;
        emit regionChanged();
    }
    setText(text);
    if (!hide_.isActive()) hide_.start(kShownMs);
#ifdef Q_OS_WIN
    // The UI Automation bridge raises a text value change as a notification; AT-SPI's drops it.
    QAccessibleValueChangeEvent told(node, text);
    QAccessible::updateAccessibility(&told);
#endif
}

QQuickItem *Announcer::freeNode()
{
    for (const Node &entry : std::as_const(nodes_))
        if (entry.item && entry.until == 0) return entry.item;
    if (nodes_.size() >= kMostNodes) {
        const auto oldest = std::min_element(nodes_.cbegin(), nodes_.cend(), [](const Node &a, const Node &b) {
            return a.item && (!b.item || a.until < b.until);
        });
        if (oldest->item) return oldest->item;
    }
    if (!node_ || !nodeParent_) return nullptr;
    auto *item = qobject_cast<QQuickItem *>(node_->create(qmlContext(nodeParent_)));
    if (!item) {
        qWarning() << "[announcer] no node:" << node_->errorString();
        return nullptr;
    }
    item->setParent(nodeParent_);
    item->setParentItem(nodeParent_);
    item->setVisible(false);
    nodes_.append({item, 0});
    return item;
}

void Announcer::retire()
{
    const qint64 now = clock_.elapsed();
    qint64 next = 0;
    for (Node &entry : nodes_) {
        if (entry.until == 0 || !entry.item) continue;
        if (entry.until > now) {
            next = next == 0 ? entry.until : std::min(next, entry.until);
            continue;
        }
        // The text goes with it: a hidden node is still read (a one-time passphrase among them).
        entry.item->setVisible(false);
        entry.item->setProperty("text", QString());
        entry.until = 0;
        if (entry.item == region_) setText({});
    }
    if (next != 0) hide_.start(int(next - now));
}

void Announcer::setText(const QString &text)
{
    if (text_ == text) return;
    text_ = text;
    emit textChanged();
}

void Announcer::sayShownAlerts()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    previousHandler = QAccessible::installUpdateHandler(noteAlerts);
}

Announcer *Announcer::create(QQmlEngine *, QJSEngine *)
{
    Announcer *announcer = current_ ? current_ : new Announcer(qApp);
    QJSEngine::setObjectOwnership(announcer, QJSEngine::CppOwnership);
    return announcer;
}

Announcer *Announcer::current()
{
    return current_;
}
