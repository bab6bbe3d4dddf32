#pragma once

#include <QString>
#include <QStringList>

// Stored keys of the account state.
namespace account_keys {

inline const QString serverUrl = QStringLiteral("naveth.account.server_url");
inline const QString accessToken = QStringLiteral("naveth.account.access_token");
inline const QString refreshToken = QStringLiteral("naveth.account.refresh_token");
inline const QString accessExpiresAt = QStringLiteral("naveth.account.access_expires_at");
inline const QString meCache = QStringLiteral("naveth.account.me_cache");
// The document carries the tunnel credentials, so it is kept in secure storage; an older copy may
// still sit in the preferences under the same key.
inline const QString configCache = QStringLiteral("naveth.account.config_cache");
inline const QString configEtag = QStringLiteral("naveth.account.config_etag");
inline const QString locationSelection = QStringLiteral("naveth.account.location_selection");
// Set before a sign-out removes anything, cleared once nothing of the account is left in either store:
// a start that finds it finishes that sign-out instead of using the stored session.
inline const QString signOutPending = QStringLiteral("naveth.account.sign_out_pending");
// Beside it, the sign-out's journal: the session it ends (a digest of its refresh token, never the
// token), so that a later sign-in's session is never taken for it, and whether the lock's PIN goes too.
inline const QString signOutSession = QStringLiteral("naveth.account.sign_out_session");
inline const QString signOutLock = QStringLiteral("naveth.account.sign_out_lock");
// The app lock's PIN as the lock keeps it in secure storage: a forgotten-PIN sign-out removes it.
inline const QStringList lockSecretKeys = {QStringLiteral("lock_pin_hash"), QStringLiteral("lock_pin_salt")};
// The cached document's removal did not land: what the store holds there is an earlier session's.
inline const QString configCacheStale = QStringLiteral("naveth.account.config_cache_stale");

// What the tunnel keeps of an account (its servers with their credentials), removed at sign-out.
inline const QStringList tunnelSecretKeys = {QStringLiteral("saved_configs")};
inline const QStringList tunnelPreferenceKeys = {QStringLiteral("saved_configs"), QStringLiteral("active_config_index"),
                                                 QStringLiteral("favorite_configs"),
                                                 QStringLiteral("managed_config_keys")};

} // namespace account_keys
