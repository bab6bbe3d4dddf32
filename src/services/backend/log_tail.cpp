#include "log_tail.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr qint64 kChunk = 64 * 1024;
constexpr QByteArrayView kCutMarker = "\xe2\x80\xa6\n"; // "…" and a line feed

// Lines gathered from a file's bytes handed over back to front, a chunk at a time. Each byte is looked
// at once; a line keeps at most its last maxLineBytes.
class BackwardLines {
public:
    explicit BackwardLines(const LogTail::Options &options) : options_(options) {}

    // The bytes just before those given so far. True once the lines wanted are complete.
    bool feed(const char *bytes, qsizetype size)
    {
        qsizetype end = size;
        if (crBeforeLf_) {
            crBeforeLf_ = false;
            if (end > 0 && bytes[end - 1] == '\r') --end;
        }
        findBreaks(bytes, end);
        for (auto brk = breaks_.rbegin(); brk != breaks_.rend(); ++brk) {
            if (*brk >= end) continue; // the CR of a CR LF taken with its LF
            keep(bytes + *brk + 1, end - *brk - 1);
            // A break at the very end of the file opens no further line.
            if (seenAny_ && endLine()) return true;
            seenAny_ = true;
            end = *brk;
            if (bytes[end] == '\n') {
                if (end > 0 && bytes[end - 1] == '\r')
                    --end;
                else if (end == 0)
                    crBeforeLf_ = true; // a CR ending the chunk before belongs to this break
            }
        }
        keep(bytes, end);
        return false;
    }

    // The file's first byte was reached: the line begun is whole, unless the file is empty.
    void endAtStart(bool fileEmpty)
    {
        if (!fileEmpty) endLine();
    }

    // The byte cap ended the read; `before` is the byte just before the bytes read. The line begun is
    // whole only when a break ends there.
    void endAtCap(char before)
    {
        const bool whole = before == '\n' || (before == '\r' && options_.breakAtCr && !crBeforeLf_);
        if (whole) endLine();
    }

    // Oldest first, joined by LF.
    QByteArray joined() const
    {
        QByteArray out;
        for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
            if (it != lines_.rbegin()) out += '\n';
            out += *it;
        }
        return out;
    }

private:
    // Where the breaks are in the first `size` bytes, in order. memchr runs through a long line fast.
    void findBreaks(const char *bytes, qsizetype size)
    {
        breaks_.clear();
        for (const char *at = bytes, *end = bytes + size;
             (at = static_cast<const char *>(std::memchr(at, '\n', std::size_t(end - at)))); ++at)
            breaks_.push_back(at - bytes);
        if (!options_.breakAtCr) return;
        const std::size_t lfs = breaks_.size();
        for (const char *at = bytes, *end = bytes + size;
             (at = static_cast<const char *>(std::memchr(at, '\r', std::size_t(end - at)))); ++at)
            breaks_.push_back(at - bytes);
        std::inplace_merge(breaks_.begin(), breaks_.begin() + qsizetype(lfs), breaks_.end());
    }

    void keep(const char *bytes, qsizetype size)
    {
        if (size <= 0) return;
        seenAny_ = true;
        if (options_.maxLineBytes > 0) {
            const qint64 room = options_.maxLineBytes - kept_;
            if (size > room) {
                cut_ = true;
                bytes += size - room;
                size = qsizetype(std::max<qint64>(room, 0));
            }
            if (size == 0) return;
        }
        pieces_.emplace_back(bytes, size);
        kept_ += size;
    }

    bool endLine()
    {
        QByteArray line;
        line.reserve(kept_ + (cut_ ? kCutMarker.size() : 0));
        for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it)
            line += *it;
        if (cut_) {
            // Start at a character: drop the continuation bytes of one cut in two.
            qsizetype from = 0;
            while (from < line.size() && from < 3 && (quint8(line[from]) & 0xc0) == 0x80)
                ++from;
            line.remove(0, from);
            line.prepend(kCutMarker);
        }
        lines_.push_back(std::move(line));
        pieces_.clear();
        kept_ = 0;
        cut_ = false;
        return lines_.size() >= std::size_t(std::max(options_.maxLines, 0));
    }

    const LogTail::Options &options_;
    std::vector<QByteArray> lines_;  // newest first
    std::vector<QByteArray> pieces_; // of the line begun, newest first
    std::vector<qsizetype> breaks_; // in the chunk being read
    qint64 kept_ = 0;
    bool cut_ = false;
    bool seenAny_ = false;
    bool crBeforeLf_ = false; // the last break seen was an LF at the start of its chunk
};

} // namespace

std::optional<QString> LogTail::read(const QString &path, const Options &options, QString *failure,
                                     std::stop_token stop)
{
    const auto fail = [failure](const QString &why) -> std::optional<QString> {
        if (failure) *failure = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.exists()) return fail(QStringLiteral("the file does not exist"));
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    const qint64 size = file.size();

    BackwardLines lines(options);
    QByteArray chunk(qsizetype(std::min(kChunk, std::max<qint64>(size, 1))), Qt::Uninitialized);
    qint64 pos = size;
    qint64 taken = 0;
    bool done = options.maxLines <= 0;
    while (pos > 0 && !done) {
        if (stop.stop_requested()) return fail(QStringLiteral("the read was stopped"));
        const qint64 step = std::min({kChunk, pos, options.byteCap - taken});
        if (step <= 0) break;
        pos -= step;
        taken += step;
        if (!file.seek(pos)) return fail(file.errorString());
        const qint64 got = file.read(chunk.data(), step);
        if (got < 0) return fail(file.errorString());
        // Fewer bytes than the file's size promised: it shrank, or the device gave up.
        if (got != step) return fail(QStringLiteral("only %1 of %2 bytes could be read").arg(got).arg(step));
        done = lines.feed(chunk.constData(), qsizetype(step));
    }
    if (!done && pos == 0) {
        lines.endAtStart(size == 0);
    } else if (!done) {
        char before = 0;
        if (!file.seek(pos - 1) || !file.getChar(&before)) return fail(file.errorString());
        lines.endAtCap(before);
    }

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(lines.joined());
    if (decoder.hasError() && !options.replaceInvalid) return fail(QStringLiteral("the file is not valid UTF-8"));
    return text;
}

std::optional<QString> LogTail::read(const QString &path, int maxLines, qint64 byteCap, QString *failure)
{
    return read(path, Options{maxLines, byteCap, 0, true}, failure);
}
