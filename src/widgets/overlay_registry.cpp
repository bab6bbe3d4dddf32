/*
 * Tracks the open overlays through weak pointers and passes requests for pages and messages on as
 * signals, without handling them itself. Opening and closing are also reported to the current
 * keyboard focus object, if there is one.
 */
#include "widgets/overlay_registry.h"

#include "widgets/keyboard_focus.h"

#include <QCoreApplication>
#include <QJSEngine>

namespace {
OverlayRegistry *current_ = nullptr;
}

OverlayRegistry::OverlayRegistry(QObject *parent) : QObject(parent)
{
    // The first instance stays current; a later one does not replace it.
    if (!current_) current_ = this;
}

OverlayRegistry::~OverlayRegistry()
{
    if (current_ == this) current_ = nullptr;
}

void OverlayRegistry::opened(QObject *overlay)
{
    if (!overlay || open_.contains(overlay)) return;
    open_.append(overlay);
    emit openCountChanged();
    if (auto *keyboard = KeyboardFocus::current()) keyboard->overlayOpened(overlay);
}

void OverlayRegistry::closed(QObject *overlay)
{
    if (open_.removeAll(overlay) > 0) emit openCountChanged();
    // Told even when the overlay is no longer listed, as when closeAll() has already emptied the
    // list.
    if (auto *keyboard = KeyboardFocus::current()) keyboard->overlayClosed(overlay);
}

int OverlayRegistry::openCount() const
{
    int count = 0;
    // An overlay destroyed without a call to closed() leaves a null pointer here, which is not
    // counted.
    for (const auto &overlay : open_)
        count += overlay ? 1 : 0;
    return count;
}

void OverlayRegistry::closeAll()
{
    // close() may re-enter closed(); work on a copy.
    const auto open = open_;
    // Emptied first, so a re-entrant closed() finds nothing to remove and the count is signalled
    // once below, not per overlay.
    open_.clear();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (*it) QMetaObject::invokeMethod(it->data(), "close");
    }
    emit openCountChanged();
    emit closeAllRequested();
}

void OverlayRegistry::push(const QVariant &page, const QVariantMap &properties)
{
    emit pushRequested(page, properties);
}

void OverlayRegistry::pop()
{
    emit popRequested();
}

void OverlayRegistry::popPage(QObject *page)
{
    if (page) emit popPageRequested(page);
}

void OverlayRegistry::showMessage(const QString &text, int durationMs)
{
    emit messageRequested(text, durationMs);
}

OverlayRegistry *OverlayRegistry::current()
{
    return current_;
}

OverlayRegistry *OverlayRegistry::create(QQmlEngine *, QJSEngine *)
{
    OverlayRegistry *registry = current_ ? current_ : new OverlayRegistry(qApp);
    // Keeps the QML engine from deleting an object that C++ code also reaches through current().
    QJSEngine::setObjectOwnership(registry, QJSEngine::CppOwnership);
    return registry;
}
