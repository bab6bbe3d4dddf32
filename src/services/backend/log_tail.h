#pragma once

#include <QString>

#include <optional>

// The last lines of a text file, read backwards from its end so that a huge file costs no more than
// the lines wanted. Blocking: run it on a worker.
class LogTail {
public:
    static constexpr int kDefaultLines = 500;
    static constexpr qint64 kDefaultByteCap = 1 << 20;

    // The last `maxLines` lines (ended by LF, CR LF or CR) joined by LF, without a final LF; at most
    // `byteCap` bytes are read, and a line cut by the cap is left out. Absent when the file is missing,
    // unreadable or not UTF-8; then `failure`, when given, says which in a short text.
    static std::optional<QString> read(const QString &path, int maxLines = kDefaultLines,
                                       qint64 byteCap = kDefaultByteCap, QString *failure = nullptr);
};
