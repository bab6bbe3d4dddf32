/*
 * Creates and finds the accounts, sessions and devices held in memory, and derives the client
 * configuration from an account and the node list. Lookups scan their container and return a
 * pointer into it, or null when nothing matches. Account pointers survive later calls to
 * createAccount, but a session pointer may dangle once the session list grows or shrinks. A
 * session begins in issueSession, is found by its access token until that lapses, is renewed by
 * rotate and ends in revokeByRefreshToken. What configFor returns is versioned through configEtag,
 * so changes to an account's configuration have to go through touchConfig.
 */
#include "dev_state.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

using nlohmann::ordered_json;

DevState::DevState()
{
    branding = {{"brand",
                 {{"app_name", "Naveth"},
                  {"primary_color", "#00E676"},
                  {"accent_color", nullptr},
                  {"logo_url", nullptr},
                  {"support_email", "support@naveth.test"},
                  {"terms_url", "https://naveth.test/terms"},
                  {"privacy_url", "https://naveth.test/privacy"},
                  {"no_logs_url", "https://naveth.test/no-logs"},
                  {"refund_url", "https://naveth.test/refunds"}}},
                {"tenant", {{"reseller_code", nullptr}}}};
    // The double braces matter: a list of key and value pairs becomes a JSON object, while a lone
    // pair in single braces would become an array of two elements.
    updates = {{"windows",
                {{"version", "0.1.31"},
                 {"url", "https://naveth.test/download/windows"},
                 {"platform", "windows"},
                 {"display_name", "Naveth 0.1.31"}}}};
}

QDateTime DevState::now()
{
    return QDateTime::currentDateTimeUtc();
}

// Whole seconds in UTC, so the text ends in "Z" and drops the milliseconds.
QString DevState::iso(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODate);
}

// The length counts random bytes, not characters: 24 bytes give 32 characters after the prefix,
// and 16 give 22 because the padding is dropped. The URL alphabet keeps tokens usable in paths and
// queries without escaping.
QString DevState::randomToken(const char *prefix, int bytes)
{
    // Left uninitialised because the loop below overwrites each byte.
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QLatin1String(prefix) +
           QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString DevState::generatePassphrase()
{
    static const char *words[] = {"amber",  "canyon", "delta",   "ember",   "forest",  "glacier",
                                  "harbor", "island", "juniper", "kestrel", "lantern", "meadow",
                                  "nectar", "orchid", "pepper",  "quartz",  "river",   "saffron",
                                  "timber", "umber",  "velvet",  "willow",  "yonder",  "zephyr"};
    QStringList picked;
    // Words are drawn independently, so one may occur twice. With 24 words and six draws there are
    // 24^6, about 191 million, phrases.
    for (int i = 0; i < 6; ++i)
        picked.append(QLatin1String(words[QRandomGenerator::system()->bounded(int(std::size(words)))]));
    return picked.join(QLatin1Char('-'));
}

DevAccount *DevState::accountById(const QString &id)
{
    for (DevAccount &a : accounts) {
        if (a.id == id) return &a;
    }
    return nullptr;
}

DevAccount *DevState::accountByEmail(const QString &email)
{
    // Accounts without an e-mail address store an empty string, so an empty search would otherwise
    // return the first of them.
    if (email.isEmpty()) return nullptr;
    for (DevAccount &a : accounts) {
        if (a.email.compare(email, Qt::CaseInsensitive) == 0) return &a;
    }
    return nullptr;
}

DevAccount *DevState::accountByNumber(const QString &number)
{
    // Dashes and spaces are ignored, as is case: "qx4d 7mta" finds QX4D-7MTA. The emptiness check
    // comes after the stripping so that input such as "-" matches nothing.
    QString digits = number;
    digits.remove(QLatin1Char('-')).remove(QLatin1Char(' '));
    if (digits.isEmpty()) return nullptr;
    for (DevAccount &a : accounts) {
        // Strips a copy, because remove() changes the string it is called on.
        if (QString(a.accountNumber).remove(QLatin1Char('-')).compare(digits, Qt::CaseInsensitive) == 0)
            return &a;
    }
    return nullptr;
}

DevAccount *DevState::accountByReferralCode(const QString &code)
{
    if (code.isEmpty()) return nullptr;
    for (DevAccount &a : accounts) {
        if (a.referralCode.compare(code, Qt::CaseInsensitive) == 0) return &a;
    }
    return nullptr;
}

// The id, referral code and tunnel user id come from the current count, so the first account gets
// acc_0001, REF0001 and tu_1. Their uniqueness relies on accounts not being taken out of the list.
DevAccount &DevState::createAccount()
{
    DevAccount a;
    a.id = QStringLiteral("acc_%1").arg(accounts.size() + 1, 4, 10, QLatin1Char('0'));
    // Base32 (A-Z, 2-7) in the XXXX-XXXX shape, the only characters the client lets one type.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    // Draws again until no existing account has the number. The new account is not in the list
    // yet, so it cannot match itself.
    do {
        a.accountNumber.clear();
        for (int i = 0; i < 8; ++i) {
            if (i == 4) a.accountNumber += QLatin1Char('-');
            // The bound is 32 and not the array's size, which also counts the terminating zero.
            a.accountNumber += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(32)]);
        }
    } while (accountByNumber(a.accountNumber));
    a.createdAt = now();
    a.referralCode = QStringLiteral("REF%1").arg(accounts.size() + 1, 4, 10, QLatin1Char('0'));
    a.tunnelUserId = QStringLiteral("tu_%1").arg(accounts.size() + 1);
    a.tunnelPsk = randomToken("psk_", 16);
    a.configIssuedAt = now();
    // Must be an object, even with nothing set, because configFor reads it with value(), which
    // throws on other JSON types.
    a.policy = {{"override_profile", ""}, {"disabled", false}, {"overlay", ordered_json::array()}};
    accounts.push_back(std::move(a));
    return accounts.back();
}

