#include "support_records.h"

#include "services/http/json_reader.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Ticket numbers are read leniently: an integer, a real cut to its whole part, or a text that reads as
// an integer; anything else is 0.
qint64 lenientInt(const json &object, const char *key)
{
    const json *v = jsonread::find(object, key);
    if (!v) return 0;
    if (v->is_number()) return jsonread::whole(object, key);
    if (v->is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(v->get_ref<const std::string &>()).trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// A non-empty text that parses as an ISO-8601 date and time; anything else is absent.
std::optional<QDateTime> lenientDate(const json &object, const char *key)
{
    const json *v = jsonread::find(object, key);
    if (!v || !v->is_string() || v->get_ref<const std::string &>().empty()) return std::nullopt;
    return jsonread::parseDateTime(QString::fromStdString(v->get_ref<const std::string &>()));
}

} // namespace

QString supportCategory(SupportType type)
{
    switch (type) {
    case SupportType::connection:
        return QStringLiteral("connection");
    case SupportType::billing:
        return QStringLiteral("billing");
    case SupportType::other:
        break;
    }
    return QStringLiteral("other");
}

QString supportSubjectPrefix(SupportType type)
{
    switch (type) {
    case SupportType::connection:
        return QStringLiteral("[Connection]");
    case SupportType::billing:
        return QStringLiteral("[Billing]");
    case SupportType::other:
        break;
    }
    return QStringLiteral("[Other]");
}

ordered_json SupportContext::toMap() const
{
    ordered_json map = ordered_json::object();
    const auto put = [&map](const char *key, const std::optional<QString> &value) {
        if (value && !value->isEmpty()) map[key] = value->toStdString();
    };
    put("app_version", appVersion);
    map["platform"] = "windows";
    put("tunnel_state", tunnelState);
    put("active_server", activeServer);
    put("active_strategy", activeStrategy);
    put("transport", transport);
    put("email", email);
    put("plan", plan);
    return map;
}

SupportTicketSummary SupportTicketSummary::fromJson(const json &o)
{
    jsonread::object(o, "ticket");
    SupportTicketSummary t;
    t.id = jsonread::text(o, "id");
    t.number = lenientInt(o, "number");
    t.subject = jsonread::text(o, "subject");
    t.status = jsonread::text(o, "status", t.status);
    t.updatedAt = lenientDate(o, "updated_at");
    return t;
}

SupportTicketMessage SupportTicketMessage::fromJson(const json &o)
{
    SupportTicketMessage m;
    m.authorType = jsonread::text(o, "author_type", m.authorType);
    m.body = jsonread::text(o, "body");
    m.createdAt = lenientDate(o, "created_at");
    return m;
}

SupportTicketThread SupportTicketThread::fromJson(const json &reply)
{
    const json &o = jsonread::object(reply);
    SupportTicketThread thread;
    if (const json *ticket = jsonread::find(o, "ticket"))
        thread.ticket = SupportTicketSummary::fromJson(*ticket);
    for (const json &item : jsonread::array(o, "messages"))
        thread.messages.append(SupportTicketMessage::fromJson(jsonread::itemObject(item, "messages")));
    return thread;
}
