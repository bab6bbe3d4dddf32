#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

// Splits an event-stream body into lines as its pieces arrive: a line ends at LF, CRLF or CR, also
// when the CR and the LF come in different pieces. Empty lines are skipped, a run of them in one pass,
// so a flood of bare line breaks costs a scan and nothing more. A U+FEFF at a line's start stays in the
// line. Lines must be UTF-8 and at most 64 KiB; otherwise FormatError. Lines completed before the fault
// are still handed out; the error comes at the next call.
class EventLineSplitter {
public:
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;

    QStringList feed(QByteArrayView piece);
    // The last line when the body ended without a line break.
    QStringList finish();

    // The event name of a line that begins with "event:", trimmed; nothing for any other line.
    static std::optional<QString> eventName(const QString &line);

private:
    void split(QByteArrayView piece, QStringList &lines);
    void emitLine(QStringList &out);

    QByteArray pending_;
    std::optional<QString> failure_;
};