DevSession *DevState::sessionByAccessToken(const QString &token)
{
    for (DevSession &s : sessions) {
        // The first match decides. An expired access token gives null, but the session stays in
        // the list, so its refresh token can still renew it.
        if (!token.isEmpty() && s.accessToken == token) return s.accessExpiresAt > now() ? &s : nullptr;
    }
    return nullptr;
}

// Neither checks credentials nor registers the device; that is left to the caller. Use the
// returned reference before the session list changes again.
DevSession &DevState::issueSession(DevAccount &account, const QString &deviceLabel, const QString &deviceId,
                                   const QString &ip, const QString &userAgent)
{
    DevSession s;
    s.id = randomToken("ses_", 9);
    s.accountId = account.id;
    s.accessToken = randomToken("at_");
    s.refreshToken = randomToken("rt_");
    s.deviceLabel = deviceLabel;
    s.deviceId = deviceId;
    s.ipAddress = ip;
    s.userAgent = userAgent;
    s.createdAt = now();
    s.lastUsedAt = s.createdAt;
    // By default the access token lasts 900 seconds, or 15 minutes, and the session as a whole 30
    // days.
    s.accessExpiresAt = s.createdAt.addSecs(accessTokenLifetimeSeconds);
    s.expiresAt = s.createdAt.addDays(refreshTokenLifetimeDays);
    sessions.append(s);
    return sessions.last();
}

// Replaces both tokens in place and keeps the session's id. expiresAt is not moved, so refreshing
// does not stretch a session beyond its 30 days from sign-in. An unknown, empty or expired token
// gives null and changes nothing.
DevSession *DevState::rotate(const QString &refreshToken)
{
    for (DevSession &s : sessions) {
        if (!refreshToken.isEmpty() && s.refreshToken == refreshToken && s.expiresAt > now()) {
            s.accessToken = randomToken("at_");
            s.refreshToken = randomToken("rt_");
            s.lastUsedAt = now();
            s.accessExpiresAt = s.lastUsedAt.addSecs(accessTokenLifetimeSeconds);
            return &s;
        }
    }
    return nullptr;
}

void DevState::revokeByRefreshToken(const QString &refreshToken)
{
    // Removes the whole session, so its access token stops working at the same moment. A token
    // that matches no session changes nothing.
    sessions.removeIf([&](const DevSession &s) { return s.refreshToken == refreshToken; });
}

