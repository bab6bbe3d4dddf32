#include "services/tunnel/dns_upstream.h"

#include <QStringList>

namespace {

bool asciiDigits(QStringView s, qsizetype most)
{
    if (s.isEmpty() || s.size() > most) return false;
    for (const QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Four decimal parts of 0 to 255, without leading zeros (which some readers take for octal).
bool isIpv4(QStringView s)
{
    const auto parts = s.split(u'.');
    if (parts.size() != 4) return false;
    for (const QStringView part : parts) {
        if (!asciiDigits(part, 3) || (part.size() > 1 && part.front() == u'0') || part.toInt() > 255)
            return false;
    }
    return true;
}

bool isHexGroup(QStringView s)
{
    if (s.isEmpty() || s.size() > 4) return false;
    for (const QChar c : s) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
    }
    return true;
}

// Counts the 16-bit groups of one side of "::"; an IPv4 address may end the address, as two groups.
int groupsOf(QStringView side, bool lastSide)
{
    if (side.isEmpty()) return 0;
    const auto groups = side.split(u':');
    int count = 0;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (lastSide && i + 1 == groups.size() && groups.at(i).contains(u'.')) {
            if (!isIpv4(groups.at(i))) return -1;
            count += 2;
        } else if (isHexGroup(groups.at(i))) {
            ++count;
        } else {
            return -1;
        }
    }
    return count;
}

// The text forms of RFC 4291 without a zone: eight groups, or fewer with one "::".
bool isIpv6(QStringView s)
{
    const qsizetype gap = s.indexOf(u"::");
    if (gap < 0) return groupsOf(s, true) == 8;
    if (s.indexOf(u"::", gap + 1) >= 0) return false;
    const int before = groupsOf(s.left(gap), false);
    const int after = groupsOf(s.mid(gap + 2), true);
    return before >= 0 && after >= 0 && before + after <= 7;
}

// `canonical`: written as the number is, without leading zeros.
std::optional<int> portOf(QStringView s, bool canonical = false)
{
    if (!asciiDigits(s, 5) || (canonical && s.front() == u'0')) return std::nullopt;
    const int port = s.toInt();
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

QString joined(QStringView host, int port)
{
    return host.toString() + QStringLiteral(":") + QString::number(port);
}

} // namespace

bool isDnsUpstream(const QString &upstream)
{
    const qsizetype colon = upstream.lastIndexOf(u':');
    if (colon < 0) return false;
    const QStringView host = QStringView(upstream).left(colon);
    const std::optional<int> port = portOf(QStringView(upstream).mid(colon + 1), true);
    if (!port) return false;
    if (host.startsWith(u'[') && host.endsWith(u']') && host.size() > 2) return isIpv6(host.mid(1, host.size() - 2));
    return isIpv4(host);
}

std::optional<QString> dnsUpstreamFromText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    const QStringView s(t);
    if (s.startsWith(u'[')) {
        const qsizetype close = s.indexOf(u']');
        if (close < 0 || !isIpv6(s.mid(1, close - 1))) return std::nullopt;
        const QStringView rest = s.mid(close + 1);
        if (rest.isEmpty()) return joined(s.left(close + 1), 53);
        const std::optional<int> port = rest.startsWith(u':') ? portOf(rest.mid(1)) : std::nullopt;
        if (!port) return std::nullopt;
        return joined(s.left(close + 1), *port);
    }
    if (s.count(u':') > 1) {
        // Without brackets a port cannot be told from the address's last group: all of it is the address.
        if (!isIpv6(s)) return std::nullopt;
        return joined(QString(QStringLiteral("[") + t + QStringLiteral("]")), 53);
    }
    const qsizetype colon = s.indexOf(u':');
    const QStringView host = colon < 0 ? s : s.left(colon);
    if (!isIpv4(host)) return std::nullopt;
    if (colon < 0) return joined(host, 53);
    const std::optional<int> port = portOf(s.mid(colon + 1));
    if (!port) return std::nullopt;
    return joined(host, *port);
}
