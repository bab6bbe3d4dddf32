/*
 * Converts the back end's announcements reply into value objects, item by item and in the order
 * sent.
 */
#include "announcement.h"

#include "services/http/json_reader.h"

using nlohmann::json;

Announcement Announcement::fromJson(const json &o)
{
    jsonread::itemObject(o, "announcements");
    Announcement a;
    a.id = jsonread::requiredText(o, "id");
    // The member's initial value is passed as the fallback, so a missing style stays "info" and a
    // missing "dismissible" stays true.
    a.style = jsonread::text(o, "style", a.style);
    a.title = jsonread::text(o, "title");
    a.body = jsonread::text(o, "body");
    a.ctaUrl = jsonread::text(o, "cta_url");
    a.ctaLabel = jsonread::text(o, "cta_label");
    a.dismissible = jsonread::boolean(o, "dismissible", a.dismissible);
    jsonread::optText(o, "locale"); // not kept, but must be a text
    return a;
}

QList<Announcement> Announcement::listFromJson(const json &reply)
{
    QList<Announcement> items;
    // One malformed item throws and so rejects the whole list.
    for (const json &item : jsonread::array(jsonread::object(reply), "announcements"))
        items.append(fromJson(item));
    return items;
}
