/*
 * Measures all the pieces first, so that the joined text is appended into one reserved buffer.
 */
#include "l10n/message_text.h"

namespace l10n {

QString joinPieces(std::initializer_list<QStringView> pieces)
{
    qsizetype size = 0;
    for (QStringView piece : pieces)
        size += piece.size();
    QString text;
    text.reserve(size);
    for (QStringView piece : pieces)
        text.append(piece);
    return text;
}

} // namespace l10n
