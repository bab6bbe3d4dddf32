// The record of a sign-out under way, and the proof that it has finished.
#include "account_provider.h"

#include "account_keys.h"
#include "device_policy_scope.h"

#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/timings.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QTimer>

namespace {

// Names a session without keeping anything that would let it be used.
QString sessionDigest(const QString &refreshToken)
{
    // A SHA-256 in hex has 64 characters; the first 32 are kept, which is 128 bits. The same token
    // gives the same digest in every run, so a record can be matched to a stored session by
    // comparing text.
    return QString::fromLatin1(
        QCryptographicHash::hash(refreshToken.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

} // namespace

// True means that the record is in the preferences. On false it stands in three other ways:
// journalUnwritten_ keeps signOutRecorded() true for this run, a copy goes to the secure store,
// and a timer tries the preferences again.
bool AccountProvider::recordSignOutPending(bool withLock)
{
    SignOutJournal journal;
    // Without a session the name stays empty, and an empty name is later taken to mean whatever
    // session is stored.
    if (session_) journal.session = sessionDigest(session_->refreshToken);
    // A lock part an earlier, unfinished sign-out recorded stays.
    journal.lock = withLock || signOutTakesLock();
    // Replaces an earlier unwritten journal, so the lock part above has to be worked out first.
    // writeSignOutJournal() takes no argument and writes what is held here.
    journalUnwritten_ = journal;
    if (writeSignOutJournal()) return true;
    qDebug().noquote() << "[account] could not record the sign-out; written again while the run lasts";
    // And beside the secrets, where the next start looks when the preferences hold no record.
    journalBesideSecrets_ = true;
    // The lock part stands before the colon, the digest after it: "lock:ab12" or "-:ab12". A hex
    // digest holds no colon, so adoptJournalBesideSecrets() can split the text there.
    const QString copy = (journal.lock ? QStringLiteral("lock:") : QStringLiteral("-:")) + journal.session;
    detach([copy]() -> QCoro::Task<> {
        auto writing = SecureStore::instance().write(account_keys::signOutPending, copy);
        co_await std::move(writing);
    });
    // One timer serves all sign-outs of this object; a second failure only starts it again,
    // without a second connection.
    if (!journalRetry_) {
        journalRetry_ = new QTimer(this);
        connect(journalRetry_, &QTimer::timeout, this, [this] {
            // Also stops when the journal is gone, because it was written or cleared elsewhere
            // since the last tick.
            if (!journalUnwritten_ || writeSignOutJournal()) journalRetry_->stop();
        });
    }
    journalRetry_->start(Timings::current().preferencesReadAgain);
    return false;
}

bool AccountProvider::writeSignOutJournal()
{
    // With nothing held back there is nothing to write, which counts as success.
    if (!journalUnwritten_) return true;
    const SignOutJournal &journal = *journalUnwritten_;
    // The lock part and the session first: a record without them would be read as older and whole.
    bool written = !journal.lock || preferences_.setBool(account_keys::signOutLock, true);
    // A journal without a name must also take away a name left by an earlier record; otherwise the
    // new sign-out would seem to be of that earlier session.
    if (written && !journal.session.isEmpty())
        written = preferences_.setString(account_keys::signOutSession, journal.session);
    else if (written)
        written = !preferences_.contains(account_keys::signOutSession) || preferences_.remove(account_keys::signOutSession);
    // The pending flag is what signOutRecorded() reads from the preferences, so it is set only
    // once the parts that qualify it are in place.
    written = written && preferences_.setBool(account_keys::signOutPending, true);
    // The journal reference above points into this optional and must not be used after the reset.
    if (written) journalUnwritten_.reset();
    return written;
}

// Ends the record in memory and in the preferences, and the retry with it, so that a late tick
// cannot write it back. The copy beside the secrets is left to settleSignOut().
void AccountProvider::clearSignOutJournal()
{
    journalUnwritten_.reset();
    if (journalRetry_) journalRetry_->stop();
    // The pending flag goes first: if the run stops after it, the parts that remain do not make
    // signOutRecorded() true. A failed removal is logged and the other keys are still tried.
    for (const QString &key : {account_keys::signOutPending, account_keys::signOutSession, account_keys::signOutLock}) {
        if (preferences_.contains(key) && !preferences_.remove(key))
            qDebug().noquote() << "[account] could not clear the sign-out record";
    }
}

bool AccountProvider::signOutRecorded() const
{
    // The held journal counts first, since the preferences may have refused it.
    if (journalUnwritten_) return true;
    try {
        return preferences_.getBool(account_keys::signOutPending).value_or(false);
    } catch (const PreferencesTypeError &) {
        return true; // not ours to trust: the stored session is not either
    }
}

bool AccountProvider::signOutTakesLock() const
{
    // A held journal without a lock part does not settle the question: an earlier record in the
    // preferences may still ask for it.
    if (journalUnwritten_ && journalUnwritten_->lock) return true;
    try {
        return preferences_.getBool(account_keys::signOutLock).value_or(false);
    } catch (const PreferencesTypeError &) {
        // An unreadable flag counts as yes, so the lock secrets are removed and their absence is
        // proven too.
        return true;
    }
}

namespace {

std::optional<QString> namedSession(const Preferences &preferences)
{
    // A value of the wrong type reads like a missing name, so the sign-out then applies to any
    // stored session.
    try {
        return preferences.getString(account_keys::signOutSession);
    } catch (const PreferencesTypeError &) {
        return std::nullopt;
    }
}

bool namesAnother(const std::optional<QString> &named, const QString &refreshToken)
{
    // A record without a name (an older one) belongs to whatever session is stored.
    return named && !named->isEmpty() && *named != sessionDigest(refreshToken);
}

} // namespace

bool AccountProvider::signOutNamesAnother(const QString &refreshToken) const
{
    // A held journal decides alone, even with an empty name; the name in the preferences is then
    // not looked at.
    return namesAnother(journalUnwritten_ ? std::optional(journalUnwritten_->session) : namedSession(preferences_),
                        refreshToken);
}

// Tells whether the recorded sign-out covers the session now in the store. Only a token that was
// found and has another digest spares it; a store that is locked or does not answer gives true, so
// the sign-out goes on.
QCoro::Task<bool> AccountProvider::signOutEndsStoredSession(const Preferences &preferences, SecureStore &store)
{
    const std::optional<QString> named = namedSession(preferences);
    if (!named || named->isEmpty()) co_return true;
    auto asking = store.ask(account_keys::refreshToken);
    const SecureAnswer stored = co_await std::move(asking);
    co_return !(stored.kind == SecureAnswer::found && namesAnother(named, stored.value));
}

QCoro::Task<> AccountProvider::adoptJournalBesideSecrets()
{
    // A record in the preferences or in memory wins, and the copy is not even read.
    if (signOutRecorded()) co_return;
    QPointer<AccountProvider> self(this);
    auto asking = SecureStore::instance().ask(account_keys::signOutPending);
    const SecureAnswer copy = co_await std::move(asking);
    // Asked again after the wait: a sign-out recorded meanwhile is newer than the copy and must
    // not be overwritten by it.
    if (!self || copy.kind != SecureAnswer::found || signOutRecorded()) co_return;
    qDebug().noquote() << "[account] found the record of an unfinished sign-out beside the secrets";
    // Tells settleSignOut() that there is a copy to remove once the sign-out is proven.
    journalBesideSecrets_ = true;
    // "lock:ab12" gives the name "ab12" with the lock part; "-:" gives an empty name without it.
    journalUnwritten_ = SignOutJournal{copy.value.section(QLatin1Char(':'), 1), copy.value.startsWith(QLatin1String("lock:"))};
    if (!writeSignOutJournal()) qDebug().noquote() << "[account] could not record the sign-out";
}

// True when no lock part is due or its removal ended without an exception. load() clears the
// record on that answer when the stored session is a newer one, while finishPendingSignOut()
// leaves the judgement to the read-back.
QCoro::Task<bool> AccountProvider::finishLockPart()
{
    if (!signOutTakesLock()) co_return true;
    QPointer<AccountProvider> self(this);
    try {
        // A reset handler, when set, takes the place of the key removals below.
        if (signedOutLockReset_) {
            auto reset = signedOutLockReset_();
            co_await std::move(reset);
        } else {
            for (const QString &key : account_keys::lockSecretKeys) {
                auto removal = SecureStore::instance().remove(key);
                co_await std::move(removal);
            }
        }
    } catch (const std::exception &e) {
        if (self) qDebug().noquote() << "[account] could not remove the forgotten PIN:" << e.what();
        co_return false;
    }
    co_return true;
}

// Looks through the secure store, the session file and the preferences, and gives true only if all
// of them are empty of the account. A read that fails proves nothing and counts as false, so the
// record stays for another try.
QCoro::Task<bool> AccountProvider::nothingOfTheAccountStored()
{
    QPointer<AccountProvider> self(this);
    SecureStore &secure = SecureStore::instance();
    QStringList secrets{account_keys::accessToken, account_keys::refreshToken, account_keys::accessExpiresAt,
                        account_keys::configCache};
    secrets += account_keys::tunnelSecretKeys;
    // Without a lock part the PIN was not meant to go, and finding it must not keep the sign-out
    // open.
    if (signOutTakesLock()) secrets += account_keys::lockSecretKeys;
    // Each key read back: a store that reports a removal done may not have done it.
    for (const QString &key : secrets) {
        try {
            auto reading = secure.read(key);
            const std::optional<QString> left = co_await std::move(reading);
            if (!self) co_return false;
            if (left) {
                qDebug().noquote() << "[account] still stored after the sign-out:" << key;
                co_return false;
            }
        } catch (const std::exception &e) {
            qDebug().noquote() << "[account] could not read back" << key << "after the sign-out:" << e.what();
            co_return false;
        }
    }
    // The coroutine holds its own copy, so the read does not use a member of a provider destroyed
    // during the wait.
    SessionFileStore file = sessionFile_;
    auto reading = file.read();
    const auto record = co_await std::move(reading);
    if (!self || record) co_return false;
    QStringList prefs{account_keys::accessToken, account_keys::refreshToken, account_keys::accessExpiresAt,
                      account_keys::meCache, account_keys::configCache, account_keys::configEtag,
                      account_keys::locationSelection};
    prefs += account_keys::tunnelPreferenceKeys;
    // Nothing from here on suspends, so the check of self above still holds for these members.
    for (const QString &key : prefs) {
        if (preferences_.contains(key)) {
            qDebug().noquote() << "[account] still stored after the sign-out:" << key;
            co_return false;
        }
    }
    // Device-local data of nobody may stay; an account's may not.
    if (!DevicePolicyScope::readOwner(preferences_).value_or(QString()).isEmpty()) co_return false;
    co_return true;
}

// Turns the proof into state: the record is cleared only when it succeeds, and changed() is
// emitted only when signOutUnfinished_ really flips.
QCoro::Task<bool> AccountProvider::settleSignOut()
{
    QPointer<AccountProvider> self(this);
    auto proving = nothingOfTheAccountStored();
    const bool proven = co_await std::move(proving);
    if (!self) co_return false;
    if (proven) clearSignOutJournal();
    // The copy goes after the main record. If the run stops in between, a later start can still
    // adopt the copy and go through the sign-out again.
    if (proven && journalBesideSecrets_) {
        try {
            auto removal = SecureStore::instance().remove(account_keys::signOutPending);
            co_await std::move(removal);
            // Cleared only after the removal succeeded, so a later call tries again. A failure
            // here does not change the answer, as the account's data is already proven gone.
            if (self) journalBesideSecrets_ = false;
        } catch (const std::exception &e) {
            qDebug().noquote() << "[account] could not remove the sign-out's copy beside the secrets:" << e.what();
        }
        if (!self) co_return false;
    }
    // With unfinished true and proven true this compares true with false: the flag drops and
    // listeners are told. A second proven call finds false and false and stays quiet.
    if (signOutUnfinished_ != !proven) {
        signOutUnfinished_ = !proven;
        emit changed();
    }
    co_return proven;
}

// Runs servers, session, lock part and proof in that order. A step that fails is logged and the
// next one still runs, because only the proof at the end decides the result.
QCoro::Task<bool> AccountProvider::finishPendingSignOut()
{
    QPointer<AccountProvider> self(this);
    qDebug().noquote() << "[account] finishing a sign-out that did not finish";
    // The servers first: the tunnel may have read them at start, and must not probe or use them.
    if (signedOutCleanup_) {
        try {
            auto cleanup = signedOutCleanup_();
            co_await std::move(cleanup);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[account] could not drop the signed-out account's servers:" << e.what();
        }
    }
    if (!self) co_return false;
    try {
        auto clearing = clearSessionLocal();
        co_await std::move(clearing);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[account] local sign-out incomplete:" << e.what();
    }
    if (!self) co_return false;
    // Its answer is not used: settleSignOut() reads the lock keys back itself. The record must
    // still stand here, since both learn from it whether the lock part is due.
    auto lockPart = finishLockPart();
    co_await std::move(lockPart);
    if (!self) co_return false;
    auto settling = settleSignOut();
    co_return co_await std::move(settling);
}
