#pragma once

#include <build_config.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

// The process-wide current access token; "" while nobody is signed in. Only the account state writes it;
// TunnelConfig::toJson reads it at the moment it runs. UI thread only.
extern QString currentAccessToken;

namespace tunnel_defaults {
// The built-in texts, made once: every configuration made starts with a shared copy.
const QString &sni();
const QString &discoverUrl();
} // namespace tunnel_defaults

// One server's tunnel configuration, a value type: a "changed" configuration is a new value made by
// copyWith. Copies are cheap and share their texts and lists (Qt's implicit sharing), so the list, the
// screens and a running connect can each hold one without copying the data. The defaults below are
// the ones fromMap uses for a missing or null key.
struct TunnelConfig {
    using Strategy = nlohmann::ordered_json; // an object, passed to the core unchanged

    QString server; // "host:port", the configuration's identity
    QString transport = QStringLiteral("tls");
    QString sni = tunnel_defaults::sni();
    QString fingerprint = QStringLiteral("chrome");
    QString userId;
    QString psk;
    QString listen = QStringLiteral("127.0.0.1:10800");
    std::int64_t rotationThresholdKb = 64;
    QString trafficProfile = QStringLiteral("browsing");
    QString dnsUpstream = QStringLiteral("1.1.1.1:53");
    bool disableIPv6 = true;
    bool systemKillSwitch = false;
    QString dnsListen = QStringLiteral("127.0.0.1:53");
    QString splitTunnelMode = QStringLiteral("exclude");
    QStringList splitTunnelCidrs;
    QStringList splitTunnelDomains;
    QList<Strategy> strategies;
    bool killSwitch = false;
    QString tlsFingerprintOverride; // "" = none
    QString discoverUrl = tunnel_defaults::discoverUrl();

    // Reads a stored entry. A value of the wrong kind throws nlohmann::json::type_error; unknown keys
    // (also "skew_check_url") are ignored. Only ordered_json keeps the strategies' own key order.
    static TunnelConfig fromMap(const nlohmann::json &map);
    static TunnelConfig fromMap(const nlohmann::ordered_json &map);

    // The stored form: 18 keys, up to 21 with strategies, an override and a discovery address.
    nlohmann::ordered_json toMap() const;
    // The stored list: the JSON text of the configurations' toMap objects, in order, as dump() writes it.
    static QString storedList(const QList<TunnelConfig> &configs);
    // The same text; when it comes out equal to `previous`, that text itself (shared, nothing new made).
    static QString storedList(const QList<TunnelConfig> &configs, const QString &previous);
    // An empty list with room for `n` configurations; a large one asks the system for huge pages, whose
    // one fault each costs less than the thousands of small ones its fresh memory would take.
    static QList<TunnelConfig> reservedList(qsizetype n);
    // The core's start document: toMap plus the policy keys, and the current access token last when
    // someone is signed in. Compact JSON.
    QString toJson() const;

    // The tunnel settings laid over a configuration at connect. The first five are always given; an
    // absent split value keeps the stored one.
    struct Settings {
        bool disableIPv6;
        QString dnsUpstream;
        bool killSwitch;
        bool systemKillSwitch;
        QString tlsFingerprintOverride;
        std::optional<QString> splitTunnelMode = std::nullopt;
        std::optional<QStringList> splitTunnelCidrs = std::nullopt;
        std::optional<QStringList> splitTunnelDomains = std::nullopt;
    };
    TunnelConfig copyWith(const Settings &settings) const;

    bool operator==(const TunnelConfig &) const = default;
};
Q_DECLARE_TYPEINFO(TunnelConfig, Q_RELOCATABLE_TYPE); // lists of thousands grow by moving memory
