/*
 * Thin adapter from the screen to the run, the history and the core; its coroutines wait for
 * nothing, so their work is done before the caller gets the task.
 */
#include "speed_test_service.h"

#include "platform/preferences.h"
#include "services/core/naveth_bridge.h"
#include "services/tunnel/speed_test_history.h"

QCoro::Task<QString> SpeedTestService::resolveSocksListen()
{
    co_return NavethBridge::getListenAddr(); // a fast call of the core, "" on any failure
}

SpeedTestRun *SpeedTestService::run(SpeedTestRunArgs args) const
{
    return SpeedTestRun::start(std::move(args));
}

QCoro::Task<QList<SpeedTestResult>> SpeedTestService::loadHistory() const
{
    co_return SpeedTestHistory(Preferences::instance()).load();
}

QCoro::Task<> SpeedTestService::clearHistory() const
{
    // An exception from clear() is kept in the task and rethrown to whoever awaits it.
    SpeedTestHistory(Preferences::instance()).clear();
    co_return;
}
