#pragma once

#include <QString>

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

} // namespace account_keys
