#pragma once

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The secret service is there but has not answered once in this run: what it holds is unknown, so
// nothing may be taken as absent.
class SecureStoreUnanswered : public SecureStoreError {
public:
    using SecureStoreError::SecureStoreError;
};

// Secrets protected by the user's account: tokens, the tunnel credentials, the PIN hash. Every
// operation may fail with SecureStoreError; a key that is not stored reads as absent.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    // False while secrets are kept in memory for this run only: what it reads says nothing of what
    // an earlier run stored.
    virtual bool keepsAcrossRuns() const { return true; }

    // The process-wide store of this platform.
    static SecureStore &instance();
    // Tests only; nullptr brings back the platform's store.
    static void setInstance(SecureStore *store);
};

// Secrets in memory only: the stand-in where the platform has no secret service, and the tests' store,
// where each kind of operation can be made to fail.
class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Synchronous access for the platform adaptors and for tests.
    std::optional<QString> value(const QString &key) const;
    void setValue(const QString &key, const QString &value) { values_.insert(key, value); }
    bool contains(const QString &key) const { return values_.contains(key); }
    void erase(const QString &key) { values_.remove(key); }

    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    int writeCount = 0;

private:
    QHash<QString, QString> values_;
};
