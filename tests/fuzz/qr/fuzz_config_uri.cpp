// The configuration URI a QR code carries. Whatever the text: no exception (the reader promises
// none), a configuration only with an import, and an imported configuration reads again from
// itself written back as stored JSON.
#include "screens/connect/config_uri.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const ConfigUriResult result = parseConfigUri(text);
    const bool imported = result.outcome == ConfigUriResult::Outcome::Imported;
    if (imported != result.config.has_value()) std::abort();
    if (imported && !(TunnelConfig::fromMap(result.config->toMap()) == *result.config)) std::abort();
    return 0;
}
