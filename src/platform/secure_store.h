#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The secret service did not answer within its limit, or answered for a locked collection: what it
// holds is unknown, so nothing may be taken as absent, nor a removal as done.
class SecureStoreUnanswered : public SecureStoreError {
public:
    using SecureStoreError::SecureStoreError;
};

// The collection is locked: it reads as empty and takes removals without doing them.
class SecureStoreLocked : public SecureStoreUnanswered {
public:
    using SecureStoreUnanswered::SecureStoreUnanswered;
};

// What the store answered for one key. Every reader decides from this, never from an exception's
// text: a locked or silent store is not an empty one, nor a refusal.
struct SecureAnswer {
    enum Kind {
        found,      // the store holds `value`
        absent,     // the store was read and holds nothing for the key
        locked,     // the collection is locked: what it holds is unknown until it is unlocked
        unanswered, // the service gave no answer in time, or failed: what it holds is unknown
        noStore,    // no service: secrets live in memory for this run, and this run stored none
    };
    Kind kind = unanswered;
    QString value;

    bool known() const { return kind == found || kind == absent || kind == noStore; }
    std::optional<QString> stored() const { return kind == found ? std::optional(value) : std::nullopt; }
    // The answer a failed operation gave (`failure` thrown by read, write or remove).
    static Kind of(std::exception_ptr failure);
};

// Secrets protected by the user's account: tokens, the tunnel credentials, the PIN hash. Every
// operation may fail with SecureStoreError; a key that is not stored reads as absent.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    // A read that never throws: the store's answer for `key`.
    QCoro::Task<SecureAnswer> ask(QString key);
    // False while secrets are kept in memory for this run only: what it reads says nothing of what
    // an earlier run stored.
    virtual bool keepsAcrossRuns() const { return true; }
    // Asks the service to unlock its collection (it may prompt the user); not waited for. `answered`
    // runs once the user has answered the prompt (or at once when there is none to answer), so that
    // a reader can read again without being asked twice.
    virtual void askToUnlock(std::function<void()> answered = {})
    {
        if (answered) answered();
    }

    // For a reader that could not read (locked, silent, failed): `again` runs once, queued to
    // `context`, the next time the store answers an operation, so that the reader reads again.
    // One waits per context and `reader`: asking again while waiting replaces the earlier.
    void whenAnswersAgain(QObject *context, QString reader, std::function<void()> again);

    // The process-wide store of this platform.
    static SecureStore &instance();
    // Tests only; nullptr brings back the platform's store.
    static void setInstance(SecureStore *store);

protected:
    // Every store calls it when the service answered an operation (read, write or removal).
    void answered();

private:
    struct Waiting {
        QPointer<QObject> context;
        QString reader;
        std::function<void()> again;
    };
    QList<Waiting> waitingForAnswer_;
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

    // The faults of a real secret service, as the platform's store reports them. After
    // `answersBeforeSilence` more answers the service goes silent for `silence` (for ever when
    // negative): an operation that would wait past the service limit fails as unanswered; a removal
    // asked meanwhile lands when the silence ends, a write never (the platform's store takes back a
    // write it reported failed).
    int answersBeforeSilence = -1;
    std::chrono::milliseconds silence{-1};
    // Every operation fails as locked; what is stored stays.
    bool locked = false;
    // A removal is reported failed and lands this much later.
    std::optional<std::chrono::milliseconds> removalsLandLate;
    // With a silence for ever: the service is slow, not gone, and the removals asked meanwhile land
    // when answerAgain() ends the silence.
    bool removalsLandOnAnswer = false;
    // Ends every fault: the service answers again (removals still on their way land as planned).
    void answerAgain();
    int unlockRequests = 0;
    // The user unlocks in the prompt the request shows: after the request has returned, as a
    // prompt's answer comes.
    bool unlockInPrompt = false;
    void askToUnlock(std::function<void()> answered = {}) override;
    // There is no secret service: what is held lives for this run only.
    bool runOnly = false;
    bool keepsAcrossRuns() const override { return !runOnly; }
    // Removals reported failed that have not landed yet.
    int pendingRemovals() const { return *pending_; }

private:
    // Waits as the service makes its caller wait; false when the caller got no answer in time.
    QCoro::Task<bool> answer();
    // Removes `key` after `delay`, whatever happens to this run's objects meanwhile.
    void removeLater(const QString &key, std::chrono::milliseconds delay);

    // Where a late removal finds its store; each copy has its own, emptied when the store goes.
    struct SelfCell {
        std::shared_ptr<MemorySecureStore *> cell = std::make_shared<MemorySecureStore *>(nullptr);
        SelfCell() = default;
        SelfCell(const SelfCell &) {}
        SelfCell &operator=(const SelfCell &) { return *this; }
        ~SelfCell() { *cell = nullptr; }
    };

    QHash<QString, QString> values_;
    SelfCell self_;
    std::optional<std::chrono::steady_clock::time_point> silentUntil_;
    bool silentForEver_ = false;
    QStringList removalsOnAnswer_;
    std::shared_ptr<int> pending_ = std::make_shared<int>(0);
};
