#pragma once

#include "platform/secure_store.h"

// The desktop's Secret Service through QtKeychain. When no such service answers, secrets are kept in
// memory for this run only (with one warning): never in a plain file.
class KeychainSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    void fallBack(const QString &why);
    bool useService();

    bool inMemory_ = false;
    MemorySecureStore memory_;
};
