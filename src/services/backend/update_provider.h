#pragma once

#include "update_info.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AccountProvider;
class AppLifecycle;
class Preferences;
class UpdateService;
template <typename T> class SharedFlight;
enum class AppLifecycleState;

// Whether a newer build exists: checked automatically at most once every 6 hours (when a new server
// address arrives and on every resume), at once from the settings screen; one version's notice can be
// put off.
class UpdateProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(UpdateCheckState state READ state NOTIFY changed)
    Q_PROPERTY(QVariant latest READ latestValue NOTIFY changed)
    Q_PROPERTY(QVariant bannerInfo READ bannerValue NOTIFY changed)

public:
    enum class UpdateCheckState { idle, checking, upToDate, available, error };
    Q_ENUM(UpdateCheckState)

    // "UpdateCheckState.available"
    static QString toString(UpdateCheckState state);

    // The last check and the snoozed version are kept in `preferences`. `lifecycle`: where resume
    // notifications come from; the application's when null.
    explicit UpdateProvider(Preferences &preferences, AppLifecycle *lifecycle = nullptr,
                            QObject *parent = nullptr);
    ~UpdateProvider() override;

    UpdateCheckState state() const { return state_; }
    const std::optional<UpdateInfo> &latest() const { return latest_; }
    // `latest`, unless the user put off its version.
    std::optional<UpdateInfo> bannerInfo() const;
    QVariant latestValue() const;
    QVariant bannerValue() const;

    // Called at creation and at every notification of the account provider; only the server address
    // is used.
    void attachAccount(AccountProvider *account);
    // The automatic check: only when 6 hours have passed since the last one; never fails.
    QCoro::Task<> maybeCheck();
    // The settings screen's check: at once, waiting for one already running; ends with `state` set.
    QCoro::Task<> checkNow();
    Q_INVOKABLE void startCheckNow() { checkNow(); }
    // Puts off the notice of `latest`'s version.
    QCoro::Task<> snooze();
    Q_INVOKABLE void startSnooze() { snooze(); }
    void dispose();

    static constexpr auto kSnoozedVersionKey = "update_snoozed_version";
    static constexpr auto kLastCheckKey = "update_last_check_ms";

signals:
    void changed();

private:
    void loadStored();
    // Throws when the check cannot run or fails. `joinRunning`: wait for a check under way instead of
    // returning at once.
    QCoro::Task<> check(bool joinRunning);
    void apply(const std::optional<UpdateInfo> &found);
    void onLifecycle(AppLifecycleState state);

    Preferences &preferences_;
    QPointer<AppLifecycle> lifecycle_;
    std::shared_ptr<UpdateService> service_;
    std::optional<UpdateInfo> latest_;
    std::optional<QString> snoozedVersion_;
    UpdateCheckState state_ = UpdateCheckState::idle;
    std::optional<qint64> lastCheckMs_;
    bool prefsLoaded_ = false;
    std::shared_ptr<SharedFlight<bool>> running_;
};
