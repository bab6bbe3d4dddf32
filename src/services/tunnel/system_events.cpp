/*
 * Turns two sources, named calls from the host and gaps between heartbeat ticks, into one event
 * signal. Both sources end in emitEvent, which queues the signal instead of raising it in place.
 * They share lastBeat_, the wall-clock time of the last tick or announced wake, so a wake the host
 * reports also resets what the next tick measures.
 */
#include "system_events.h"

#include "client_log.h"
#include "platform/clock.h"
#include "platform/system_event_host.h"
#include "platform/timings.h"

#include <QJsonDocument>

SystemEventService &SystemEventService::instance()
{
    static auto *service = [] {
        auto *s = new SystemEventService; // lives for the process
        s->listenTo(SystemEventHost::instance());
        return s;
    }();
    return *service;
}

void SystemEventService::listenTo(SystemEventHost &host)
{
    connect(&host, &SystemEventHost::call, this, [this](const QString &method) { onNativeEvent(method); });
}

SystemEventService::SystemEventService(QObject *parent) : QObject(parent)
{
    // Set before the timer starts, so the first tick measures from construction.
    lastBeat_ = Clock::instance().now();
    heartbeatTimer_.setInterval(Timings::current().sleepHeartbeat);
    connect(&heartbeatTimer_, &QTimer::timeout, this, &SystemEventService::heartbeat);
    heartbeatTimer_.start();
}

// Hours are not wrapped or padded; the other fields are remainders padded with zeros.
// 3,725,000,042 µs gives 1 h, 62 % 60 = 2 min, 3725 % 60 = 5 s and 42 µs: "1:02:05.000042".
QString formatGap(std::chrono::microseconds gap)
{
    using namespace std::chrono;
    const qint64 total = gap.count();
    const qint64 hours = total / 3'600'000'000LL;
    const qint64 minutes = total / 60'000'000LL % 60;
    const qint64 seconds = total / 1'000'000LL % 60;
    const qint64 micros = total % 1'000'000LL;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

void SystemEventService::heartbeat()
{
    using namespace std::chrono;
    // The wall clock, not a monotonic one: the timer does not tick during a sleep, so the first tick
    // after it sees the time that passed.
    const auto now = Clock::instance().now();
    const auto gap = lastBeat_ ? duration_cast<microseconds>(now - *lastBeat_) : microseconds{0};
    // Moved on before the comparison, whatever its outcome, so one long gap is reported by one
    // tick only.
    lastBeat_ = now;
    const microseconds threshold = Timings::current().wakeGap;
    if (gap > threshold) {
        clientLog(QStringLiteral("[system_events] heartbeat gap ") + formatGap(gap) + QStringLiteral(" > ") +
                  formatGap(threshold) + QStringLiteral(" — firing wake"));
        emitEvent(SystemEvent::wake);
    }
}

void SystemEventService::onNativeEvent(const QString &method, const QVariant &arguments)
{
    clientLog(QStringLiteral("[system_events] native event: ") + method);
    if (method == QLatin1String("wake")) {
        emitEvent(SystemEvent::wake);
        // The next tick then measures from here and does not report the sleep just announced a
        // second time.
        lastBeat_ = Clock::instance().now();
    } else if (method == QLatin1String("didBecomeActive")) {
        emitEvent(SystemEvent::foreground);
    } else if (method == QLatin1String("willSleep")) {
        emitEvent(SystemEvent::willSleep);
    } else if (method == QLatin1String("systemExtensionState")) {
        const QString text =
            arguments.canConvert<QString>() && arguments.typeId() != QMetaType::QVariantMap
                ? arguments.toString()
                : QString::fromUtf8(QJsonDocument::fromVariant(arguments).toJson(QJsonDocument::Compact));
        clientLog(QStringLiteral("[system_events] system extension state: ") + text);
    }
}

void SystemEventService::emitEvent(SystemEvent e)
{
    // With this as context, a call still queued when the service is destroyed is dropped.
    QMetaObject::invokeMethod(
        this, [this, e] { emit event(e); }, Qt::QueuedConnection);
}
