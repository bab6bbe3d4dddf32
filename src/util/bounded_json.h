#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

// The one way JSON from outside the process or from storage is read. nlohmann's dump, copy and
// comparison recurse once per nesting level, so a document nested a few thousand levels deep
// overflows the stack long after it parsed. Nesting is limited here, while parsing (which does
// not recurse), before any of those see the value.
namespace boundedjson {

// Open arrays and objects at once, the outermost counting as one.
inline constexpr std::size_t maxDepth = 64;

// Thrown for nesting deeper than maxDepth; a json::exception, so callers handle it as bad JSON.
class DepthError : public nlohmann::json::exception {
public:
    DepthError();
};

// The whole document; nlohmann::json::exception when it is malformed (a NUL byte anywhere included) or
// nests too deep.
template <class Json = nlohmann::json> Json parse(std::string_view text);

// The same without throwing: a discarded value (is_discarded()) for either failure.
template <class Json = nlohmann::json> Json tryParse(std::string_view text);

// For stored collections read member by member: a member of the top-level array or object that
// nests too deep is left out, the rest is kept. Malformed text gives a discarded value.
template <class Json = nlohmann::json> Json tryParseDroppingDeep(std::string_view text);

extern template nlohmann::json parse<nlohmann::json>(std::string_view);
extern template nlohmann::ordered_json parse<nlohmann::ordered_json>(std::string_view);
extern template nlohmann::json tryParse<nlohmann::json>(std::string_view);
extern template nlohmann::ordered_json tryParse<nlohmann::ordered_json>(std::string_view);
extern template nlohmann::json tryParseDroppingDeep<nlohmann::json>(std::string_view);
extern template nlohmann::ordered_json tryParseDroppingDeep<nlohmann::ordered_json>(std::string_view);

} // namespace boundedjson
