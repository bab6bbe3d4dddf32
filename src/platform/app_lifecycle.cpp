/*
 * Merges application state changes, quitting and the watched window's visibility into one
 * stateChanged signal, with notify() as the single way out. The sources overlap, so listeners may
 * hear the same state twice in a row.
 */
#include "app_lifecycle.h"

#include <QGuiApplication>

AppLifecycle::AppLifecycle(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<AppLifecycleState>();
}

AppLifecycle &AppLifecycle::instance()
{
    static auto *lifecycle = [] {
        auto *l = new AppLifecycle; // lives for the process
        l->followApplication();
        return l;
    }();
    return *lifecycle;
}

void AppLifecycle::followApplication()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // The flag stops a second call from connecting again and doubling the notifications. It stays
    // unset when there is no application yet, so a later call can still connect.
    if (!app || following_) return;
    following_ = true;
    connect(app, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::onApplicationState);
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { notify(AppLifecycleState::detached); });
}

void AppLifecycle::watchWindow(QWindow *window)
{
    // Drops the previous window's signals, so that one window at a time drives the state; the
    // pointer is already null if that window was destroyed.
    if (window_) disconnect(window_, nullptr, this, nullptr);
    window_ = window;
    windowAway_ = false;
    if (window) connect(window, &QWindow::visibilityChanged, this, &AppLifecycle::onVisibility);
}

void AppLifecycle::notify(AppLifecycleState state)
{
    emit stateChanged(state);
}

void AppLifecycle::onApplicationState(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        notify(AppLifecycleState::resumed);
        break;
    case Qt::ApplicationInactive:
        notify(AppLifecycleState::inactive);
        break;
    case Qt::ApplicationHidden:
        notify(AppLifecycleState::hidden);
        break;
    case Qt::ApplicationSuspended:
        notify(AppLifecycleState::paused);
        break;
    }
}

void AppLifecycle::onVisibility(QWindow::Visibility visibility)
{
    const bool away = visibility == QWindow::Minimized || visibility == QWindow::Hidden;
    // Only crossings count: going from Minimized to Hidden sends no second paused, and Windowed to
    // Maximized sends nothing.
    if (away == windowAway_) return;
    windowAway_ = away;
    if (away) {
        notify(AppLifecycleState::paused);
    } else if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
        // Restored while the application stayed active: no application-state change will follow.
        notify(AppLifecycleState::resumed);
    }
}
