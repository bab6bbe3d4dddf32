#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

enum class AppLifecycleState { resumed, inactive, paused, hidden, detached };

// The application's lifecycle notifications. The process-wide instance follows the Qt application
// (active -> resumed, inactive -> inactive, about to quit -> detached) and the main window (minimised
// or hidden -> paused); tests make their own and drive it with notify().
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycle(QObject *parent = nullptr);

    static AppLifecycle &instance();

    // Follows the running QGuiApplication; does nothing without one.
    void followApplication();
    void watchWindow(QWindow *window);

    void notify(AppLifecycleState state);

signals:
    void stateChanged(AppLifecycleState state);

private:
    void onApplicationState(Qt::ApplicationState state);
    void onVisibility(QWindow::Visibility visibility);

    QPointer<QWindow> window_;
    bool windowAway_ = false;
    bool following_ = false;
};

Q_DECLARE_METATYPE(AppLifecycleState)
