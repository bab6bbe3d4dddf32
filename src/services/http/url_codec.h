#pragma once

#include <QString>

// Encodings for back-end URLs, written out because QUrl/QUrlQuery treat "+" and "/" their own way.
namespace urlcodec {

// One path segment: everything but A-Z a-z 0-9 - . _ ~ is percent-encoded ("/" and blanks included).
// "", "." and ".." cannot be sent as a segment (URLs resolve them away); callers refuse them.
QString segment(const QString &value);
// A query value: blanks as "+", every reserved character percent-encoded.
QString queryValue(const QString &value);

} // namespace urlcodec
