#include "event_line_splitter.h"

#include "services/http/backend_error.h"

#include <QStringDecoder>

#include <algorithm>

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
    // With empty lines skipped, any run of CR and LF is one break: a CRLF split between pieces needs
    // no memory of the CR.
    const auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    const char *at = piece.begin();
    const char *const end = piece.end();
    while (at != end) {
        const char *brk = std::find_if(at, end, isBreak);
        if (pending_.size() + (brk - at) > kMaxLineBytes)
            throw FormatError(QStringLiteral("event stream line longer than 64 KiB"));
        pending_.append(at, brk - at);
        if (brk == end) break;
        if (!pending_.isEmpty()) emitLine(lines);
        at = std::find_if_not(brk, end, isBreak);
    }
}

QStringList EventLineSplitter::finish()
{
    if (failure_) throw FormatError(*failure_);
    QStringList lines;
    if (!pending_.isEmpty()) emitLine(lines);
    return lines;
}

std::optional<QString> EventLineSplitter::eventName(const QString &line)
{
    if (!line.startsWith(QLatin1String("event:"))) return std::nullopt;
    return line.mid(6).trimmed();
}
