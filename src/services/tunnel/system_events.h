#pragma once

#include <QObject>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <optional>

enum class SystemEvent { wake, foreground, willSleep };

class SystemEventHost;

// The host's power and activation notices as one stream: calls on the window host's
// "com.naveth.tunnel/system" channel, and a heartbeat that notices a sleep the host did not announce.
class SystemEventService : public QObject {
    Q_OBJECT
public:
    // The process-wide instance, made on first use: from then on it hears the window host's calls and
    // its heartbeat runs.
    static SystemEventService &instance();

    // Tests make their own; the application uses instance().
    explicit SystemEventService(QObject *parent = nullptr);

    // Takes the host's calls on the channel from now on.
    void listenTo(SystemEventHost &host);

    // Entry point of the channel's incoming calls.
    void onNativeEvent(const QString &method, const QVariant &arguments = {});

    // One heartbeat; the timer calls it every sleepHeartbeat.
    void heartbeat();

signals:
    // Delivered on a later turn of the event loop, in emission order.
    void event(SystemEvent event);

private:
    void emitEvent(SystemEvent event);

    QTimer heartbeatTimer_;
    std::optional<std::chrono::system_clock::time_point> lastBeat_;
};

// "H:MM:SS.ffffff"
QString formatGap(std::chrono::microseconds gap);
