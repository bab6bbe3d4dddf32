/*
 * Converts a location choice to and from JSON by walking one table that pairs each key with a
 * struct member. The test for an automatic choice walks the same table, so all three agree on
 * which parts exist.
 */
#include "location_selection.h"

#include <stdexcept>

namespace location_selection {

namespace {

using Member = std::optional<QString> LocationSelection::*;

struct Field {
    const char *key;
    Member member;
};

// The row order is the order of the written JSON. A part without a row here would be neither
// saved, loaded nor counted.
constexpr Field fields[] = {
    {"country", &LocationSelection::country},      {"city", &LocationSelection::city},
    {"server", &LocationSelection::server},        {"entry_country", &LocationSelection::entryCountry},
    {"entry_city", &LocationSelection::entryCity}, {"entry_server", &LocationSelection::entryServer},
};

} // namespace

bool isAutomatic(const LocationSelection &selection)
{
    for (const Field &f : fields) {
        if (selection.*f.member) return false;
    }
    return true;
}

nlohmann::ordered_json toJson(const LocationSelection &selection)
{
    // The ordered type keeps insertion order; the plain one would sort "city" before "country".
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const Field &f : fields) {
        if (const auto &value = selection.*f.member) out[f.key] = value->toStdString();
    }
    return out;
}

LocationSelection fromJson(const nlohmann::json &object)
{
    if (!object.is_object()) throw std::invalid_argument("location selection: not an object");
    LocationSelection out;
    for (const Field &f : fields) {
        const auto it = object.find(f.key);
        // From {"country": "de", "city": null} only the country is set. Keys outside the table are
        // ignored.
        if (it == object.end() || it->is_null()) continue;
        if (!it->is_string())
            throw std::invalid_argument(std::string("location selection: ") + f.key + " is not a text");
        out.*f.member = QString::fromStdString(it->get<std::string>());
    }
    return out;
}

} // namespace location_selection
