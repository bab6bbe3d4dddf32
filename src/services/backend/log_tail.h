#pragma once

#include <QString>

#include <optional>
#include <stop_token>

// The last lines of a text file, read backwards from its end so that a huge file costs no more than
// the lines wanted: each byte is looked at once, and no more than the kept lines stay in memory.
// Blocking: run it on a worker.
class LogTail {
public:
    static constexpr int kDefaultLines = 500;
    static constexpr qint64 kDefaultByteCap = 1 << 20;

    struct Options {
        int maxLines = kDefaultLines;
        // At most this many bytes are read; a line cut by the cap is left out.
        qint64 byteCap = kDefaultByteCap;
        // 0: lines are kept whole. Otherwise a longer line keeps only its last bytes, up to this many and
        // from a character's start, after "…" and a line feed.
        qint64 maxLineBytes = 0;
        // A bare CR ends a line too; otherwise only LF and CR LF do.
        bool breakAtCr = true;
        // Bytes that are not UTF-8 read as U+FFFD; otherwise they fail the read.
        bool replaceInvalid = false;
    };

    // The last lines joined by LF, without a final LF. Absent when the file is missing, unreadable or
    // (unless replaceInvalid) not UTF-8, or when `stop` was requested before the read ended; then
    // `failure`, when given, says which in a short text.
    static std::optional<QString> read(const QString &path, const Options &options,
                                       QString *failure = nullptr, std::stop_token stop = {});
    // The last `maxLines` lines ended by LF, CR LF or CR, whole, from at most `byteCap` bytes.
    static std::optional<QString> read(const QString &path, int maxLines = kDefaultLines,
                                       qint64 byteCap = kDefaultByteCap, QString *failure = nullptr);
};
