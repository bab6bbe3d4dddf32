#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One of the user's per-domain traffic rules. The client makes and acts on "bypass" only; any other
// action read back is kept as it came.
struct PersonalRule {
    QString domain;
    QString action = QStringLiteral("bypass");

    // The stored form {"domain": ..., "action": ...}.
    nlohmann::ordered_json toJson() const;
    // Absent (or null) keys take their defaults; absent when `value` is not an object or a key holds
    // something other than a text.
    static std::optional<PersonalRule> fromJson(const nlohmann::json &value);

    // The form the back end and the core take: {"type": "domain_suffix", "value": ..., "action": ...}.
    nlohmann::ordered_json toOverlayEntry() const;
    static nlohmann::ordered_json toOverlay(const QList<PersonalRule> &rules);
    // Keeps the object entries whose trimmed "value" is not empty; "type" is not looked at. An entry
    // whose "value" or "action" is not a text is dropped: it cannot be read as a rule.
    static QList<PersonalRule> fromOverlay(const nlohmann::json &array);

    bool operator==(const PersonalRule &) const = default;
};
