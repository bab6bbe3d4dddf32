#pragma once

#include "device_identity.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <optional>
#include <vector>

class DeviceInfo;
class SecureStore;

// Works out once per run which machine this is: the host's machine id, or else a random id generated
// once and kept in secure storage. Never fails; the identity's id may be empty.
class DeviceIdService : public QObject {
    Q_OBJECT
public:
    DeviceIdService(SecureStore &store, DeviceInfo &info);

    static DeviceIdService &instance();

    QCoro::Task<DeviceIdentity> get();

    static constexpr auto kStoredIdKey = "nvt_device_id_v1";
    // A random version-4 UUID in lowercase text form.
    static QString newUuidV4();

private:
    struct Join {
        DeviceIdService *service;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { service->waiters_.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    QCoro::Task<DeviceIdentity> load();
    QCoro::Task<QString> uuidFallback();

    SecureStore &store_;
    DeviceInfo &info_;
    std::optional<DeviceIdentity> cached_;
    bool loading_ = false;
    std::vector<std::coroutine_handle<>> waiters_; // callers that joined the load in flight
};
