#pragma once

#include "platform/secure_store.h"

#include <QHash>

#include <chrono>
#include <functional>

#include <memory>

namespace QKeychain {
class Job;
}

// The desktop's Secret Service through QtKeychain. When there is no such service, secrets are kept in
// memory for this run only (with one warning): never in a plain file. A service that is there but has
// not answered yet in this run fails with SecureStoreUnanswered once the first-answer limit passes.
//
// A locked collection reads "not found" and takes removals without doing them: both answers count
// only once the service says the collection is open; a locked one fails with SecureStoreLocked. Only
// the Secret Service is asked so: where QtKeychain keeps the secrets in KWallet, its answers stand.
//
// All the waits of one operation end by one deadline, and a silence is waited out once: until the
// service has answered the call it left unanswered, later operations are told at once that it does
// not answer (a removal is sent once it does), so a run of them costs one limit, not one each.
//
// A job that overruns the time limit fails its own operation only; it still runs in the service, so
// the next operation on its key waits for it. What the store reported is what the keyring ends with:
// a write that overran and lands after all is undone, and a removal that finds its key still busy
// is sent once the earlier job ends, however late.
class KeychainSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    bool keepsAcrossRuns() const override { return !inMemory_; }
    void askToUnlock(std::function<void()> answered = {}) override;

    // One job's answer, kept for whoever waits for it.
    struct JobRun;
    using Deadline = std::chrono::steady_clock::time_point;

    // Tests only: told "read", "write" or "delete" right before a job goes to the service.
    static std::function<void(const char *operation)> jobStarting;

private:
    void fallBack(const QString &why);
    bool useService();
    // Starts `job` on `key` once the key's previous job has ended, and waits for it within the limit.
    // Null when the store has gone to memory meanwhile. `undo` makes the job that puts the key back
    // when `job` overruns (its caller is told it failed) and then succeeds. With `queueBehind` a job
    // whose key is still busy past the limit is sent once the earlier job ends, and the caller is told
    // it has not landed yet.
    QCoro::Task<std::shared_ptr<JobRun>> run(QString key, std::unique_ptr<QKeychain::Job> job, Deadline deadline,
                                             std::function<QKeychain::Job *()> undo = {}, bool queueBehind = false);
    QCoro::Task<std::optional<QString>> readWithin(QString key, Deadline deadline);
    // Throws unless the collection is open (only the Secret Service has one to ask).
    QCoro::Task<> requireOpen(const char *operation, bool unknownIsUnanswered, Deadline deadline);
    // Every wait of one operation ends by one deadline; while a call the service left unanswered
    // has not been answered, no later operation waits past the deadline of the one that found it.
    Deadline deadline() const;
    std::chrono::milliseconds limit() const;
    void silentUntilAnswered(const std::shared_ptr<JobRun> &call, Deadline deadline);
    bool silentPast(Deadline deadline) const;
    // After a job that did not succeed (`end` null: the store went to memory meanwhile): fails the
    // operation with `failure`, or, when there is no service, leaves the store in memory.
    void afterFailedJob(const JobRun *end, const char *failure);

    bool inMemory_ = false;
    MemorySecureStore memory_;
    // Some job has answered in this run (in time or not): an overrun is then a slow job, not a
    // service that answers nothing.
    std::shared_ptr<bool> answered_ = std::make_shared<bool>(false);
    std::shared_ptr<JobRun> silence_;
    // When the operation that found the silence began.
    Deadline silenceSince_{};
    // A job had the service's own answer in this run: a later "no such service" is a restart.
    bool served_ = false;
    // The newest job of each key while it may still run.
    QHash<QString, std::shared_ptr<JobRun>> last_;
};
