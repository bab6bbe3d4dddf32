// The stored speed-test history and its stamps. The history text is read as stored; whatever it
// holds, reading gives at most what it could, and every result read writes out again.
#include "platform/preferences.h"
#include "services/tunnel/speed_test_history.h"
#include "services/tunnel/speed_test_records.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)parseIsoDateTime(text);

    static Preferences preferences{QString()}; // in memory
    preferences.setString(SpeedTestHistory::key(), text);
    for (const SpeedTestResult &result : SpeedTestHistory(preferences).load()) {
        (void)result.toJson().dump();
        (void)parseIsoDateTime(QString::fromStdString(result.toJson().at("timestamp").get<std::string>()));
    }
    return 0;
}
