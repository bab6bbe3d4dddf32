// The stored tunnel configurations: a JSON array read element by element. Any element that reads
// must write back the same configuration, and its core start document must be readable JSON. An empty
// discovery address is not written, so it reads back as the built-in one.
#include "services/tunnel/tunnel_config.h"
#include "util/bounded_json.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto list = boundedjson::tryParseDroppingDeep<nlohmann::ordered_json>(text);
    if (!list.is_array()) return 0;
    for (const auto &element : list) {
        if (!element.is_object()) continue;
        TunnelConfig config;
        try {
            config = TunnelConfig::fromMap(element);
            (void)TunnelConfig::fromMap(nlohmann::json(element)); // the unordered reader too
        } catch (const nlohmann::json::exception &) {
            continue;
        }
        TunnelConfig expected = config;
        if (expected.discoverUrl.isEmpty()) expected.discoverUrl = TunnelConfig().discoverUrl;
        if (!(TunnelConfig::fromMap(config.toMap()) == expected)) std::abort();
        if (boundedjson::tryParse(config.toJson().toStdString()).is_discarded()) std::abort();
    }
    return 0;
}
