#pragma once

#include "services/tunnel/tunnel_config.h"

#include <QString>

#include <optional>

// A tunnel configuration carried by a QR code:
//   naveth://[user[:...]:key@]host[:port][/path][?tr=&sni=&fp=&tp=&dns=][#fragment]
// The user information is taken as written; query values are decoded with "+" as a blank. An IPv6
// host keeps its brackets ("[2001:db8::1]:443"). Missing or zero port: 443.
struct ConfigUriResult {
    enum class Outcome { Imported, WrongScheme, Malformed };
    Outcome outcome = Outcome::Malformed;
    std::optional<TunnelConfig> config; // only for Imported
    QString problem;                    // a short English text for Malformed
};

// Never throws, whatever the text.
ConfigUriResult parseConfigUri(const QString &text) noexcept;
