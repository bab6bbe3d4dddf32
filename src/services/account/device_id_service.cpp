/*
 * Builds the device identity once and caches it. The first get() runs the load, and callers
 * arriving meanwhile are parked as coroutine handles and resumed when it ends. The host's details
 * are read on a worker; an empty machine id leads to the id in secure storage, or to a new random
 * one.
 */
#include "device_id_service.h"

#include "device_info.h"

#include "platform/secure_store.h"
#include "platform/worker_pool.h"

#include <QRandomGenerator>

#include <cstring>

namespace {

struct Meta {
    QString osVersion, appVersion, deviceModel, machineId;
};

// Turns a failed read into an empty text, so one unavailable detail leaves the others intact.
template <typename F> QString absorb(F read)
{
    try {
        return read();
    } catch (...) {
        return {};
    }
}

} // namespace

DeviceIdService::DeviceIdService(SecureStore &store, DeviceInfo &info) : store_(store), info_(info) {}

DeviceIdService &DeviceIdService::instance()
{
    static DeviceIdService *service = new DeviceIdService(SecureStore::instance(), DeviceInfo::instance());
    return *service;
}

QCoro::Task<DeviceIdentity> DeviceIdService::get()
{
    // QCoro moves from an lvalue given to co_return: hand out copies of the cached identity.
    if (cached_) co_return DeviceIdentity(*cached_);
    if (loading_) {
        // Everyone who asks during the load gets its one result.
        co_await Join{this};
        co_return DeviceIdentity(*cached_);
    }
    // Set before the wait, so that a second get() during the load joins it instead of starting
    // another.
    loading_ = true;
    cached_ = co_await load();
    loading_ = false;
    // The list is emptied first, so no handle is resumed twice. Queued calls resume the waiters
    // from the event loop, not inside this loop.
    for (std::coroutine_handle<> waiter : std::exchange(waiters_, {}))
        QMetaObject::invokeMethod(
            this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    co_return DeviceIdentity(*cached_);
}

QString DeviceIdService::newUuidV4()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    quint8 bytes[16];
    std::memcpy(bytes, words, sizeof bytes);
    // Version and variant bits: the high half of byte 6 becomes 4 (0xAB gives 0x4B), and the top
    // two bits of byte 8 become 10 (0xFF gives 0xBF).
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), 16).toHex());
    // Inserting from the back keeps the earlier offsets valid: 32 digits become groups of
    // 8-4-4-4-12.
    for (int at : {20, 16, 12, 8})
        hex.insert(at, QLatin1Char('-'));
    return hex;
}

QCoro::Task<DeviceIdentity> DeviceIdService::load()
{
    DeviceInfo *info = &info_;
    const Meta meta = co_await runOnWorker([info] {
        Meta m;
        m.appVersion = absorb([info] { return info->appVersion(); }).trimmed();
        m.deviceModel = absorb([info] { return info->computerName(); }).trimmed();
        m.osVersion = absorb([info] { return info->productName(); }).trimmed();
        m.machineId = absorb([info] { return info->machineId(); });
        return m;
    });

    DeviceIdentity identity;
    try {
        if (!meta.machineId.isEmpty()) {
            identity.deviceId = meta.machineId;
            identity.hwIdKind = QStringLiteral("machine_guid");
        } else {
            identity.deviceId = co_await uuidFallback();
            identity.hwIdKind = QStringLiteral("cookie");
        }
    } catch (...) {
        // Drops a half-filled identity: id and kind go back to empty together, while the host
        // details are still added below.
        identity = DeviceIdentity{};
    }
    co_return identity.copyWith(meta.appVersion, meta.deviceModel, meta.osVersion);
}

QCoro::Task<QString> DeviceIdService::uuidFallback()
{
    std::optional<QString> stored;
    try {
        stored = co_await store_.read(QString::fromLatin1(kStoredIdKey));
    } catch (...) {
        // Storage may be only briefly unavailable: keep the stored id for later runs, and take it up
        // in this run too once the store answers, so that a later sign-in names this device as before.
        store_.whenAnswersAgain(this, QString::fromLatin1(kStoredIdKey), [this] {
            // With the cache dropped, the next get() loads again and can find the stored id.
            if (!loading_) cached_.reset();
        });
        co_return newUuidV4();
    }
    // An empty stored text counts as missing and is replaced.
    if (stored && !stored->isEmpty()) co_return *stored;
    const QString id = newUuidV4();
    // A failed write does not lose the id: this run still uses it.
    try {
        co_await store_.write(QString::fromLatin1(kStoredIdKey), id);
    } catch (...) {
    }
    co_return id;
}
