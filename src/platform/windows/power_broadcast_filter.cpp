#include "platform/windows/power_broadcast_filter.h"

#ifdef Q_OS_WIN
#include <QCoreApplication>

#include <windows.h>

std::unique_ptr<PowerNoticeSource> makePowerNoticeSource(SystemEventHost &host)
{
    return std::make_unique<PowerBroadcastFilter>(host);
}

PowerBroadcastFilter::PowerBroadcastFilter(SystemEventHost &host) : host_(host)
{
    if (auto *app = QCoreApplication::instance()) app->installNativeEventFilter(this);
}

PowerBroadcastFilter::~PowerBroadcastFilter()
{
    if (auto *app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool PowerBroadcastFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // Sent straight to the window procedure, so it comes as a generic message only.
    if (eventType != "windows_generic_MSG" || !message) return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_POWERBROADCAST) return false;
    switch (msg->wParam) {
    case PBT_APMSUSPEND:
        host_.noticeSleep();
        break;
    case PBT_APMRESUMEAUTOMATIC:
    case PBT_APMRESUMESUSPEND:
        host_.noticeResume();
        break;
    default:
        break;
    }
    // Not consumed: the window procedure gives the default answer.
    return false;
}
#endif
