/*
 * Holds the account, subscription, payment, device, usage and referral data as plain values that
 * can be copied freely. Apart from the configuration blob, each type has a static fromJson that
 * builds it from a JSON object, and the reports build their list entries the same way. Member
 * defaults describe a record nobody has filled yet. Where "not given" must differ from a real
 * value, a field is optional or uses a marker such as -1.
 */
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Records of the account endpoints, read by the common rule of json_reader.h.

struct MeResponse {
    QString accountId;
    QString accountNumber;
    bool hasPassphrase = false;
    bool hasPassword = false;
    QString oauthProvider;
    QString email;
    // A record left at its defaults therefore counts as lapsed: no trial and the plan "free".
    QString plan = QStringLiteral("free");
    bool emailVerified = false;
    qint64 deviceCount = 0;
    bool isTrial = false;
    std::optional<QDateTime> trialEndsAt;
    qint64 trialDaysLeft = 0;

    // A trial never lapses; otherwise an empty or free plan has lapsed.
    bool accessLapsed() const { return !isTrial && (plan.isEmpty() || plan == QLatin1String("free")); }

    static MeResponse fromJson(const nlohmann::json &reply);
    // The form fromJson reads back (the account state caches it).
    nlohmann::ordered_json toJson() const;
    // Compares all members, so a field added later takes part without a change here.
    bool operator==(const MeResponse &) const = default;
};

// The configuration document (absent after 304) and its entity tag.
struct ClientConfigBlob {
    std::optional<nlohmann::ordered_json> config;
    std::optional<QString> etag;
};

struct SubscriptionInfo {
    QString planCode;
    // Matches the fallback of fromJson; rankOf() places it at 99.
    QString status = QStringLiteral("unknown");
    QDateTime startAt;
    QDateTime endAt;
    bool autoRenew = false;
    qint64 cycleMonths = 1;
    // Empty when the reply names no cancellation; status is read separately and not derived from
    // it.
    std::optional<QDateTime> cancelledAt;

    static SubscriptionInfo fromJson(const nlohmann::json &item);
    // "active" 0, "trialing" 1, "past_due" 2, "cancelled" 3, "expired" 4, others 99.
    static int rankOf(const QString &status);
};

struct PaymentRecord {
    QString provider;
    qint64 amountCents = 0;
    QString currency;
    QString status;
    QDateTime createdAt;

    static PaymentRecord fromJson(const nlohmann::json &item);
};

struct TunnelDevice {
    QString id;
    QString name;
    QDateTime lastSeen;

    static TunnelDevice fromJson(const nlohmann::json &item);
};

struct DeviceSession {
    QString id;
    QString deviceLabel;
    QString ipAddress;
    QString userAgent;
    QDateTime createdAt;
    // Optional, unlike createdAt, so check it before use.
    std::optional<QDateTime> lastUsedAt;

    static DeviceSession fromJson(const nlohmann::json &item);
};

struct UsagePoint {
    // A bare amount; the time it belongs to is not part of the record.
    qint64 bytes = 0;
    static UsagePoint fromJson(const nlohmann::json &item);
};

struct UsageReport {
    QString period = QStringLiteral("7d");
    qint64 totalBytes = 0;
    // -1 means that no figure was given, 0 that nothing is left. Test for the marker before doing
    // sums with it.
    qint64 quotaRemaining = -1;
    QString plan;
    QList<UsagePoint> series;

    static UsageReport fromJson(const nlohmann::json &reply);
};

struct UsageByNode {
    QString nodeId;
    QString hostname;
    QString region;
    qint64 bytesUp = 0;
    qint64 bytesDown = 0;

    static UsageByNode fromJson(const nlohmann::json &item);
};

struct ReferredUser {
    QString email;
    std::optional<QDateTime> createdAt;
    QString rewardStatus;
    qint64 rewardAmount = 0;

    static ReferredUser fromJson(const nlohmann::json &item);
};

struct ReferralsInfo {
    QString referralCode;
    QList<ReferredUser> invited;
    // The server's own count, which need not equal invited.size().
    qint64 invitedCount = 0;
    qint64 pendingRewards = 0;
    qint64 grantedRewards = 0;

    static ReferralsInfo fromJson(const nlohmann::json &reply);
};

struct ReferralPreview {
    // Both forms of the discount are stored as received; changing one does not update the other.
    qint64 discountBps = 0;
    double discountPct = 0.0;

    static ReferralPreview fromJson(const nlohmann::json &reply);
};

struct PromoRedemption {
    qint64 benefitDays = 0;

    static PromoRedemption fromJson(const nlohmann::json &reply);
};
