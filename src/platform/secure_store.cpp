#include "secure_store.h"

#include <memory>

#if defined(Q_OS_WIN)
#include "windows/dpapi_secure_store.h"
#else
#include "linux/keychain_secure_store.h"
#endif

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    if (failReads)
        throw SecureStoreError("secure storage read failed");
    co_return value(key);
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value)
{
    if (failWrites)
        throw SecureStoreError("secure storage write failed");
    ++writeCount;
    values_.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key)
{
    if (failRemoves)
        throw SecureStoreError("secure storage delete failed");
    values_.remove(key);
    co_return;
}

std::optional<QString> MemorySecureStore::value(const QString &key) const
{
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

namespace {
SecureStore *overridden = nullptr;
}

SecureStore &SecureStore::instance()
{
    if (overridden)
        return *overridden;
#if defined(Q_OS_WIN)
    static DpapiSecureStore store;
#else
    static KeychainSecureStore store;
#endif
    return store;
}

void SecureStore::setInstance(SecureStore *store)
{
    overridden = store;
}
