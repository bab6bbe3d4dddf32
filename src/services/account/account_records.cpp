/*
 * Turns JSON from the account endpoints into value records, one field at a time, through the
 * readers of json_reader.h. Some fields are read and their result dropped: they pass through the
 * reader's check but have no place in the record. Reports that hold lists build each entry with
 * the entry type's own fromJson, so an exception from an entry ends the whole report. The account
 * record can also be written back as JSON under the same keys.
 */
#include "account_records.h"

#include "services/http/backend_error.h"
#include "services/http/json_reader.h"

using namespace jsonread;

namespace {

// A text that, when present and not empty, must be a date-time; accepted, not kept.
void acceptDateText(const json &o, const char *key)
{
    // A missing or empty text passes. One that parseDateTime() turns down throws, with a message
    // such as "last_seen" is not a date-time.
    const auto s = optText(o, key);
    if (s && !s->isEmpty() && !parseDateTime(*s))
        throw FormatError(QStringLiteral("\"%1\" is not a date-time").arg(QLatin1String(key)));
}

} // namespace

// load() also feeds this the copy kept by storeMeCache(), which lacks account_number,
// has_passphrase, has_password and oauth_provider. If one of these became required, the cached
// record would be dropped at start-up.
MeResponse MeResponse::fromJson(const nlohmann::json &reply)
{
    const json &o = object(reply);
    MeResponse me;
    me.accountId = requiredText(o, "account_id");
    me.accountNumber = text(o, "account_number");
    me.hasPassphrase = boolean(o, "has_passphrase");
    me.hasPassword = boolean(o, "has_password");
    me.oauthProvider = text(o, "oauth_provider");
    me.email = text(o, "email");
    // The fallback has an effect: accessLapsed() counts "free" as lapsed unless a trial runs.
    me.plan = text(o, "plan", QStringLiteral("free"));
    me.emailVerified = boolean(o, "email_verified");
    me.deviceCount = integer(o, "device_count");
    me.isTrial = boolean(o, "is_trial");
    // The cached copy holds an explicit null here when there is no trial end, so null has to stay
    // acceptable.
    me.trialEndsAt = lenientDateTime(o, "trial_ends_at");
    me.trialDaysLeft = whole(o, "trial_days_left");
    return me;
}

nlohmann::ordered_json MeResponse::toJson() const
{
    nlohmann::ordered_json j;
    j["account_id"] = accountId.toStdString();
    j["account_number"] = accountNumber.toStdString();
    j["has_passphrase"] = hasPassphrase;
    j["has_password"] = hasPassword;
    j["oauth_provider"] = oauthProvider.toStdString();
    j["email"] = email.toStdString();
    j["plan"] = plan.toStdString();
    j["email_verified"] = emailVerified;
    j["device_count"] = deviceCount;
    j["is_trial"] = isTrial;
    // Without a trial end the key is left out. The format keeps milliseconds: a time ending in
    // 12:00:00.250 would otherwise come back as 12:00:00 and compare unequal.
    if (trialEndsAt) j["trial_ends_at"] = trialEndsAt->toString(Qt::ISODateWithMs).toStdString();
    j["trial_days_left"] = trialDaysLeft;
    return j;
}

// The rank is the position in the list, so moving an entry changes the order of subscriptions. The
// match is exact and case-sensitive: "past_due" gives 2, "Past_due" gives 99.
int SubscriptionInfo::rankOf(const QString &status)
{
    static const QStringList order{QStringLiteral("active"), QStringLiteral("trialing"),
                                   QStringLiteral("past_due"), QStringLiteral("cancelled"),
                                   QStringLiteral("expired")};
    const auto index = order.indexOf(status);
    return index < 0 ? 99 : int(index);
}

SubscriptionInfo SubscriptionInfo::fromJson(const nlohmann::json &item)
{
    const json &o = object(item, "subscription");
    // The id and the provider are read for their check alone.
    requiredText(o, "id");
    optText(o, "provider");
    SubscriptionInfo s;
    s.planCode = text(o, "plan_code");
    // "unknown" is not in the list of rankOf(), so a subscription without a status ranks 99,
    // behind the known ones.
    s.status = text(o, "status", QStringLiteral("unknown"));
    s.startAt = requiredDateTime(o, "start_at");
    s.endAt = requiredDateTime(o, "end_at");
    s.autoRenew = boolean(o, "auto_renew");
    s.cycleMonths = whole(o, "cycle_months", 1);
    s.cancelledAt = optDateTime(o, "cancelled_at");
    return s;
}

