/*
 * Turns the core's statistics JSON into a TunnelStats and writes byte counts as short text for
 * display.
 */
#include "tunnel_stats.h"

#include "json_fields.h"

using namespace json_fields;

TunnelStats TunnelStats::fromJson(const nlohmann::json &map)
{
    requireObject(map, "the statistics document");
    TunnelStats s;
    s.bytesUp = integer(map, "bytes_up", 0);
    s.bytesDown = integer(map, "bytes_down", 0);
    // Read for the kind check alone, like the other calls here whose result is dropped.
    integer(map, "active_streams", 0);
    integer(map, "connection_count", 0);
    s.connected = boolean(map, "connected", false);
    s.connState = text(map, "conn_state", QStringLiteral("disconnected"));
    s.killSwitch = boolean(map, "kill_switch", false);
    s.killSwitchArmed = boolean(map, "kill_switch_armed", false);
    s.killSwitchError = text(map, "kill_switch_error");
    integer(map, "uptime_seconds", 0);
    s.transport = text(map, "transport");
    text(map, "active_strategy");
    integer(map, "strategy_switches", 0);
    return s;
}

QString TunnelStats::formatBytes(std::int64_t n)
{
    constexpr std::int64_t kb = 1024, mb = kb * 1024, gb = mb * 1024;
    // Fixed formats: never localised digits.
    if (n < kb) return QString::number(n) + QStringLiteral(" B");
    // The unit is chosen before rounding: 1536 gives "1.5 KB", and 1048575, one byte short of a
    // megabyte, still gives "1024.0 KB".
    if (n < mb) return QString::number(double(n) / kb, 'f', 1) + QStringLiteral(" KB");
    if (n < gb) return QString::number(double(n) / mb, 'f', 1) + QStringLiteral(" MB");
    // The largest unit, so 1024 gigabytes stay "1024.00 GB".
    return QString::number(double(n) / gb, 'f', 2) + QStringLiteral(" GB");
}
