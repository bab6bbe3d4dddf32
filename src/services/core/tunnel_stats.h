#pragma once

#include <QMetaType>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

// One statistics snapshot of the core.
struct TunnelStats {
    std::int64_t bytesUp = 0;
    std::int64_t bytesDown = 0;
    bool connected = false;
    QString connState = QStringLiteral("disconnected");
    bool killSwitch = false;
    bool killSwitchArmed = false;
    QString killSwitchError;
    QString transport;

    // Reads the statistics document. Also checks the kinds of the keys it does not keep; a value of the
    // wrong kind throws nlohmann::json::type_error, so no partial snapshot is ever made.
    static TunnelStats fromJson(const nlohmann::json &map);

    QString formattedUp() const { return formatBytes(bytesUp); }
    QString formattedDown() const { return formatBytes(bytesDown); }

    // "1023 B", "1.5 KB", "1024.0 KB", "1.0 MB", "1.00 GB": powers of 1024 written KB, MB and GB.
    static QString formatBytes(std::int64_t n);

    bool operator==(const TunnelStats &) const = default;
};

Q_DECLARE_METATYPE(TunnelStats)
