// The development back end's state in a file: the accounts and sessions, so that a restarted back end
// knows the accounts made meanwhile and the client's session still refreshes. The catalogue (servers,
// promo codes, announcements) comes from the seed each time.
#include "dev_state.h"

#include <QFile>
#include <QSaveFile>

using nlohmann::ordered_json;

namespace {

// JSON strings must be UTF-8, which is what toStdString() produces.
std::string s(const QString &text)
{
    return text.toStdString();
}

// A missing key, a null and a value of another type all give an empty string, so damaged text
// fields do not throw.
QString text(const ordered_json &o, const char *key)
{
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Keeps milliseconds, unlike DevState::iso, so that times come back as they were. An invalid time
// is written as an empty string, which timeOf turns into an invalid time again.
std::string time(const QDateTime &t)
{
    return s(t.toUTC().toString(Qt::ISODateWithMs));
}

QDateTime timeOf(const ordered_json &o, const char *key)
{
    return QDateTime::fromString(text(o, key), Qt::ISODateWithMs);
}

ordered_json optionalTime(const std::optional<QDateTime> &t)
{
    // Both branches are wrapped in the JSON type because a conditional expression needs a common
    // type. An unset time is written as null instead of being left out.
    return t ? ordered_json(time(*t)) : ordered_json(nullptr);
}

std::optional<QDateTime> optionalTimeOf(const ordered_json &o, const char *key)
{
    // A missing key and null both mean unset. Any other value gives a set optional, even when its
    // text does not parse and the time inside is invalid.
    if (!o.contains(key) || o.at(key).is_null()) return std::nullopt;
    return timeOf(o, key);
}

ordered_json textSet(const QSet<QString> &set)
{
    // A QSet has no stable order, so sorting makes equal sets produce equal text in the file.
    QStringList sorted(set.begin(), set.end());
    sorted.sort();
    ordered_json list = ordered_json::array();
    for (const QString &t : sorted)
        list.push_back(s(t));
    return list;
}

QSet<QString> textSetOf(const ordered_json &o, const char *key)
{
    QSet<QString> set;
    // Elements that are not strings are skipped and duplicates merge; without a list under the key
    // the set stays empty.
    if (o.contains(key) && o.at(key).is_array())
        for (const auto &t : o.at(key))
            if (t.is_string()) set.insert(QString::fromStdString(t.get<std::string>()));
    return set;
}

// Runs `read` on each element of the list under `key`.
template <typename Read> void forEach(const ordered_json &o, const char *key, Read read)
{
    // A missing key or a value that is not a list counts as an empty list. Skipping elements that
    // are not objects lets the callbacks use value(), which throws on anything else.
    if (o.contains(key) && o.at(key).is_array())
        for (const auto &e : o.at(key))
            if (e.is_object()) read(e);
}

// The key names here must match those in ticketOf; a key renamed on one side only would be read
// back as its fallback without an error.
ordered_json ticketJson(const DevTicket &t)
{
    ordered_json messages = ordered_json::array();
    for (const DevTicketMessage &m : t.messages)
        messages.push_back({{"id", s(m.id)},
                            {"author_type", s(m.authorType)},
                            {"body", s(m.body)},
                            {"created_at", time(m.createdAt)},
                            {"read_by_user", m.readByUser}});
    return {{"id", s(t.id)},
            {"number", t.number},
            {"subject", s(t.subject)},
            {"category", s(t.category)},
            {"status", s(t.status)},
            {"created_at", time(t.createdAt)},
            {"updated_at", time(t.updatedAt)},
            {"messages", messages},
            {"context", t.context},
            {"logs", s(t.logs)}};
}

DevTicket ticketOf(const ordered_json &o)
{
    DevTicket t;
    t.id = text(o, "id");
    // value() falls back only when the key is missing. A value of the wrong type throws, unlike in
    // text().
    t.number = o.value("number", 0);
    t.subject = text(o, "subject");
    t.category = text(o, "category");
    t.status = text(o, "status");
    t.createdAt = timeOf(o, "created_at");
    t.updatedAt = timeOf(o, "updated_at");
    forEach(o, "messages", [&](const ordered_json &m) {
        // Values follow the field order of DevTicketMessage, so a new member there needs its place
        // here too.
        t.messages.append({text(m, "id"), text(m, "author_type"), text(m, "body"), timeOf(m, "created_at"),
                           m.value("read_by_user", true)});
    });
    // A ticket without context was saved as null and comes back as null; the empty object stands
    // in only when the key is absent.
    t.context = o.value("context", ordered_json::object());
    t.logs = text(o, "logs");
    return t;
}

// Counterpart of accountOf, which reads the same keys. The nested lists are built first and then
// placed in the object. The configuration version and issue time are kept so that a client's
// entity tag still holds after a restart.
ordered_json accountJson(const DevAccount &a)
{
    ordered_json devices = ordered_json::array();
    for (const DevDevice &d : a.devices)
        devices.push_back({{"id", s(d.id)},
                           {"hardware_id", s(d.hardwareId)},
                           {"name", s(d.name)},
                           {"created_at", time(d.createdAt)},
                           {"last_seen", time(d.lastSeen)}});
    ordered_json subscriptions = ordered_json::array();
    for (const DevSubscription &sub : a.subscriptions)
        subscriptions.push_back({{"id", s(sub.id)},
                                 {"plan_code", s(sub.planCode)},
                                 {"status", s(sub.status)},
                                 {"start_at", time(sub.startAt)},
                                 {"end_at", time(sub.endAt)},
                                 {"auto_renew", sub.autoRenew},
                                 {"cycle_months", sub.cycleMonths},
                                 {"cancelled_at", optionalTime(sub.cancelledAt)}});
    ordered_json payments = ordered_json::array();
    for (const DevPayment &p : a.payments)
        payments.push_back({{"id", s(p.id)},
                            {"subscription_id", s(p.subscriptionId)},
                            {"provider", s(p.provider)},
                            {"amount_cents", p.amountCents},
                            {"currency", s(p.currency)},
                            {"status", s(p.status)},
                            {"created_at", time(p.createdAt)}});
    ordered_json tickets = ordered_json::array();
    for (const DevTicket &t : a.tickets)
        tickets.push_back(ticketJson(t));
    return {{"id", s(a.id)},
            {"account_number", s(a.accountNumber)},
            {"email", s(a.email)},
            {"password", s(a.password)},
            {"passphrase", s(a.passphrase)},
            {"oauth_provider", s(a.oauthProvider)},
            {"plan", s(a.plan)},
            {"email_verified", a.emailVerified},
            {"is_trial", a.isTrial},
            {"trial_ends_at", optionalTime(a.trialEndsAt)},
            {"created_at", time(a.createdAt)},
            {"referral_code", s(a.referralCode)},
            {"referred_by", s(a.referredBy)},
            {"tunnel_user_id", s(a.tunnelUserId)},
            {"tunnel_psk", s(a.tunnelPsk)},
            {"max_devices", a.maxDevices},
            {"config_version", a.configVersion},
            {"config_issued_at", time(a.configIssuedAt)},
            {"policy", a.policy},
            {"devices", devices},
            {"subscriptions", subscriptions},
            {"payments", payments},
            {"tickets", tickets},
            {"used_promos", textSet(a.usedPromos)},
            {"dismissed_announcements", textSet(a.dismissedAnnouncements)}};
}

// Starts from a plain DevAccount and not from createAccount, so ids, tokens and numbers come from
// the file and none are generated.
DevAccount accountOf(const ordered_json &o)
{
    DevAccount a;
    a.id = text(o, "id");
    a.accountNumber = text(o, "account_number");
    a.email = text(o, "email");
    a.password = text(o, "password");
    a.passphrase = text(o, "passphrase");
    a.oauthProvider = text(o, "oauth_provider");
    a.plan = text(o, "plan");
    a.emailVerified = o.value("email_verified", false);
    a.isTrial = o.value("is_trial", false);
    a.trialEndsAt = optionalTimeOf(o, "trial_ends_at");
    a.createdAt = timeOf(o, "created_at");
    a.referralCode = text(o, "referral_code");
    a.referredBy = text(o, "referred_by");
    a.tunnelUserId = text(o, "tunnel_user_id");
    a.tunnelPsk = text(o, "tunnel_psk");
    // The fallbacks repeat the member defaults in dev_state.h, 5 devices and version 1, and should
    // change together with them.
    a.maxDevices = o.value("max_devices", 5);
    a.configVersion = o.value("config_version", 1);
    a.configIssuedAt = timeOf(o, "config_issued_at");
    // Taken over as it stands, without a look at its keys.
    a.policy = o.value("policy", a.policy);
    forEach(o, "devices", [&](const ordered_json &d) {
        a.devices.append({text(d, "id"), text(d, "hardware_id"), text(d, "name"), timeOf(d, "created_at"),
                          timeOf(d, "last_seen")});
    });
    forEach(o, "subscriptions", [&](const ordered_json &sub) {
        // Positional again. The three leading strings share a type, so swapping two of them would
        // compile and mix up the data.
        a.subscriptions.append({text(sub, "id"), text(sub, "plan_code"), text(sub, "status"),
                                timeOf(sub, "start_at"), timeOf(sub, "end_at"), sub.value("auto_renew", true),
                                sub.value("cycle_months", 1), optionalTimeOf(sub, "cancelled_at")});
    });
    forEach(o, "payments", [&](const ordered_json &p) {
        // The type of the fallback sets the type that is read: a plain 0 would read the amount as
        // int, which ends at 2,147,483,647 cents.
        a.payments.append({text(p, "id"), text(p, "subscription_id"), text(p, "provider"),
                           p.value("amount_cents", qint64(0)), text(p, "currency"), text(p, "status"),
                           timeOf(p, "created_at")});
    });
    forEach(o, "tickets", [&](const ordered_json &t) { a.tickets.append(ticketOf(t)); });
    a.usedPromos = textSetOf(o, "used_promos");
    a.dismissedAnnouncements = textSetOf(o, "dismissed_announcements");
    return a;
}

ordered_json sessionJson(const DevSession &x)
{
    return {{"id", s(x.id)},
            {"account_id", s(x.accountId)},
            {"access_token", s(x.accessToken)},
            {"refresh_token", s(x.refreshToken)},
            {"device_label", s(x.deviceLabel)},
            {"device_id", s(x.deviceId)},
            {"ip_address", s(x.ipAddress)},
            {"user_agent", s(x.userAgent)},
            {"created_at", time(x.createdAt)},
            {"last_used_at", time(x.lastUsedAt)},
            {"access_expires_at", time(x.accessExpiresAt)},
            {"expires_at", time(x.expiresAt)}};
}

DevSession sessionOf(const ordered_json &o)
{
    // The twelve values follow the order of DevSession: eight strings, then four times. Neighbours
    // share a type, so a member inserted in the struct shifts values without a compile error
    // unless it is added here as well.
    return {text(o, "id"),
            text(o, "account_id"),
            text(o, "access_token"),
            text(o, "refresh_token"),
            text(o, "device_label"),
            text(o, "device_id"),
            text(o, "ip_address"),
            text(o, "user_agent"),
            timeOf(o, "created_at"),
            timeOf(o, "last_used_at"),
            timeOf(o, "access_expires_at"),
            timeOf(o, "expires_at")};
}

} // namespace

// The ticket counter is saved with the lists so that numbers are not handed out twice after a
// restart. Pending QR logins and reported client errors are left out.
ordered_json DevState::savedJson() const
{
    ordered_json list = ordered_json::array();
    for (const DevAccount &a : accounts)
        list.push_back(accountJson(a));
    ordered_json sessionList = ordered_json::array();
    for (const DevSession &x : sessions)
        sessionList.push_back(sessionJson(x));
    return {{"accounts", list}, {"sessions", sessionList}, {"next_ticket_number", nextTicketNumber}};
}

// Replaces the current accounts and sessions instead of merging. Pointers and references to them
// taken earlier are invalid after a successful call.
QString DevState::restore(const ordered_json &saved)
{
    // Only the account list is required. An empty one is accepted and leaves no accounts, and a
    // missing session list leaves no sessions.
    if (!saved.is_object() || !saved.contains("accounts") || !saved.at("accounts").is_array())
        return QStringLiteral("no list of accounts");
    // Both lists are read into locals first, so an exception while reading them leaves the current
    // accounts and sessions untouched.
    std::deque<DevAccount> restored;
    forEach(saved, "accounts", [&](const ordered_json &a) { restored.push_back(accountOf(a)); });
    QList<DevSession> restoredSessions;
    forEach(saved, "sessions", [&](const ordered_json &x) { restoredSessions.append(sessionOf(x)); });
    accounts = std::move(restored);
    sessions = std::move(restoredSessions);
    // An approved QR login names an account by id, and that id may not exist among the restored
    // accounts.
    qrLogins.clear();
    // Without a saved counter the present one carries on.
    nextTicketNumber = saved.value("next_ticket_number", nextTicketNumber);
    return {};
}

QString DevState::load(const QString &path)
{
    QFile file(path);
    // A file that does not exist ends here too, with the system's message and the state unchanged.
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    // Exceptions are off, so bad syntax shows up as a discarded value, checked next.
    const auto saved = ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    if (saved.is_discarded()) return QStringLiteral("not JSON");
    return restore(saved);
}

QString DevState::save(const QString &path) const
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure part way
    // leaves the previous state file whole.
    QSaveFile file(path);
    // It holds the accounts' passwords and tokens: for this user only.
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // Set while the file is still empty, before passwords and tokens go into it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The argument indents by one space per level, which keeps the file readable. The result of
    // write() is not needed here, because QSaveFile remembers a failed write and commit() then
    // returns false.
    file.write(QByteArray::fromStdString(savedJson().dump(1)));
    if (!file.commit()) return file.errorString();
    return {};
}
