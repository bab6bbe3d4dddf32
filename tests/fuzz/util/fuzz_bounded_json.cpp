// The bounded JSON reader against nlohmann's own: it reads what nlohmann reads, to the same value, as long
// as the nesting is within the limit, and refuses the rest and any text with a NUL byte. Its throwing,
// quiet and ordered forms agree, a value read writes out and reads back the same, and the form that
// drops deep members keeps nothing past the limit.
#include "util/bounded_json.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using nlohmann::json;

namespace {

void check(bool holds, const char *what)
{
    if (holds) return;
    std::fprintf(stderr, "fuzz_bounded_json: %s\n", what);
    std::abort();
}

// Open containers at the deepest point, counted no further than `limit` + 1.
std::size_t depth(const json &value, std::size_t limit)
{
    if (!value.is_structured() || limit == 0) return value.is_structured() ? 1 : 0;
    std::size_t deepest = 0;
    for (const json &child : value)
        deepest = std::max(deepest, depth(child, limit - 1));
    return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const json bounded = boundedjson::tryParse(text);

    bool thrown = false;
    try {
        (void)boundedjson::parse(text);
    } catch (const json::exception &) {
        thrown = true;
    }
    check(thrown == bounded.is_discarded(), "the throwing and the quiet form disagree");
    check(boundedjson::tryParse<nlohmann::ordered_json>(text).is_discarded() == bounded.is_discarded(),
          "the ordered form disagrees");

    const json reference = json::parse(text.begin(), text.end(), nullptr, false);
    const bool nul = text.find('\0') != std::string_view::npos;
    if (nul) {
        check(bounded.is_discarded(), "text with a NUL byte read");
    } else if (reference.is_discarded()) {
        check(bounded.is_discarded(), "text nlohmann refuses read");
    } else if (depth(reference, boundedjson::maxDepth) > boundedjson::maxDepth) {
        check(bounded.is_discarded(), "nesting past the limit read");
    } else {
        check(!bounded.is_discarded() && bounded == reference, "a value other than nlohmann's");
        check(boundedjson::parse(bounded.dump()) == bounded, "the value does not read back from its text");
    }

    const json dropped = boundedjson::tryParseDroppingDeep(text);
    check(dropped.is_discarded() == (nul || reference.is_discarded()),
          "dropping deep members changed the verdict");
    if (!dropped.is_discarded())
        check(depth(dropped, boundedjson::maxDepth) <= boundedjson::maxDepth, "a member past the limit kept");
    return 0;
}
