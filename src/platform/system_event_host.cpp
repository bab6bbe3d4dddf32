/*
 * Turns sleep, resume and activation notices into call() signals. Two flags drop repeats: sleep,
 * sleep, resume, resume emits one willSleep and one wake.
 */
#include "platform/system_event_host.h"

#include <QGuiApplication>

SystemEventHost::SystemEventHost(QObject *parent) : QObject(parent)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) emit call(QStringLiteral("didBecomeActive"));
        });
    }
    power_ = makePowerNoticeSource(*this);
}

SystemEventHost::~SystemEventHost() = default;

SystemEventHost &SystemEventHost::instance()
{
    static auto *host = new SystemEventHost; // lives for the process
    return *host;
}

void SystemEventHost::noticeSleep()
{
    // Cleared even for a repeated sleep notice, so that the next resume is sent.
    resumeSent_ = false;
    if (sleeping_) return;
    sleeping_ = true;
    emit call(QStringLiteral("willSleep"));
}

void SystemEventHost::noticeResume()
{
    sleeping_ = false;
    // A first resume is sent even when no sleep was noticed before it.
    if (resumeSent_) return;
    resumeSent_ = true;
    emit call(QStringLiteral("wake"));
}
