#pragma once

#include <QString>

#include <optional>

class Preferences;

// Which account owns the device-local traffic data (personal bypass rules kept while signed out, the
// split-tunnel rules), and the removal of all of it in one step. All of it is kept in the preferences
// its caller hands in.
class DevicePolicyScope {
public:
    DevicePolicyScope() = delete;

    // The stored owner: an account id, "" for data made while nobody was signed in, absent when no
    // owner was ever recorded.
    static std::optional<QString> readOwner(const Preferences &prefs);
    // Throws StorageError when it cannot be written.
    static void writeOwner(Preferences &prefs, const QString &accountId);
    // Whether the account may take over the data of `storedOwner`.
    static bool claimableBy(const std::optional<QString> &storedOwner, const QString &accountId);
    // Removes the data and the owner, one key after another; the first removal that fails throws
    // StorageError and leaves the keys after it.
    static void clearAll(Preferences &prefs);
};
