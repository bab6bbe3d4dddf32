#pragma once

#include "policy_category.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

// The state of the core's traffic-policy engine.
struct PolicyStatus {
    bool active = false;
    QString reason;
    std::int64_t bundleRev = 0; // any JSON number, its fraction cut off toward zero
    std::int64_t activeRuleCount = 0;
    QList<PolicyCategory> categories;

    // Throws nlohmann::json::type_error on a value of the wrong kind, also inside any category.
    static PolicyStatus fromJson(const nlohmann::json &map);

    bool operator==(const PolicyStatus &) const = default;
};
