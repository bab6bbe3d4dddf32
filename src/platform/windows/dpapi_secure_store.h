#pragma once

#include "platform/secure_store.h"

// DPAPI (CryptProtectData, bound to the current user) over one file per key in the app-data folder.
class DpapiSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
};
