// The encoders of URL parts. Whatever the text: a path segment holds only unreserved characters and
// escapes, a query value those and "+", and percent-decoding (with "+" as a blank for the query)
// gives the text back.
#include "services/http/url_codec.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

bool onlyAllowed(const QString &encoded, bool plus)
{
    for (const QChar c : encoded) {
        const char16_t u = c.unicode();
        const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                                u == '-' || u == '.' || u == '_' || u == '~';
        if (!unreserved && u != '%' && !(plus && u == '+')) return false;
    }
    return true;
}

QString decoded(QString encoded, bool plusAsBlank)
{
    if (plusAsBlank) encoded.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toLatin1()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString segment = urlcodec::segment(text);
    if (!onlyAllowed(segment, false) || decoded(segment, false) != text) std::abort();
    const QString value = urlcodec::queryValue(text);
    if (!onlyAllowed(value, true) || decoded(value, true) != text) std::abort();
    return 0;
}
