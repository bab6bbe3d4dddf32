/*
 * Runs one PIN unlock at a time through the app's lock and signals busy and error changes.
 */
#include "app/interim_gate_actions.h"

#include "app/naveth_app.h"

#include <QPointer>

InterimGateActions::InterimGateActions(QObject *parent) : QObject(parent) {}

void InterimGateActions::unlock(const QString &pin)
{
    if (busy_) return;
    runUnlock(pin);
}

// By value: the coroutine frame keeps its own copy across the wait.
QCoro::Task<> InterimGateActions::runUnlock(QString pin)
{
    NavethApp *app = NavethApp::current();
    if (!app) co_return;
    QPointer<InterimGateActions> self(this);
    busy_ = true;
    error_.clear();
    emit changed();
    bool ok = false;
    try {
        ok = co_await app->lock()->tryUnlockWithPin(pin);
    } catch (...) {
    }
    // The view may have been destroyed during the wait.
    if (!self) co_return;
    busy_ = false;
    error_ = ok ? QString() : QStringLiteral("wrong_pin");
    emit changed();
}