bool DevState::registerDevice(DevAccount &account, const QString &hardwareId, const QString &name)
{
    for (DevDevice &d : account.devices) {
        // Known devices are handled before the limit is checked, so a full account can still sign
        // in from one of its own. An empty hardware id matches no entry, so each such sign-in
        // takes a new slot.
        if (!hardwareId.isEmpty() && d.hardwareId == hardwareId) {
            d.lastSeen = now();
            return true;
        }
    }
    if (account.devices.size() >= account.maxDevices) return false;
    DevDevice d;
    d.id = randomToken("dev_", 6);
    d.hardwareId = hardwareId;
    d.name = name;
    d.createdAt = now();
    d.lastSeen = d.createdAt;
    account.devices.append(d);
    return true;
}

// The given filters must all match: the server id exactly, country and city without regard to
// case. For example, country "DE" keeps both Frankfurt nodes of the demo data.
ordered_json DevState::configFor(const DevAccount &account, const QHash<QString, QString> &location) const
{
    // Points into the node list, which this const method cannot change, so no node is copied.
    QList<const DevNode *> chosen;
    for (const DevNode &n : nodes) {
        if (location.contains(QStringLiteral("server_id")) &&
            n.id != location.value(QStringLiteral("server_id")))
            continue;
        if (location.contains(QStringLiteral("country")) &&
            n.country.compare(location.value(QStringLiteral("country")), Qt::CaseInsensitive) != 0)
            continue;
        if (location.contains(QStringLiteral("city")) &&
            n.city.compare(location.value(QStringLiteral("city")), Qt::CaseInsensitive) != 0)
            continue;
        chosen.append(&n);
    }
    if (chosen.isEmpty()) // an unknown choice falls back to every node
        for (const DevNode &n : nodes)
            chosen.append(&n);

    ordered_json jsonNodes = ordered_json::array();
    ordered_json strategies = ordered_json::array();
    // Nodes and strategies are filled in the same pass, so each node_id refers to a node in the
    // same answer.
    for (const DevNode *n : chosen) {
        jsonNodes.push_back({{"id", n->id.toStdString()},
                             {"host", n->host.toStdString()},
                             {"hostname", n->hostname.toStdString()},
                             {"country", n->country.toStdString()},
                             {"city", n->city.toStdString()},
                             {"region", n->region.toStdString()}});
        strategies.push_back({{"node_id", n->id.toStdString()},
                              {"kind", "tls_fragment"},
                              {"fragment_size", 64},
                              {"priority", 1}});
    }
    const ordered_json &policy = account.policy;
    // Both times derive from the stored issue time and not from now, so repeated requests for one
    // location give the same document until touchConfig moves it.
    return {{"account_id", account.id.toStdString()},
            {"issued_at", iso(account.configIssuedAt).toStdString()},
            {"expires_at", iso(account.configIssuedAt.addDays(7)).toStdString()},
            {"tunnel",
             {{"user_id", account.tunnelUserId.toStdString()}, {"psk", account.tunnelPsk.toStdString()}}},
            {"nodes", jsonNodes},
            {"strategies", strategies},
            {"policy_disabled", policy.value("disabled", false)},
            {"policy_overlay", policy.value("overlay", ordered_json::array())}};
}

QString DevState::configEtag(const DevAccount &account, const QByteArray &query) const
{
    // Tells apart the documents that different locations produce for one version. The raw bytes
    // are hashed, so the same parameters in another order give another tag.
    const QByteArray hash = QCryptographicHash::hash(query, QCryptographicHash::Sha1).toHex().left(8);
    // The quotes are part of an HTTP entity tag; version 3 gives "v3-" and eight hex digits
    // between them.
    return QStringLiteral("\"v%1-%2\"").arg(account.configVersion).arg(QString::fromLatin1(hash));
}

// The version changes the tag and the issue time changes the document. Call it after changing the
// policy or tunnel values, since the tag does not depend on them by itself.
void DevState::touchConfig(DevAccount &account)
{
    ++account.configVersion;
    account.configIssuedAt = now();
}
