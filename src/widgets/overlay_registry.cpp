#include "widgets/overlay_registry.h"

#include "widgets/keyboard_focus.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QMetaMethod>

namespace {
OverlayRegistry *current_ = nullptr;
}

OverlayRegistry::OverlayRegistry(QObject *parent) : QObject(parent)
{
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
    // The focus goes home as the popup begins to close, while it still lies in the window: a screen
    // reader then follows it from the popup's control, not from a node that left the window.
    if (const int hiding = overlay->metaObject()->indexOfSignal("aboutToHide()"); hiding >= 0) {
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("overlayHiding()"));
        connect(overlay, overlay->metaObject()->method(hiding), this, slot, Qt::UniqueConnection);
    }
    if (auto *keyboard = KeyboardFocus::current()) keyboard->overlayOpened(overlay);
}

void OverlayRegistry::overlayHiding()
{
    if (QObject *overlay = sender(); overlay && open_.contains(overlay)) closing(overlay);
}

void OverlayRegistry::closing(QObject *overlay)
{
    if (auto *keyboard = KeyboardFocus::current()) keyboard->overlayClosing(overlay);
}

void OverlayRegistry::closed(QObject *overlay)
{
    if (open_.removeAll(overlay) > 0) emit openCountChanged();
    if (auto *keyboard = KeyboardFocus::current()) keyboard->overlayClosed(overlay);
}

int OverlayRegistry::openCount() const
{
    int count = 0;
    for (const auto &overlay : open_)
        count += overlay ? 1 : 0;
    return count;
}

void OverlayRegistry::closeAll()
{
    // close() may re-enter closed(); work on a copy.
    const auto open = open_;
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
    QJSEngine::setObjectOwnership(registry, QJSEngine::CppOwnership);
    return registry;
}
