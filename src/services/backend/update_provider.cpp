#include "update_provider.h"

#include "update_service.h"

#include "account_provider.h"
#include "services/http/backend_error.h"
#include "services/http/user_agent.h"
#include "shared_flight.h"

#include "platform/app_lifecycle.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/timings.h"

#include <QMetaEnum>

UpdateProvider::UpdateProvider(Preferences &preferences, AppLifecycle *lifecycle, QObject *parent)
    : QObject(parent), preferences_(preferences),
      lifecycle_(lifecycle ? lifecycle : &AppLifecycle::instance())
{
    connect(lifecycle_, &AppLifecycle::stateChanged, this, &UpdateProvider::onLifecycle);
}

UpdateProvider::~UpdateProvider() = default;

QString UpdateProvider::toString(UpdateCheckState state)
{
    const QMetaEnum e = QMetaEnum::fromType<UpdateCheckState>();
    return QStringLiteral("UpdateCheckState.") + QLatin1String(e.valueToKey(int(state)));
}

void UpdateProvider::dispose()
{
    if (lifecycle_) disconnect(lifecycle_, &AppLifecycle::stateChanged, this, &UpdateProvider::onLifecycle);
}

std::optional<UpdateInfo> UpdateProvider::bannerInfo() const
{
    if (latest_ && snoozedVersion_ && latest_->version == *snoozedVersion_) return std::nullopt;
    return latest_;
}

QVariant UpdateProvider::latestValue() const
{
    return latest_ ? QVariant::fromValue(*latest_) : QVariant();
}

QVariant UpdateProvider::bannerValue() const
{
    const auto info = bannerInfo();
    return info ? QVariant::fromValue(*info) : QVariant();
}

void UpdateProvider::attachAccount(AccountProvider *account)
{
    const QString base = account && account->serverUrl() ? account->serverUrl()->trimmed() : QString();
    if (base.isEmpty()) return;
    if (service_ && service_->baseUrl() == base) return;
    service_ = std::make_shared<UpdateService>(base);
    maybeCheck();
}

void UpdateProvider::loadStored()
{
    if (prefsLoaded_) return;
    prefsLoaded_ = true;
    Preferences &prefs = preferences_;
    try {
        snoozedVersion_ = prefs.getString(QString::fromLatin1(kSnoozedVersionKey));
    } catch (const PreferencesTypeError &) {
        snoozedVersion_.reset();
    }
    try {
        const auto ms = prefs.getInt(QString::fromLatin1(kLastCheckKey));
        if (ms && *ms > 0) lastCheckMs_ = *ms;
    } catch (const PreferencesTypeError &) {
        lastCheckMs_.reset();
    }
}

QCoro::Task<> UpdateProvider::maybeCheck()
{
    loadStored();
    const qint64 now = Clock::instance().nowMsSinceEpoch();
    // A last check in the future (a clock set back) counts as now, so it blocks for 6 hours at most.
    if (lastCheckMs_ && *lastCheckMs_ > now) lastCheckMs_ = now;
    const qint64 interval = Timings::current().updateCheckMinInterval.count();
    if (lastCheckMs_ && now - *lastCheckMs_ < interval) co_return;
    try {
        co_await check(false);
    } catch (...) {
        // Tried again at the next new address or resume.
    }
}

QCoro::Task<> UpdateProvider::checkNow()
{
    loadStored();
    state_ = UpdateCheckState::checking;
    emit changed();
    const QPointer<UpdateProvider> self(this);
    bool failed = false;
    try {
        co_await check(true);
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    state_ = failed ? UpdateCheckState::error
                    : (latest_ ? UpdateCheckState::available : UpdateCheckState::upToDate);
    emit changed();
}

QCoro::Task<> UpdateProvider::check(bool joinRunning)
{
    if (running_) {
        if (!joinRunning) co_return;
        auto running = running_;
        co_await SharedFlight<bool>::wait(running);
        co_return;
    }
    if (!service_) throw StateError(QStringLiteral("server_url_missing"));
    const QString platform = UserAgent::platform();
    if (platform == QLatin1String("web") || platform == QLatin1String("unknown"))
        throw StateError(QStringLiteral("platform_unknown"));

    auto flight = std::make_shared<SharedFlight<bool>>();
    running_ = flight;
    const QPointer<UpdateProvider> self(this);
    auto service = service_;
    std::exception_ptr failure;
    try {
        const std::optional<UpdateInfo> found = co_await service->fetchLatest(platform);
        if (self) apply(found);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && running_ == flight) running_.reset();
    if (failure) {
        flight->reject(failure);
        std::rethrow_exception(failure);
    }
    flight->resolve(true);
}

void UpdateProvider::apply(const std::optional<UpdateInfo> &found)
{
    const qint64 now = Clock::instance().nowMsSinceEpoch();
    lastCheckMs_ = now;
    preferences_.setInt(QString::fromLatin1(kLastCheckKey), now);

    std::optional<UpdateInfo> candidate = found;
    const QString running = UserAgent::version();
    if (candidate &&
        (running == QLatin1String("0.0.0") || !UpdateService::isNewer(candidate->version, running)))
        candidate.reset();
    const auto versionOf = [](const std::optional<UpdateInfo> &info) {
        return info ? std::optional<QString>(info->version) : std::nullopt;
    };
    const bool differs = versionOf(candidate) != versionOf(latest_);
    latest_ = candidate;
    if (differs) emit changed();
}

QCoro::Task<> UpdateProvider::snooze()
{
    if (!latest_) co_return;
    snoozedVersion_ = latest_->version;
    emit changed();
    preferences_.setString(QString::fromLatin1(kSnoozedVersionKey), *snoozedVersion_);
}

void UpdateProvider::onLifecycle(AppLifecycleState state)
{
    if (state == AppLifecycleState::resumed) maybeCheck();
}
