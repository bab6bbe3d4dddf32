/*
 * Turns scanned text into a TunnelConfig, or into a reason why it cannot be one. parseConfigUri()
 * is the way in and wraps parse(), which first cuts off scheme, authority and query and then
 * splits the authority into user information, host and port. A failed check returns at once, so
 * the TunnelConfig is built only after every part has passed. The pieces are mostly views into one
 * trimmed string, which has to outlive them.
 */
#include "screens/connect/config_uri.h"

#include <QByteArray>
#include <QHash>

namespace {

ConfigUriResult malformed(const char *problem)
{
    ConfigUriResult result;
    result.outcome = ConfigUriResult::Outcome::Malformed;
    result.problem = QString::fromLatin1(problem);
    return result;
}

// Held to ASCII because QChar::isLetter() and isDigit() also accept other scripts. A digit or sign
// may not come first, so "1a:" has no scheme.
bool isSchemeChar(QChar c, bool first)
{
    if (c.isLetter() && c.unicode() < 128) return true;
    return !first && ((c.isDigit() && c.unicode() < 128) || c == u'+' || c == u'-' || c == u'.');
}

// Percent-decoding after "+" became a blank; an escape that is not two hex digits is refused.
std::optional<QString> decodeQueryPart(QString part)
{
    // Before the escapes are decoded, not after: an encoded plus, "%2B", must come out as a plus
    // and not as a blank.
    part.replace(u'+', u' ');
    const QByteArray raw = part.toUtf8();
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out.append(raw[i]);
            continue;
        }
        // Both digits must lie inside the data: "%4" has size 2, which 0 + 2 reaches, so it is
        // refused. "%41" passes and gives 4 * 16 + 1 = 65, "A".
        if (i + 2 >= raw.size()) return std::nullopt;
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int a = hex(raw[i + 1]);
        const int b = hex(raw[i + 2]);
        if (a < 0 || b < 0) return std::nullopt;
        out.append(char(a * 16 + b));
        i += 2;
    }
    // Converted as a whole, since one character may take several escapes: "%C3%A9" is two bytes
    // but a single "é".
    return QString::fromUtf8(out);
}

bool hasBlankOrControl(const QString &text)
{
    for (QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control) return true;
    }
    return false;
}

ConfigUriResult parse(const QString &input)
{
    const QString text = input.trimmed();
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0) return malformed("no scheme");
    for (qsizetype i = 0; i < colon; ++i) {
        if (!isSchemeChar(text[i], i == 0)) return malformed("no scheme");
    }
    // A well-formed foreign scheme has an outcome of its own: "http:" ends here, while text
    // without a colon is Malformed.
    if (text.left(colon).compare(QLatin1String("naveth"), Qt::CaseInsensitive) != 0) {
        ConfigUriResult result;
        result.outcome = ConfigUriResult::Outcome::WrongScheme;
        return result;
    }
    if (!QStringView(text).mid(colon + 1).startsWith(QLatin1String("//"))) return malformed("no host");

    const QStringView rest = QStringView(text).mid(colon + 3);
    const qsizetype authorityEnd = [&] {
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (rest[i] == u'/' || rest[i] == u'?' || rest[i] == u'#') return i;
        }
        return rest.size();
    }();
    const QStringView authority = rest.left(authorityEnd);
    QStringView query;
    {
        const QStringView tail = rest.mid(authorityEnd);
        const qsizetype q = tail.indexOf(u'?');
        const qsizetype hash = tail.indexOf(u'#');
        // A "?" behind the "#" belongs to the fragment. In "/p?tr=a#x" q is 2 and hash is 7, so 7
        // - 2 - 1 = 4 characters are taken, "tr=a".
        if (q >= 0 && (hash < 0 || q < hash)) query = tail.mid(q + 1, hash < 0 ? -1 : hash - q - 1);
    }

    // Split at the last "@", so that the key may itself contain one.
    const qsizetype at = authority.lastIndexOf(u'@');
    const QString userInfo = at >= 0 ? authority.left(at).toString() : QString();
    const QStringView hostPort = at >= 0 ? authority.mid(at + 1) : authority;

    QString host;
    QStringView portText;
    bool hasPort = false;
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0) return malformed("unclosed IPv6 host");
        host = hostPort.left(close + 1).toString();
        const QStringView after = hostPort.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':')) return malformed("text after the host");
            portText = after.mid(1);
            hasPort = true;
        }
        if (host.size() <= 2) return malformed("empty host");
    } else {
        const qsizetype portColon = hostPort.indexOf(u':');
        if (portColon >= 0) {
            // With a second colon the port could not be told from the last group of a bare IPv6
            // address.
            if (hostPort.indexOf(u':', portColon + 1) >= 0) return malformed("IPv6 host without brackets");
            host = hostPort.left(portColon).toString();
            portText = hostPort.mid(portColon + 1);
            hasPort = true;
        } else {
            host = hostPort.toString();
        }
    }
    if (host.isEmpty()) return malformed("empty host");
    if (hasBlankOrControl(host) || hasBlankOrControl(userInfo)) return malformed("blank in the address");

    int port = 443;
    if (hasPort && !portText.isEmpty()) {
        // Five digits keep toInt() clear of overflow, 99999 being the largest. Leading zeros
        // count, so "000443" is refused.
        if (portText.size() > 5) return malformed("port out of range");
        for (QChar c : portText) {
            if (c < u'0' || c > u'9') return malformed("port is not a number");
        }
        const int value = portText.toInt();
        if (value > 65535) return malformed("port out of range");
        if (value != 0) port = value;
    }

    QHash<QString, QString> values; // the last of repeated keys wins
    if (!query.isEmpty()) {
        for (QStringView pair : query.split(u'&')) {
            if (pair.isEmpty()) continue;
            const qsizetype eq = pair.indexOf(u'=');
            // Without "=" eq is -1 and left(-1) gives the whole view, so "sni" alone is a key with
            // an empty value.
            const auto key = decodeQueryPart(pair.left(eq).toString());
            const auto value = decodeQueryPart(eq < 0 ? QString() : pair.mid(eq + 1).toString());
            if (!key || !value) return malformed("bad escape in the query");
            values.insert(*key, *value);
        }
    }

    TunnelConfig config; // fixed fields as the stored defaults
    config.server = host + u':' + QString::number(port);
    const qsizetype firstColon = userInfo.indexOf(u':');
    config.userId = firstColon < 0 ? userInfo : userInfo.left(firstColon);
    // From "u:x:k" the id is "u" and the key "k"; what stands between the first and the last colon
    // is dropped.
    config.psk = firstColon < 0 ? QString() : userInfo.mid(userInfo.lastIndexOf(u':') + 1);
    // An absent key leaves the default in place, but a key given with an empty value overwrites it
    // with "".
    const auto take = [&](const char *key, QString &field) {
        const auto found = values.constFind(QString::fromLatin1(key));
        if (found != values.constEnd()) field = *found;
    };
    take("tr", config.transport);
    take("sni", config.sni);
    take("fp", config.fingerprint);
    take("tp", config.trafficProfile);
    take("dns", config.dnsUpstream);

    ConfigUriResult result;
    result.outcome = ConfigUriResult::Outcome::Imported;
    result.config = std::move(config);
    return result;
}

} // namespace

ConfigUriResult parseConfigUri(const QString &text) noexcept
{
    try {
        return parse(text);
    } catch (...) {
        // An exception leaving a noexcept function would end the program, so it becomes an
        // ordinary Malformed result.
        return malformed("unreadable");
    }
}
