// Support tickets, client error reports, branding, announcements, public update information and the
// web pages that a hand-off opens.
#include "dev_backend.h"

#include <QTimer>

using nlohmann::ordered_json;

namespace {

// The billing routes have a helper of the same name. Both sit in unnamed namespaces, so they do
// not clash at link time.
std::string s(const QString &text)
{
    return text.toStdString();
}

// Used for the ticket list and for the single ticket. Messages are left out, and the single-ticket
// route adds them next to the summary.
ordered_json ticketSummary(const DevTicket &t)
{
    return {{"id", s(t.id)},
            {"number", t.number},
            {"subject", s(t.subject)},
            {"status", s(t.status)},
            {"channel", "app"},
            {"category", s(t.category)},
            {"created_at", s(DevState::iso(t.createdAt))},
            {"updated_at", s(DevState::iso(t.updatedAt))}};
}

// Searches one account only, so the id of another user's ticket gives null and the routes answer
// 404. The pointer refers into the ticket list and must not be kept after that list changes.
DevTicket *findTicket(DevAccount &a, const QString &id)
{
    for (DevTicket &t : a.tickets) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

void scheduleOperatorReply(DevBackend &backend, const QString &accountId, const QString &ticketId)
{
    // A negative delay turns automatic replies off. Zero still replies, on a later pass of the
    // event loop.
    if (backend.autoReplyMs < 0) return;
    // The ids are captured by value and looked up again when the timer fires, because a pointer to
    // the account or ticket could be stale by then. With the backend as context object, the timer
    // does nothing once the backend is destroyed.
    QTimer::singleShot(backend.autoReplyMs, &backend, [&backend, accountId, ticketId] {
        DevAccount *a = backend.state().accountById(accountId);
        DevTicket *t = a ? findTicket(*a, ticketId) : nullptr;
        if (!t) return;
        // The closing false leaves the message unread, so it raises the unread count. The user's
        // own messages are stored with true.
        t->messages.append({DevState::randomToken("msg_", 6), QStringLiteral("operator"),
                            QStringLiteral("Thanks for writing. An engineer is looking into it."),
                            DevState::now(), false});
        t->updatedAt = DevState::now();
        t->status = QStringLiteral("answered");
        // This runs after the request handler has returned, so it saves the change itself.
        backend.persist();
    });
}

} // namespace

void addContentRoutes(DevBackend &b)
{
    b.addRoute("GET", "/v1/support/unread-count", true, [](DevCall &call) {
        int count = 0;
        for (const DevTicket &t : call.account->tickets)
            for (const DevTicketMessage &m : t.messages)
                count += !m.readByUser;
        return DevReply::json(200, {{"count", count}});
    });

    b.addRoute("GET", "/v1/support/tickets", true, [](DevCall &call) {
        // Without the parameter all tickets are listed. A status that no ticket has gives an empty
        // list, not an error.
        const QString status =
            call.request.queryValue(QStringLiteral("status")).value_or(QStringLiteral("all"));
        ordered_json list = ordered_json::array();
        for (const DevTicket &t : call.account->tickets) {
            if (status == QLatin1String("all") || t.status == status) list.push_back(ticketSummary(t));
        }
        return DevReply::json(200, {{"tickets", list}});
    });

    b.addRoute("GET", "/v1/support/tickets/{id}", true, [](DevCall &call) {
        DevTicket *t = findTicket(*call.account, call.params.at(0));
        if (!t) return DevReply::error(404, QStringLiteral("ticket_not_found"));
        ordered_json messages = ordered_json::array();
        for (DevTicketMessage &m : t->messages) {
            // Opening a ticket marks its messages as read, so this GET changes state and lowers
            // the unread count. The loop needs a non-const reference for that.
            m.readByUser = true;
            messages.push_back({{"id", s(m.id)},
                                {"author_type", s(m.authorType)},
                                {"body", s(m.body)},
                                {"created_at", s(DevState::iso(m.createdAt))}});
        }
        return DevReply::json(200, {{"ticket", ticketSummary(*t)}, {"messages", messages}});
    });

    b.addRoute("POST", "/v1/support/tickets/{id}/messages", true, [](DevCall &call) {
        DevTicket *t = findTicket(*call.account, call.params.at(0));
        if (!t) return DevReply::error(404, QStringLiteral("ticket_not_found"));
        // Trimming first means a message of spaces alone is refused as empty. All refusals come
        // before the ticket is touched.
        const QString body = call.bodyText("body").trimmed();
        if (body.isEmpty()) return DevReply::error(400, QStringLiteral("empty_message"));
        if (t->status == QLatin1String("closed"))
            return DevReply::error(409, QStringLiteral("ticket_closed"));
        const QString id = DevState::randomToken("msg_", 6);
        t->messages.append({id, QStringLiteral("user"), body, DevState::now(), true});
        t->updatedAt = DevState::now();
        // A new user message puts an answered ticket back to open, and the scheduled operator
        // reply later sets it to answered again.
        t->status = QStringLiteral("open");
        scheduleOperatorReply(call.backend, call.account->id, t->id);
        return DevReply::json(201, {{"id", s(id)}});
    });

    b.addRoute("POST", "/v1/support/tickets", true, [](DevCall &call) {
        const ordered_json body = call.body();
        const QString text = call.bodyText("body");
        const QString subject = call.bodyText("subject");
        // A subject and the category key are required, while an empty message text is accepted.
        // contains is false for JSON that is not an object, so such bodies stop here and never
        // reach the value call below, which would throw on them.
        if (subject.isEmpty() || !body.contains("category"))
            return DevReply::error(400, QStringLiteral("invalid_ticket"));
        DevTicket t;
        t.id = DevState::randomToken("tkt_", 6);
        // The ticket takes the current number and the counter moves on: with 41 stored, this
        // ticket is 41 and the next is 42.
        t.number = call.state.nextTicketNumber++;
        t.subject = subject;
        t.category = call.bodyText("category");
        t.createdAt = DevState::now();
        t.updatedAt = t.createdAt;
        t.context = body.value("context", ordered_json::object());
        t.logs = call.bodyText("logs");
        t.messages.append(
            {DevState::randomToken("msg_", 6), QStringLiteral("user"), text, t.createdAt, true});
        // The newest ticket goes first. The list receives a copy, so the local t can still be read
        // for the reply below.
        call.account->tickets.prepend(t);
        scheduleOperatorReply(call.backend, call.account->id, t.id);
        return DevReply::json(201, {{"id", s(t.id)}, {"number", t.number}});
    });

    b.addRoute("POST", "/v1/support/client-errors", true, [](DevCall &call) {
        // The report is stored as received, without checking its fields.
        call.state.clientErrors.append(call.body());
        return DevReply::json(202, {{"ok", true}});
    });

    b.addRoute("GET", "/v1/me/branding", true,
               [](DevCall &call) { return DevReply::json(200, call.state.branding); });

    b.addRoute("GET", "/v1/me/announcements", true, [](DevCall &call) {
        const QString lang = call.request.queryValue(QStringLiteral("lang")).value_or(QStringLiteral("en"));
        ordered_json list = ordered_json::array();
        for (const DevAnnouncement &a : call.state.announcements) {
            // Dismissals are kept per account, so hiding an announcement does not affect other
            // users.
            if (call.account->dismissedAnnouncements.contains(a.id)) continue;
            // An announcement without a text in the requested language falls back to English, and
            // locale reports the language really used: lang=de with only an English text returns
            // "en".
            const QString locale = a.texts.contains(lang) ? lang : QStringLiteral("en");
            const auto text = a.texts.value(locale);
            list.push_back(
                {{"id", s(a.id)},
                 {"style", s(a.style)},
                 {"title", s(text.first)},
                 {"body", s(text.second)},
                 {"cta_url", a.ctaUrl.isEmpty() ? ordered_json() : ordered_json(s(a.ctaUrl))},
                 {"cta_label", a.ctaLabel.isEmpty() ? ordered_json() : ordered_json(s(a.ctaLabel))},
                 {"dismissible", a.dismissible},
                 {"locale", s(locale)}});
        }
        return DevReply::json(200, {{"announcements", list}});
    });

    b.addRoute("POST", "/v1/me/announcements/{id}/dismiss", true, [](DevCall &call) {
        // Dismissing the same id again has no further effect and also answers 204.
        call.account->dismissedAnnouncements.insert(call.params.at(0));
        return DevReply::empty(204);
    });

    b.addRoute("GET", "/v1/public/updates/{platform}", false, [](DevCall &call) {
        const std::string platform = s(call.params.at(0));
        // The check must come before at(), which throws for a missing key.
        if (!call.state.updates.contains(platform))
            return DevReply::error(404, QStringLiteral("unknown_platform"));
        return DevReply::json(200, call.state.updates.at(platform));
    });

    // One handler serves both routes below and ignores the page name and the query, so any
    // hand-off address that reaches them shows this same text.
    auto page = [](DevCall &call) {
        const QByteArray html =
            "<!doctype html><title>Naveth</title><p>Development back end: the web account "
            "pages are not simulated. Close this tab and return to the app.</p>";
        return DevReply{200, {{"Content-Type", "text/html; charset=utf-8"}}, html, false};
    };
    // Both forms are needed, because web-handoff falls back to /app but also keeps longer paths
    // such as /app/billing.
    b.addRoute("GET", "/app", false, page);
    b.addRoute("GET", "/app/{page}", false, page);
}
