/*
 * Converts rules between the struct and two JSON shapes, the stored one and the overlay. Both
 * readers use textOr, which separates a missing member, given its default, from one of the wrong
 * kind, which rejects that rule. The overlay reader also drops empty domains, which the stored
 * form lets through.
 */
#include "personal_rule.h"

namespace {

// A text member, or `fallback` when it is absent or null; absent when it holds another kind.
std::optional<QString> textOr(const nlohmann::json &object, const char *key, const QString &fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (!it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

nlohmann::ordered_json PersonalRule::toJson() const
{
    // A braced list of pairs that each start with a text becomes a JSON object, not an array.
    return {{"domain", domain.toStdString()}, {"action", action.toStdString()}};
}

std::optional<PersonalRule> PersonalRule::fromJson(const nlohmann::json &value)
{
    if (!value.is_object()) return std::nullopt;
    const auto domain = textOr(value, "domain", QString());
    const auto action = textOr(value, "action", QStringLiteral("bypass"));
    // An empty object passes as an empty domain with "bypass", while {"action": 5} is refused.
    if (!domain || !action) return std::nullopt;
    return PersonalRule{*domain, *action};
}

nlohmann::ordered_json PersonalRule::toOverlayEntry() const
{
    return {{"type", "domain_suffix"}, {"value", domain.toStdString()}, {"action", action.toStdString()}};
}

nlohmann::ordered_json PersonalRule::toOverlay(const QList<PersonalRule> &rules)
{
    // Made an array up front so that no rules gives [] and not null.
    auto overlay = nlohmann::ordered_json::array();
    for (const auto &rule : rules)
        overlay.push_back(rule.toOverlayEntry());
    return overlay;
}

QList<PersonalRule> PersonalRule::fromOverlay(const nlohmann::json &array)
{
    QList<PersonalRule> rules;
    // Something other than an array reads as no rules, so a caller that must tell the two apart
    // has to check first.
    if (!array.is_array()) return rules;
    for (const auto &entry : array) {
        if (!entry.is_object()) continue;
        const auto value = textOr(entry, "value", QString());
        const auto action = textOr(entry, "action", QStringLiteral("bypass"));
        if (!value || !action) continue;
        // The trimmed text is what is kept: " example.com " becomes "example.com". Letter case and
        // duplicates stay as they came.
        const QString domain = value->trimmed();
        if (domain.isEmpty()) continue;
        rules.append({domain, *action});
    }
    return rules;
}
