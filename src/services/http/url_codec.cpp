/*
 * Percent-encodes text for URLs, byte by byte over its UTF-8 form. Both public functions share one
 * loop and differ only in how they write a blank.
 */
#include "url_codec.h"

namespace urlcodec {

namespace {

bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

QString encode(const QString &value, bool spaceAsPlus)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QString out;
    // A byte becomes three characters at most, so the text never has to grow.
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        // A plain char may be signed, and a negative value would index outside hex. "é" is the
        // bytes C3 A9 and gives "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(c)) {
            out += QLatin1Char(c);
        } else if (c == ' ' && spaceAsPlus) {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 0x0F]);
        }
    }
    return out;
}

} // namespace

QString segment(const QString &value)
{
    return encode(value, false);
}

QString queryValue(const QString &value)
{
    return encode(value, true);
}

} // namespace urlcodec
