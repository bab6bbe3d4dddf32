#pragma once

#include <QByteArrayView>
#include <QString>

// Moves `from` onto `to` in one step, replacing a file there; false when nothing moved.
bool replaceFile(const QString &from, const QString &to);

enum class FileAccess {
    Kept,     // as the file had it (a new one: the system's default)
    UserOnly, // no one but the user may read it (Paths::keepPrivate)
};

// Puts `bytes` in the place of the file at `path` (made when missing), in one step and only once they
// are on the disk: written, flushed and, where the system can, synced, each without an error. Until
// then the old file stays as it was. QSaveFile alone does not give that: it holds up to 16 KiB in its
// buffer, writes it inside commit(), and commit() still puts the file in place when that write fails
// (a full disk leaves an empty file behind a reported success).
// False when the file could not be written; `error`, when given, then holds the system's reason.
bool writeWholeFile(const QString &path, QByteArrayView bytes, FileAccess access, QString *error = nullptr);
