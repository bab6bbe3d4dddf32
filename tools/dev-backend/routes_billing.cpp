// Subscription, payments, usage, referrals, promo codes and the location tree.
#include "dev_backend.h"

using nlohmann::ordered_json;

namespace {

std::string s(const QString &text)
{
    return text.toStdString();
}

// Returns 0 for an unknown period. Both usage routes test for that and answer 400, so a new period
// must be added here before they accept it.
int periodDays(const QString &period)
{
    if (period == QLatin1String("1d")) return 1;
    if (period == QLatin1String("30d")) return 30;
    if (period == QLatin1String("90d")) return 90;
    if (period == QLatin1String("7d")) return 7;
    return 0;
}

// Repeatable traffic numbers: the same account and period always give the same series.
qint64 bytesFor(const QString &accountId, int slot)
{
    // Multiplying the slot by a large odd constant spreads neighbouring slots, so consecutive
    // points differ. Slot 0 leaves the account hash as it is.
    const size_t h = qHash(accountId) ^ (size_t(slot) * 2654435761u);
    // The result lies between 200 and 1999 MiB. It is 64 bits wide because sums over many slots
    // exceed a 32-bit integer.
    return qint64(200 + h % 1800) * 1024 * 1024;
}

} // namespace

void addBillingRoutes(DevBackend &b)
{
    b.addRoute("GET", "/v1/me/billing/subscription", true, [](DevCall &call) {
        // Starting from an explicit array makes an account without subscriptions return [] instead
        // of null. The other list routes do the same.
        ordered_json list = ordered_json::array();
        for (const DevSubscription &x : call.account->subscriptions) {
            // cancelled_at is present in each entry and is null for a subscription that was not
            // cancelled, so clients can rely on the key.
            ordered_json j = {{"id", s(x.id)},
                              {"provider", "stripe"},
                              {"plan_code", s(x.planCode)},
                              {"status", s(x.status)},
                              {"start_at", s(DevState::iso(x.startAt))},
                              {"end_at", s(DevState::iso(x.endAt))},
                              {"auto_renew", x.autoRenew},
                              {"cycle_months", x.cycleMonths},
                              {"cancelled_at", x.cancelledAt ? ordered_json(s(DevState::iso(*x.cancelledAt)))
                                                             : ordered_json()}};
            list.push_back(j);
        }
        return DevReply::json(200, {{"subscriptions", list}});
    });

    // Payments are returned in stored order, with amounts in whole cents.
    b.addRoute("GET", "/v1/me/billing/payments", true, [](DevCall &call) {
        ordered_json list = ordered_json::array();
        for (const DevPayment &p : call.account->payments)
            list.push_back({{"id", s(p.id)},
                            {"subscription_id", s(p.subscriptionId)},
                            {"provider", s(p.provider)},
                            {"amount_cents", p.amountCents},
                            {"currency", s(p.currency)},
                            {"status", s(p.status)},
                            {"created_at", s(DevState::iso(p.createdAt))}});
        return DevReply::json(200, {{"payments", list}});
    });

    b.addRoute("GET", "/v1/me/usage", true, [](DevCall &call) {
        const QString period =
            call.request.queryValue(QStringLiteral("period")).value_or(QStringLiteral("7d"));
        const int days = periodDays(period);
        if (days == 0) return DevReply::error(400, QStringLiteral("invalid_period"));
        // One day is drawn as 24 hourly points, longer periods as one point per day. The step is
        // the matching number of seconds.
        const int points = days == 1 ? 24 : days;
        const qint64 step = days == 1 ? 3600 : 86400;
        // The series starts a full period back, so its last point lies one step before now. For 7d
        // the points run from seven days ago to one day ago.
        const QDateTime start = DevState::now().addSecs(-step * points);
        ordered_json series = ordered_json::array();
        qint64 total = 0;
        for (int i = 0; i < points; ++i) {
            // bytesFor gives a daily amount, so an hourly point takes a 24th of it: a slot of 480
            // MiB becomes 20 MiB.
            const qint64 bytes = bytesFor(call.account->id, i) / (days == 1 ? 24 : 1);
            // Summing the values that are sent keeps total_bytes equal to the sum of the series,
            // including the rounding of hourly points.
            total += bytes;
            series.push_back({{"ts", s(DevState::iso(start.addSecs(step * i)))}, {"bytes", bytes}});
        }
        ordered_json j = {{"period", s(period)},
                          {"total_bytes", total},
                          {"plan", s(call.account->plan)},
                          {"series", series}};
        // Only the free plan has a quota, 10 GiB (10240 MiB) measured against the requested
        // period. Seven days of 1000 MiB leave 3240 MiB, and seven days of 1500 MiB give 0 instead
        // of a negative number.
        if (call.account->plan == QLatin1String("free"))
            j["quota_remaining"] = std::max<qint64>(0, qint64(10) * 1024 * 1024 * 1024 - total);
        return DevReply::json(200, j);
    });

    b.addRoute("GET", "/v1/me/usage/by-node", true, [](DevCall &call) {
        const QString period =
            call.request.queryValue(QStringLiteral("period")).value_or(QStringLiteral("7d"));
        const int days = periodDays(period);
        if (days == 0) return DevReply::error(400, QStringLiteral("invalid_period"));
        ordered_json rows = ordered_json::array();
        int slot = 0;
        for (const DevNode &n : call.state.nodes) {
            // Slots start at 100 to stay clear of slots 0 to 89 used by the usage series. The
            // amount counts as a week's traffic and is scaled: 1400 MiB becomes 200 MiB for 1d and
            // 6000 MiB for 30d. Multiplying before dividing keeps 1d from becoming zero. The
            // increment takes effect before the row is built, so the first node shows 4
            // connections and was last seen one hour ago.
            const qint64 down = bytesFor(call.account->id, 100 + slot++) * days / 7;
            rows.push_back({{"node_id", s(n.id)},
                            {"hostname", s(n.host.section(QLatin1Char(':'), 0, 0))},
                            {"region", s(n.region)},
                            {"bytes_up", down / 9},
                            {"bytes_down", down},
                            {"connections", 3 + slot},
                            {"last_seen", s(DevState::iso(DevState::now().addSecs(-3600 * slot)))}});
        }
        return DevReply::json(200, {{"period", s(period)}, {"rows", rows}});
    });

    b.addRoute("GET", "/v1/me/referrals", true, [](DevCall &call) {
        ordered_json invited = ordered_json::array();
        int pending = 0, granted = 0;
        // Referrals are not stored with the referrer. They are found by scanning the accounts for
        // a matching referredBy.
        for (const DevAccount &a : call.state.accounts) {
            if (a.referredBy != call.account->id) continue;
            // A trial counts as pending even on a plan other than free. Redeeming a promo code
            // sets the plan to pro and ends the trial, which moves the invited account to granted.
            const bool paid = a.plan != QLatin1String("free") && !a.isTrial;
            (paid ? granted : pending) += 1;
            // Accounts from passphrase sign-up have no e-mail address, so their account number is
            // shown instead.
            invited.push_back({{"email", a.email.isEmpty() ? s(a.accountNumber) : s(a.email)},
                               {"created_at", s(DevState::iso(a.createdAt))},
                               {"reward_status", paid ? "granted" : "pending"},
                               {"reward_amount", 7},
                               {"email_verified", a.emailVerified}});
        }
        return DevReply::json(200, {{"referral_code", s(call.account->referralCode)},
                                    {"invited", invited},
                                    {"invited_count", invited.size()},
                                    {"pending_rewards", pending},
                                    {"granted_rewards", granted}});
    });

    b.addRoute("GET", "/v1/referrals/preview/{code}", false, [](DevCall &call) {
        // Works without a sign-in, so a code can be checked before registering. The two discount
        // fields express the same value: 1000 basis points are 10 percent.
        if (!call.state.accountByReferralCode(call.params.at(0)))
            return DevReply::error(404, QStringLiteral("referral_not_found"));
        return DevReply::json(200, {{"discount_bps", 1000}, {"discount_pct", 10.0}});
    });

    b.addRoute("POST", "/v1/me/referral", true, [](DevCall &call) {
        const QString code = call.bodyText("code").trimmed();
        // The length is measured after trimming, so 32 characters pass and 33 are refused before
        // the lookup.
        if (code.isEmpty() || code.size() > 32)
            return DevReply::error(400, QStringLiteral("referral_invalid"));
        DevAccount *referrer = call.state.accountByReferralCode(code);
        if (!referrer) return DevReply::error(404, QStringLiteral("referral_not_found"));
        if (referrer->id == call.account->id) return DevReply::error(400, QStringLiteral("referral_invalid"));
        // A referrer can be set once and only before the first payment. An account that named one
        // at sign-up therefore gets 409 here. The assignment comes after all checks, so a refused
        // request changes nothing.
        if (!call.account->referredBy.isEmpty())
            return DevReply::error(409, QStringLiteral("already_attributed"));
        if (!call.account->payments.isEmpty()) return DevReply::error(409, QStringLiteral("already_paid"));
        call.account->referredBy = referrer->id;
        return DevReply::json(200, {{"ok", true}});
    });

    b.addRoute("POST", "/v1/me/promo/redeem", true, [](DevCall &call) {
        // Input is matched without regard to case or outer spaces, which requires the keys in
        // promos to be upper case.
        const QString code = call.bodyText("code").trimmed().toUpper();
        if (code.isEmpty()) return DevReply::error(400, QStringLiteral("promo_invalid"));
        const auto it = call.state.promos.constFind(code);
        if (it == call.state.promos.constEnd())
            return DevReply::error(404, QStringLiteral("promo_not_found"));
        // Tested before expiry, so a code this account has already redeemed answers 409 even after
        // it has expired.
        if (call.account->usedPromos.contains(code))
            return DevReply::error(409, QStringLiteral("promo_already_used"));
        if (it->expired) return DevReply::error(410, QStringLiteral("promo_unavailable"));
        call.account->usedPromos.insert(code);
        DevAccount &a = *call.account;
        // The benefit is added to the end of a running trial, so its remaining days are not lost:
        // with 5 days left, a 30-day code runs for 35 days from now. This must be read before
        // isTrial is cleared below.
        const QDateTime base = a.isTrial && a.trialEndsAt ? *a.trialEndsAt : DevState::now();
        const QDateTime until = base.addDays(it->benefitDays);
        a.plan = QStringLiteral("pro");
        a.isTrial = false;
        // Prepending puts the new subscription first in the list that the subscription route
        // returns.
        a.subscriptions.prepend({DevState::randomToken("sub_", 6), QStringLiteral("promo"),
                                 QStringLiteral("active"), DevState::now(), until, false, 1, std::nullopt});
        return DevReply::json(200, {{"benefit_days", it->benefitDays},
                                    {"plan", "pro"},
                                    {"benefit_expires_at", s(DevState::iso(until))}});
    });

    // Turns the flat node list into countries, cities and servers by scanning it again at each
    // level. That is simple but repeats work, which matters only if the list grows long.
    auto locations = [](DevCall &call) {
        ordered_json countries = ordered_json::array();
        QStringList order;
        for (const DevNode &n : call.state.nodes) {
            // Keeps countries in the order of their first appearance, and nodes need not be
            // grouped: DE, FR, DE gives DE, FR. Cities follow the same rule.
            if (!order.contains(n.country)) order.append(n.country);
        }
        for (const QString &country : order) {
            ordered_json cities = ordered_json::array();
            QStringList cityOrder;
            int best = 0, count = 0;
            for (const DevNode &n : call.state.nodes) {
                if (n.country == country && !cityOrder.contains(n.city)) cityOrder.append(n.city);
            }
            QString region;
            for (const QString &city : cityOrder) {
                ordered_json servers = ordered_json::array();
                int cityBest = 0;
                for (const DevNode &n : call.state.nodes) {
                    // Both fields must match, because two countries may have a city of the same
                    // name.
                    if (n.country != country || n.city != city) continue;
                    // Each match overwrites the region, so the country reports that of its last
                    // visited node. Nodes of one country are expected to share a region.
                    region = n.region;
                    cityBest = std::max(cityBest, n.score);
                    ++count;
                    servers.push_back({{"id", s(n.id)},
                                       {"host", s(n.host)},
                                       {"hostname", s(n.host.section(QLatin1Char(':'), 0, 0))},
                                       {"score", n.score},
                                       {"jurisdiction", s(n.jurisdiction)},
                                       {"traffic_log_enabled", false},
                                       {"dedicated", false},
                                       {"traffic_log_retention_days", 0}});
                }
                // The country score is the best of its cities, and count runs across all of them,
                // while a city's node_count covers only its own servers. Both maxima start at 0,
                // so a negative score would show as 0.
                best = std::max(best, cityBest);
                cities.push_back({{"name", s(city)},
                                  {"node_count", servers.size()},
                                  {"best_score", cityBest},
                                  {"traffic_log_status", "none"},
                                  {"traffic_log_max_retention_days", 0},
                                  {"servers", servers}});
            }
            countries.push_back({{"code", s(country)},
                                 {"region", s(region)},
                                 {"node_count", count},
                                 {"best_score", best},
                                 {"traffic_log_status", "none"},
                                 {"traffic_log_max_retention_days", 0},
                                 {"cities", cities}});
        }
        return DevReply::json(200, {{"countries", countries}});
    };
    b.addRoute("GET", "/v1/locations", false, locations);

    // Node discovery of the core: the plain node list.
    b.addRoute("GET", "/v1/nodes", false, [](DevCall &call) {
        ordered_json list = ordered_json::array();
        // A flat list in stored order, without the scores and grouping of the locations route.
        for (const DevNode &n : call.state.nodes)
            list.push_back({{"id", s(n.id)},
                            {"host", s(n.host)},
                            {"hostname", s(n.hostname)},
                            {"country", s(n.country)},
                            {"city", s(n.city)}});
        return DevReply::json(200, {{"nodes", list}});
    });
}
