#pragma once

#include "platform/system_event_host.h"

#include <QObject>

// logind's PrepareForSleep on the system bus: true before a sleep, false after the resume. The bus is
// the one DBUS_SYSTEM_BUS_ADDRESS names, else the usual system bus.
class LogindSleepNotices final : public QObject, public PowerNoticeSource {
    Q_OBJECT
public:
    explicit LogindSleepNotices(SystemEventHost &host);

private slots:
    void prepareForSleep(bool start);

private:
    SystemEventHost &host_;
};
