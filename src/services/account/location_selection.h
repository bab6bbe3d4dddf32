#pragma once

#include "location_records.h"

#include <nlohmann/json.hpp>

// The stored and JSON form of the user's location choice (LocationSelection, location_records.h).
namespace location_selection {

bool isAutomatic(const LocationSelection &selection);
// Members "country", "city", "server", "entry_country", "entry_city", "entry_server", in this order,
// each only when its part is present.
nlohmann::ordered_json toJson(const LocationSelection &selection);
// The same members; each must be a text or absent (null counts as absent). Anything else throws
// std::invalid_argument, as does a value that is not an object.
LocationSelection fromJson(const nlohmann::json &object);

} // namespace location_selection
