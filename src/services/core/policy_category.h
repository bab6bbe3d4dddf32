#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One category of the core's traffic-policy engine.
struct PolicyCategory {
    QString code;
    QString name;
    QString description;
    QString defaultAction = QStringLiteral("tunnel");
    bool serverEnabled = false;
    std::optional<bool> userOverride; // absent: the user has made no choice
    QString actionOverride;           // "" = none

    // Throws nlohmann::json::type_error when the element is not an object or a value has the wrong kind.
    static PolicyCategory fromJson(const nlohmann::json &map);

    bool operator==(const PolicyCategory &) const = default;
};
