// The readers of the core's replies: statistics, policy status and connection tests. The first byte
// picks the reader, the rest is the reply. The statistics reader never throws; the others fail only
// with nlohmann's exceptions, which their callers turn into their failure forms.
#include "services/core/naveth_bridge.h"
#include "services/core/policy_status.h"
#include "util/bounded_json.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char *>(data + 1), size - 1);
    const QString text = QString::fromUtf8(body.data(), qsizetype(body.size()));
    try {
        switch (data[0] % 3) {
        case 0:
            if (const auto stats = NavethBridge::parseStatsJson(text))
                (void)(stats->formattedUp() + stats->formattedDown());
            break;
        case 1: {
            const auto value = boundedjson::parse(body);
            if (value.is_object()) (void)PolicyStatus::fromJson(value);
            break;
        }
        default:
            (void)NavethBridge::parseProbeReply(text);
        }
    } catch (const nlohmann::json::exception &) {
    }
    return 0;
}
