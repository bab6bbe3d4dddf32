/*
 * Reads the policy engine's state document, handing each element of its category list to
 * PolicyCategory::fromJson.
 */
#include "policy_status.h"

#include "json_fields.h"

using namespace json_fields;

PolicyStatus PolicyStatus::fromJson(const nlohmann::json &map)
{
    requireObject(map, "the policy document");
    PolicyStatus s;
    s.active = boolean(map, "active", false);
    s.reason = text(map, "reason");
    s.bundleRev = truncatedNumber(map, "bundle_rev", 0);
    s.activeRuleCount = integer(map, "active_rule_count", 0);
    // Without a list, categories stays empty; one bad element throws out of the loop and rejects
    // the whole document.
    if (const auto *categories = find(map, "categories")) {
        if (!categories->is_array()) kindError("categories", "a list");
        for (const auto &element : *categories)
            s.categories.append(PolicyCategory::fromJson(element));
    }
    return s;
}
