#pragma once

#include <QString>

#include <optional>

// What the core accepts as a DNS upstream: an IPv4 address or an IPv6 address in brackets, a colon and
// a port of 1 to 65535 ("9.9.9.9:53", "[2620:fe::fe]:53"). Nothing else reaches it.
bool isDnsUpstream(const QString &upstream);

// The upstream a user's text names, in the core's form: surrounding blanks go, a missing port is 53 and
// a bare IPv6 address is bracketed ("fd00::1" is "[fd00::1]:53"). Absent for anything else, a blank
// text included.
std::optional<QString> dnsUpstreamFromText(const QString &text);
