/*
 * Passes logind's sleep signal from the system bus on to the host. The constructor subscribes
 * first and then asks the bus whether logind is there; the answer only decides whether a debug
 * line is written. Later signals reach the private slot, whose flag picks the host call. Without a
 * bus the object still exists but stays silent.
 */
#include "platform/linux/logind_sleep_notices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kHeartbeatOnly = QStringLiteral("sleep and wake are noticed by the heartbeat only");

} // namespace

std::unique_ptr<PowerNoticeSource> makePowerNoticeSource(SystemEventHost &host)
{
    return std::make_unique<LogindSleepNotices>(host);
}

LogindSleepNotices::LogindSleepNotices(SystemEventHost &host) : host_(host)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qDebug().noquote() << QStringLiteral("[window_host] no system bus (%1): %2")
                                  .arg(bus.lastError().message(), kHeartbeatOnly);
        return;
    }
    // Follows logind by its name, so one that starts later is heard as well.
    bus.connect(kLogind, QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
    // Asked without blocking the UI thread; only to say why no notices will come.
    auto *watcher = new QDBusPendingCallWatcher(
        bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), kLogind), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *call) {
        const QDBusPendingReply<bool> reply = *call;
        if (reply.isError() || !reply.value())
            qDebug().noquote() << QStringLiteral("[window_host] no logind on the system bus: ") +
                                      kHeartbeatOnly;
        // Deferred because the watcher is still emitting the signal that runs this lambda.
        call->deleteLater();
    });
}

// Found at run time by the text in SLOT(), so a changed name or parameter still compiles there but
// no longer connects.
void LogindSleepNotices::prepareForSleep(bool start)
{
    if (start)
        host_.noticeSleep();
    else
        host_.noticeResume();
}
