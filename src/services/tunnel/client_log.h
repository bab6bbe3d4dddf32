#pragma once

#include "platform/replace_file.h"

#include <QString>

#include <chrono>
#include <optional>

// The client's diagnostic log: each message goes to the debug output and, as one time-stamped line, to
// naveth-client.log under LOCALAPPDATA. Returns at once; the file is written in call order by one
// writer thread, and lines still queued when the process exits are written before it ends.
void clientLog(const QString &message);

// A text from the core or the back end as it goes into a line: its first 1,024 characters, then
// "… (N more)" for the N characters left out, so one long text cannot push the log's history out.
QString clientLogExcerpt(const QString &text);
inline constexpr qsizetype clientLogExcerptLength = 1024;

// LOCALAPPDATA + "\naveth\naveth-client.log" ("/" on Linux); absent when the variable is unset or empty.
std::optional<QString> clientLogPath();

// Waits until every line logged so far is in the file (tests, and the orderly exit).
void clientLogFlush();

// Local wall-clock time in ISO-8601 without a zone: milliseconds always, microseconds when not zero.
QString clientLogStamp(std::chrono::system_clock::time_point t);

// Tests: the rename that the rotation uses (nullptr: replaceFile).
void setClientLogRenameForTests(bool (*rename)(const QString &, const QString &));

inline constexpr qint64 clientLogMaxBytes = 2 * 1024 * 1024;
