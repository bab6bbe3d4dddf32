/*
 * Implements the in-memory secret store with its scripted faults, and what all stores share.
 * Reads, writes and removals there first await answer(), which plays a locked, silent or slow
 * service, and only then touch the values. ask() turns a read into an answer that never throws,
 * and a reader left without one can register to be called after the next operation that succeeds.
 */
#include "secure_store.h"

#include "timings.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <memory>

#if defined(Q_OS_WIN)
#include "windows/dpapi_secure_store.h"
#else
#include "linux/keychain_secure_store.h"
#endif

// The operation that finds the counter at 0 starts the silence, so its length runs from that call
// and not from when it was set. With 2, two calls answer and the third meets the silence; a
// negative counter plans none.
QCoro::Task<bool> MemorySecureStore::answer()
{
    using namespace std::chrono;
    if (locked) throw SecureStoreLocked("secret collection is locked");
    if (!silentUntil_ && !silentForEver_) {
        if (answersBeforeSilence < 0) co_return true;
        if (answersBeforeSilence > 0) {
            --answersBeforeSilence;
            co_return true;
        }
        // Back to -1, so that the store answers normally once this silence is over instead of
        // starting another.
        answersBeforeSilence = -1;
        if (silence < milliseconds(0))
            silentForEver_ = true;
        else
            silentUntil_ = steady_clock::now() + silence;
    }
    const auto limit = Timings::current().secretServiceTimeout;
    const auto now = steady_clock::now();
    // A wait that would outlast the limit takes the whole limit and then fails. With 8 s of
    // silence and a limit of 5 s, the first call fails after 5 s; a call made then has 3 s left to
    // wait and succeeds.
    if (silentForEver_ || *silentUntil_ - now > limit) {
        co_await QCoro::sleepFor(limit);
        co_return false;
    }
    if (*silentUntil_ > now) co_await QCoro::sleepFor(duration_cast<milliseconds>(*silentUntil_ - now));
    silentUntil_.reset();
    co_return true;
}

void MemorySecureStore::askToUnlock(std::function<void()> answered)
{
    ++unlockRequests;
    if (!unlockInPrompt) {
        if (answered) answered();
        return;
    }
    // The timer holds the shared cell and not the store, so a store destroyed meanwhile is left
    // alone while the callback still runs.
    QTimer::singleShot(0, [cell = self_.cell, answered = std::move(answered)] {
        if (*cell) (*cell)->locked = false;
        if (answered) answered();
    });
    *self_.cell = this;
}

void MemorySecureStore::answerAgain()
{
    answersBeforeSilence = -1;
    locked = false;
    removalsLandLate.reset();
    silentUntil_.reset();
    silentForEver_ = false;
    removalsLandOnAnswer = false;
    for (const QString &key : std::exchange(removalsOnAnswer_, {})) {
        values_.remove(key);
        --*pending_;
    }
}

void MemorySecureStore::removeLater(const QString &key, std::chrono::milliseconds delay)
{
    ++*pending_;
    *self_.cell = this;
    // The store outlives the run that asked (a test's restart), as a keyring outlives its client.
    QTimer::singleShot(std::max(delay, std::chrono::milliseconds(0)), [cell = self_.cell, key, pending = pending_] {
        --*pending;
        if (*cell) (*cell)->values_.remove(key);
    });
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    if (failReads)
        throw SecureStoreError("secure storage read failed");
    auto waiting = answer();
    const bool answered = co_await std::move(waiting);
    if (!answered) throw SecureStoreUnanswered("secure storage read failed (no answer in time)");
    SecureStore::answered();
    co_return value(key);
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value)
{
    // Checked before answer(), so a failure set here uses up none of the answers before a silence.
    if (failWrites)
        throw SecureStoreError("secure storage write failed");
    auto waiting = answer();
    const bool answered = co_await std::move(waiting);
    if (!answered) throw SecureStoreUnanswered("secure storage write failed (no answer in time)");
    ++writeCount;
    values_.insert(key, value);
    SecureStore::answered();
}

QCoro::Task<> MemorySecureStore::remove(QString key)
{
    if (failRemoves)
        throw SecureStoreError("secure storage delete failed");
    auto waiting = answer();
    const bool answered = co_await std::move(waiting);
    if (!answered) {
        // Still in the service: it lands when the service answers again.
        if (silentUntil_) {
            // What is left of the silence after the wait in answer(): 8 s less a limit of 5 s
            // lands the removal 3 s from now.
            removeLater(key, std::chrono::duration_cast<std::chrono::milliseconds>(
                                 *silentUntil_ - std::chrono::steady_clock::now()));
        } else if (removalsLandOnAnswer) {
            removalsOnAnswer_ << key;
            ++*pending_;
        }
        throw SecureStoreUnanswered("secure storage delete failed (no answer in time)");
    }
    if (removalsLandLate) {
        removeLater(key, *removalsLandLate);
        throw SecureStoreError("secure storage delete failed");
    }
    values_.remove(key);
    SecureStore::answered();
}

std::optional<QString> MemorySecureStore::value(const QString &key) const
{
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

// Rethrowing is how the type is told; a null pointer and any failure but a lock count as
// unanswered.
SecureAnswer::Kind SecureAnswer::of(std::exception_ptr failure)
{
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const SecureStoreLocked &) {
        return locked;
    } catch (...) {
    }
    return unanswered;
}

QCoro::Task<SecureAnswer> SecureStore::ask(QString key)
{
    SecureAnswer answer;
    std::exception_ptr failure;
    try {
        auto reading = read(key);
        const std::optional<QString> value = co_await std::move(reading);
        if (value) {
            answer.kind = SecureAnswer::found;
            answer.value = *value;
        } else {
            answer.kind = keepsAcrossRuns() ? SecureAnswer::absent : SecureAnswer::noStore;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) answer.kind = SecureAnswer::of(failure);
    co_return answer;
}

void SecureStore::whenAnswersAgain(QObject *context, QString reader, std::function<void()> again)
{
    waitingForAnswer_.removeIf(
        [&](const Waiting &w) { return !w.context || (w.context == context && w.reader == reader); });
    waitingForAnswer_.append({QPointer<QObject>(context), std::move(reader), std::move(again)});
}

// The list is emptied before the calls are queued, so an entry is used once; a reader that fails
// again must register again.
void SecureStore::answered()
{
    if (waitingForAnswer_.isEmpty()) return;
    // Queued: the reader reads again after the operation that answered has returned to its caller.
    for (Waiting &w : std::exchange(waitingForAnswer_, {})) {
        if (w.context) QMetaObject::invokeMethod(w.context.data(), std::move(w.again), Qt::QueuedConnection);
    }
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
    // Only the pointer is kept: the caller owns the store and must put nullptr back before
    // destroying it.
    overridden = store;
}
