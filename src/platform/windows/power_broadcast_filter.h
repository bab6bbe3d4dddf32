#pragma once

#include "platform/system_event_host.h"

#include <QAbstractNativeEventFilter>

// WM_POWERBROADCAST as the application's top-level windows receive it: PBT_APMSUSPEND before a sleep,
// PBT_APMRESUMEAUTOMATIC (every resume) and PBT_APMRESUMESUSPEND (the user is back) after it.
class PowerBroadcastFilter final : public QAbstractNativeEventFilter, public PowerNoticeSource {
public:
    explicit PowerBroadcastFilter(SystemEventHost &host);
    ~PowerBroadcastFilter() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    SystemEventHost &host_;
};
