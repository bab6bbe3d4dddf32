/*
 * Ties the device's local traffic data to one account through a single preference. A caller reads
 * the recorded owner, asks claimableBy about it, and then either records the new account or clears
 * the data.
 */
#include "device_policy_scope.h"

#include "platform/preferences.h"
#include "storage_error.h"

namespace {

const QString ownerKey = QStringLiteral("policy_local_owner_v1");

} // namespace

std::optional<QString> DevicePolicyScope::readOwner(const Preferences &prefs)
{
    try {
        return prefs.getString(ownerKey);
    } catch (const PreferencesTypeError &) {
        return std::nullopt; // an owner of another kind was never written by us: treat as unrecorded
    }
}

void DevicePolicyScope::writeOwner(Preferences &prefs, const QString &accountId)
{
    if (!prefs.setString(ownerKey, accountId))
        throw StorageError(QStringLiteral("could not store the policy owner"));
}

bool DevicePolicyScope::claimableBy(const std::optional<QString> &storedOwner, const QString &accountId)
{
    // Data with no recorded owner could be anyone's, so it is refused. An empty owner passes for
    // every account, while data of "a1" is refused to "a2".
    if (!storedOwner) return false;
    return storedOwner->isEmpty() || *storedOwner == accountId;
}

void DevicePolicyScope::clearAll(Preferences &prefs)
{
    // The owner key goes last: if an earlier removal fails, the data left behind still names its
    // owner.
    static const char *const keys[] = {
        "policy_personal_rules_v1",
        "split_mirrored_domains_v1",
        "split_mode",
        "split_apps",
        "split_excluded_ips",
        "split_excluded_domains",
        "policy_local_owner_v1",
    };
    for (const char *key : keys) {
        if (!prefs.remove(QString::fromLatin1(key)))
            throw StorageError(QStringLiteral("could not remove ") + QString::fromLatin1(key));
    }
}
