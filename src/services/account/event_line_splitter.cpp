#include "event_line_splitter.h"

#include "services/http/backend_error.h"

#include <QStringDecoder>

void EventLineSplitter::emitLine(QStringList &out)
{
    // A leading U+FEFF is kept: a line that starts with it is not an "event:" line.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString line = decoder.decode(pending_);
    pending_.clear();
    if (decoder.hasError()) throw FormatError(QStringLiteral("event stream is not valid UTF-8"));
    out.append(line);
}

QStringList EventLineSplitter::feed(QByteArrayView piece)
{
    if (failure_) throw FormatError(*failure_);
    QStringList lines;
    try {
        split(piece, lines);
    } catch (const FormatError &error) {
        if (lines.isEmpty()) throw;
        failure_ = error.text();
    }
    return lines;
}

void EventLineSplitter::split(QByteArrayView piece, QStringList &lines)
{
    for (const char c : piece) {
        if (afterCr_) {
            afterCr_ = false;
            if (c == '\n') continue;
        }
        if (c == '\r') {
            emitLine(lines);
            afterCr_ = true;
        } else if (c == '\n') {
            emitLine(lines);
        } else {
            if (pending_.size() >= kMaxLineBytes)
                throw FormatError(QStringLiteral("event stream line longer than 64 KiB"));
            pending_.append(c);
        }
    }
}

QStringList EventLineSplitter::finish()
{
    if (failure_) throw FormatError(*failure_);
    QStringList lines;
    if (!pending_.isEmpty()) emitLine(lines);
    afterCr_ = false;
    return lines;
}

std::optional<QString> EventLineSplitter::eventName(const QString &line)
{
    if (!line.startsWith(QLatin1String("event:"))) return std::nullopt;
    return line.mid(6).trimmed();
}
