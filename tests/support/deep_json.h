#pragma once

#include <string>

// `depth` arrays inside each other: "[[[]]]" for 3.
inline std::string nestedArrays(int depth)
{
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

// `form` with its "@" replaced by nestedArrays(depth).
inline std::string withNesting(std::string form, int depth)
{
    const auto at = form.find('@');
    if (at != std::string::npos) form.replace(at, 1, nestedArrays(depth));
    return form;
}
