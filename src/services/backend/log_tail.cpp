#include "log_tail.h"

#include <QFile>
#include <QList>
#include <QStringDecoder>

namespace {

constexpr qint64 kChunk = 64 * 1024;

// Splits at LF, CR LF and CR; a break at the very end opens no further line.
QList<QByteArrayView> splitLines(QByteArrayView bytes)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r') continue;
        lines.append(bytes.sliced(start, i - start));
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.append(bytes.sliced(start));
    return lines;
}

} // namespace

std::optional<QString> LogTail::read(const QString &path, int maxLines, qint64 byteCap, QString *failure)
{
    const auto fail = [failure](const QString &why) -> std::optional<QString> {
        if (failure) *failure = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.exists()) return fail(QStringLiteral("the file does not exist"));
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    const qint64 size = file.size();

    QByteArray window;
    qint64 pos = size;
    QList<QByteArrayView> lines;
    for (;;) {
        const qint64 step = std::min({kChunk, pos, byteCap - qint64(window.size())});
        if (step > 0) {
            pos -= step;
            if (!file.seek(pos)) return fail(file.errorString());
            const QByteArray chunk = file.read(step);
            if (chunk.size() < 0) return fail(file.errorString());
            // Fewer bytes than the file's size promised: it shrank, or the device gave up.
            if (chunk.size() != step)
                return fail(QStringLiteral("only %1 of %2 bytes could be read").arg(chunk.size()).arg(step));
            window.prepend(chunk);
        }
        lines = splitLines(window);
        if (pos == 0) break;
        // Not at the file's start: the first piece is a whole line only when a break ends just before it.
        if (step > 0 && lines.size() - 1 < maxLines) continue;
        char before = 0;
        if (!file.seek(pos - 1) || !file.getChar(&before)) return fail(file.errorString());
        const bool firstWhole = before == '\n' || (before == '\r' && !window.startsWith('\n'));
        if (!firstWhole && !lines.isEmpty()) lines.removeFirst();
        break;
    }
    if (lines.size() > maxLines) lines = lines.sliced(lines.size() - maxLines);

    QByteArray joined;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(joined);
    if (decoder.hasError()) return fail(QStringLiteral("the file is not valid UTF-8"));
    return text;
}
