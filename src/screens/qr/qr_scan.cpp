/*
 * Builds and reads the texts that the QR scanner deals with. Both parsers run the same path:
 * splitUri cuts the text into path and query, queryParameters decodes the pairs, and the parser
 * then picks and checks its own value. A failure at any step gives no value instead of a partial
 * one. qrScanAccepts is the scanner's filter and only runs a parser for referral links.
 */
#include "screens/qr/qr_scan.h"

#include "services/http/url_codec.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringList>

namespace {

// The two prefixes differ at the seventh character, ":" against "-", so no text can start with
// both.
const QLatin1String kConfigPrefix("naveth://");
const QLatin1String kLoginPrefix("naveth-login://");

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding to UTF-8 text; a broken escape or bytes that are not UTF-8 do not read.
std::optional<QString> percentDecode(QStringView part, bool plusAsBlank)
{
    // Escapes are gathered as bytes and decoded together at the end, because one character may
    // span several: "%C3%A9" becomes the bytes C3 A9 and then a single "é".
    const QByteArray raw = part.toUtf8();
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '+' && plusAsBlank) {
            out.append(' ');
        } else if (c == '%') {
            // Both digits must exist: "%41" passes with i at 0 and size 3, while "%4" at the end
            // of the text fails.
            if (i + 2 >= raw.size()) return std::nullopt;
            const int high = hexValue(raw[i + 1]);
            const int low = hexValue(raw[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.append(char(high * 16 + low));
            i += 2;
        } else {
            out.append(c);
        }
    }
    // Stateless makes a sequence cut off at the end count as an error; otherwise the decoder would
    // wait for more bytes.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(out);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The parts of a URI that the readers need.
struct UriParts {
    // Both views point into the text given to splitUri, which must outlive them.
    QStringView path;
    QStringView query;
    bool hasQuery = false;
};

std::optional<UriParts> splitUri(QStringView text)
{
    for (QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control) return std::nullopt;
    }
    UriParts parts;
    QStringView rest = text;
    // The fragment goes first, so that a "?" behind the "#" is not taken for a query.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) rest = rest.left(hash);
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        parts.query = rest.mid(question + 1);
        parts.hasQuery = true;
        rest = rest.left(question);
    }
    // An optional scheme, then an optional authority.
    qsizetype start = 0;
    const qsizetype colon = rest.indexOf(u':');
    const qsizetype slash = rest.indexOf(u'/');
    // A colon after the first slash belongs to the path, as in "/r/a:b", and starts no scheme.
    if (colon > 0 && (slash < 0 || colon < slash)) {
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
        if (!scheme.match(rest.left(colon)).hasMatch()) return std::nullopt;
        start = colon + 1;
    }
    if (rest.mid(start).startsWith(u"//")) {
        const qsizetype authorityEnd = rest.indexOf(u'/', start + 2);
        const QStringView authority =
            authorityEnd < 0 ? rest.mid(start + 2) : rest.mid(start + 2, authorityEnd - start - 2);
        const qsizetype portColon = authority.lastIndexOf(u':');
        // In "[::1]" the last colon is inside the brackets and marks no port; in "[::1]:443" it
        // does, and the digits are checked.
        if (portColon >= 0 && !authority.mid(portColon).contains(u']')) {
            for (QChar c : authority.mid(portColon + 1)) {
                if (!c.isDigit()) return std::nullopt;
            }
        }
        start = authorityEnd < 0 ? rest.size() : authorityEnd;
    }
    parts.path = rest.mid(start);
    return parts;
}

// The query's parameters decoded; when a name occurs twice the last pair wins.
std::optional<QHash<QString, QString>> queryParameters(QStringView query)
{
    QHash<QString, QString> parameters;
    if (query.isEmpty()) return parameters;
    for (QStringView pair : query.split(u'&')) {
        if (pair.isEmpty()) continue;
        const qsizetype equals = pair.indexOf(u'=');
        const auto name = percentDecode(equals < 0 ? pair : pair.left(equals), true);
        // A pair without "=" is a name with an empty value.
        const auto value = percentDecode(equals < 0 ? QStringView() : pair.mid(equals + 1), true);
        if (!name || !value) return std::nullopt;
        parameters.insert(*name, *value);
    }
    return parameters;
}

} // namespace

QString qrLoginUri(const QString &nonce)
{
    return kLoginPrefix + QStringLiteral("?n=") + urlcodec::queryValue(nonce);
}

std::optional<QString> parseQrLoginNonce(const QString &text)
{
    if (!text.startsWith(kLoginPrefix)) return std::nullopt;
    const auto parts = splitUri(text);
    if (!parts) return std::nullopt;
    const auto parameters = queryParameters(parts->query);
    if (!parameters) return std::nullopt;
    const QString nonce = parameters->value(QStringLiteral("n"));
    if (nonce.isEmpty()) return std::nullopt;
    return nonce;
}

std::optional<QString> parseReferralCode(const QString &text)
{
    const QString trimmed = text.trimmed();
    const auto parts = splitUri(trimmed);
    if (!parts) return std::nullopt;
    const auto parameters = queryParameters(parts->query);
    if (!parameters) return std::nullopt;
    QString code = parameters->value(QStringLiteral("ref"));
    // An empty "ref" counts as missing, so the path is still searched.
    if (code.isEmpty()) {
        QStringView path = parts->path;
        if (path.startsWith(u'/')) path = path.mid(1);
        const auto segments = path.split(u'/');
        // The loop stops one short of the end because "r" needs a segment after it. The first such
        // "r" decides, even when its code turns out invalid.
        for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
            if (segments[i] != u"r") continue;
            const auto decoded = percentDecode(segments[i + 1], false);
            if (!decoded) return std::nullopt;
            code = *decoded;
            break;
        }
    }
    if (code.isEmpty()) return std::nullopt;
    // Trimmed again because decoding can bring blanks back: "%20ab12" becomes "AB12".
    code = code.trimmed().toUpper();
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{4,32}$"));
    if (!pattern.match(code).hasMatch()) return std::nullopt;
    return code;
}

bool qrScanAccepts(QrScanMode mode, const QString &text)
{
    switch (mode) {
    case QrScanMode::config:
        // Only the prefix counts here and for sign-in codes; whoever receives the text still has
        // to parse it.
        return text.startsWith(kConfigPrefix);
    case QrScanMode::loginNonce:
        return text.startsWith(kLoginPrefix);
    case QrScanMode::either:
        return text.startsWith(kConfigPrefix) || text.startsWith(kLoginPrefix);
    case QrScanMode::referral:
        return parseReferralCode(text).has_value();
    }
    return false;
}
