/*
 * Reads one category out of its JSON object through the shared json_fields helpers.
 */
#include "policy_category.h"

#include "json_fields.h"

using namespace json_fields;

PolicyCategory PolicyCategory::fromJson(const nlohmann::json &map)
{
    requireObject(map, "a policy category");
    PolicyCategory c;
    c.code = text(map, "code");
    c.name = text(map, "name");
    c.description = text(map, "description");
    c.defaultAction = text(map, "default_action", QStringLiteral("tunnel"));
    c.serverEnabled = boolean(map, "server_enabled", false);
    // The check for the key keeps "no choice made" apart from a stored false.
    if (find(map, "user_override")) c.userOverride = boolean(map, "user_override", false);
    c.actionOverride = text(map, "action_override");
    // Not kept: read only so that a value of the wrong kind throws.
    integer(map, "rule_count", 0);
    return c;
}