PaymentRecord PaymentRecord::fromJson(const nlohmann::json &item)
{
    const json &o = object(item, "payment");
    // Neither this id nor the subscription's is kept, so a payment cannot be traced back to its
    // subscription from the record.
    requiredText(o, "id");
    optText(o, "subscription_id");
    PaymentRecord p;
    p.provider = text(o, "provider");
    p.amountCents = whole(o, "amount_cents");
    p.currency = text(o, "currency");
    p.status = text(o, "status");
    p.createdAt = requiredDateTime(o, "created_at");
    return p;
}

TunnelDevice TunnelDevice::fromJson(const nlohmann::json &item)
{
    const json &o = object(item, "device");
    TunnelDevice d;
    d.id = requiredText(o, "id");
    d.name = text(o, "name");
    d.lastSeen = requiredDateTime(o, "last_seen");
    // Read without being kept, as TunnelDevice has no field for it.
    requiredDateTime(o, "created_at");
    return d;
}

DeviceSession DeviceSession::fromJson(const nlohmann::json &item)
{
    const json &o = object(item, "session");
    DeviceSession s;
    s.id = requiredText(o, "id");
    s.deviceLabel = text(o, "device_label");
    s.ipAddress = text(o, "ip_address");
    s.userAgent = text(o, "user_agent");
    s.createdAt = requiredDateTime(o, "created_at");
    s.lastUsedAt = optDateTime(o, "last_used_at");
    // The expiry is read but not kept; a caller cannot tell from the record when the session ends.
    requiredDateTime(o, "expires_at");
    return s;
}

UsagePoint UsagePoint::fromJson(const nlohmann::json &item)
{
    const json &o = itemObject(item, "series");
    // The time of the point is dropped, so afterwards only its place in the series tells which one
    // it is.
    requiredDateTime(o, "ts");
    return {whole(o, "bytes")};
}

UsageReport UsageReport::fromJson(const nlohmann::json &reply)
{
    const json &o = object(reply);
    UsageReport u;
    u.period = text(o, "period", QStringLiteral("7d"));
    u.totalBytes = whole(o, "total_bytes");
    // The fallback is -1 because 0 is a real answer: a quota that is used up.
    u.quotaRemaining = whole(o, "quota_remaining", -1);
    u.plan = text(o, "plan");
    // Points are appended in the order of the reply, which is the only order they have left.
    for (const json &item : array(o, "series"))
        u.series.append(UsagePoint::fromJson(item));
    return u;
}

UsageByNode UsageByNode::fromJson(const nlohmann::json &item)
{
    const json &o = object(item, "row");
    optNumber(o, "connections");
    // Unlike the required dates of other records, this one may be missing or empty.
    acceptDateText(o, "last_seen");
    UsageByNode u;
    u.nodeId = text(o, "node_id");
    u.hostname = text(o, "hostname");
    u.region = text(o, "region");
    u.bytesUp = whole(o, "bytes_up");
    u.bytesDown = whole(o, "bytes_down");
    return u;
}

ReferredUser ReferredUser::fromJson(const nlohmann::json &item)
{
    const json &o = object(item, "invited user");
    optBoolean(o, "email_verified");
    ReferredUser r;
    r.email = text(o, "email");
    r.createdAt = lenientDateTime(o, "created_at");
    r.rewardStatus = text(o, "reward_status");
    r.rewardAmount = whole(o, "reward_amount");
    return r;
}

ReferralsInfo ReferralsInfo::fromJson(const nlohmann::json &reply)
{
    const json &o = object(reply);
    ReferralsInfo r;
    r.referralCode = text(o, "referral_code");
    for (const json &item : array(o, "invited")) {
        // An entry that is not an object is skipped, but an object that ReferredUser::fromJson
        // rejects fails the whole reply.
        if (item.is_object()) r.invited.append(ReferredUser::fromJson(item));
    }
    // Taken from the reply, not counted: after a skipped entry it can be larger than the list.
    r.invitedCount = whole(o, "invited_count");
    r.pendingRewards = whole(o, "pending_rewards");
    r.grantedRewards = whole(o, "granted_rewards");
    return r;
}

ReferralPreview ReferralPreview::fromJson(const nlohmann::json &reply)
{
    const json &o = object(reply);
    // Both figures come from the reply; neither is worked out from the other, so they are not
    // checked against each other.
    return {whole(o, "discount_bps"), real(o, "discount_pct")};
}

PromoRedemption PromoRedemption::fromJson(const nlohmann::json &reply)
{
    const json &o = object(reply);
    optText(o, "plan");
    // The plan and the expiry are read only for their form; the days are all that is kept.
    acceptDateText(o, "benefit_expires_at");
    return {whole(o, "benefit_days")};
}
