#include "widgets/announcer.h"

#include "util/shown_text.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QJSEngine>

namespace {

Announcer *current_ = nullptr;
constexpr int kShownMs = 10'000;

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
    hide_.setSingleShot(true);
    hide_.setInterval(kShownMs);
    connect(&hide_, &QTimer::timeout, this, [this] {
        // The text goes with it: a hidden node is still read (a one-time passphrase among them).
        if (region_) {
            region_->setVisible(false);
            region_->setProperty("text", QString());
        }
        setText({});
    });
}

Announcer::~Announcer()
{
    if (current_ == this) current_ = nullptr;
}

void Announcer::setRegion(QQuickItem *region)
{
    if (region_ == region) return;
    region_ = region;
    if (region_) region_->setVisible(false);
    emit regionChanged();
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
    if (!region_ || text.isEmpty()) return;
    // Out of view and back, so that the same text said twice is told twice.
    region_->setVisible(false);
    region_->setProperty("text", text);
    setText(text);
    region_->setVisible(true);
    hide_.start();
#ifdef Q_OS_WIN
    // The UI Automation bridge raises a text value change as a notification; AT-SPI's drops it.
    QAccessibleValueChangeEvent told(region_, text);
    QAccessible::updateAccessibility(&told);
#endif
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
