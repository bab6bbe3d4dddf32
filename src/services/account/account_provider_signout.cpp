// The record of a sign-out under way, and the proof that it has finished.
#include "account_provider.h"

#include "account_keys.h"
#include "device_policy_scope.h"

#include "platform/preferences.h"
#include "platform/secure_store.h"

#include <QDebug>

bool AccountProvider::recordSignOutPending()
{
    if (preferences_.setBool(account_keys::signOutPending, true)) return true;
    qDebug().noquote() << "[account] could not record the sign-out";
    return false;
}

bool AccountProvider::signOutRecorded() const
{
    try {
        return preferences_.getBool(account_keys::signOutPending).value_or(false);
    } catch (const PreferencesTypeError &) {
        return true; // not ours to trust: the stored session is not either
    }
}

QCoro::Task<bool> AccountProvider::nothingOfTheAccountStored()
{
    QPointer<AccountProvider> self(this);
    SecureStore &secure = SecureStore::instance();
    QStringList secrets{account_keys::accessToken, account_keys::refreshToken, account_keys::accessExpiresAt,
                        account_keys::configCache};
    secrets += account_keys::tunnelSecretKeys;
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
    SessionFileStore file = sessionFile_;
    auto reading = file.read();
    const auto record = co_await std::move(reading);
    if (!self || record) co_return false;
    QStringList prefs{account_keys::accessToken, account_keys::refreshToken, account_keys::accessExpiresAt,
                      account_keys::meCache, account_keys::configCache, account_keys::configEtag,
                      account_keys::locationSelection};
    prefs += account_keys::tunnelPreferenceKeys;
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

QCoro::Task<bool> AccountProvider::settleSignOut()
{
    QPointer<AccountProvider> self(this);
    auto proving = nothingOfTheAccountStored();
    const bool proven = co_await std::move(proving);
    if (!self) co_return false;
    if (proven && signOutRecorded() && !preferences_.remove(account_keys::signOutPending))
        qDebug().noquote() << "[account] could not clear the sign-out record";
    if (signOutUnfinished_ != !proven) {
        signOutUnfinished_ = !proven;
        emit changed();
    }
    co_return proven;
}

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
    auto settling = settleSignOut();
    co_return co_await std::move(settling);
}
