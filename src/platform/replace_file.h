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
// Copies of the file that an earlier write left when its process ended midway are removed first.
bool writeWholeFile(const QString &path, QByteArrayView bytes, FileAccess access, QString *error = nullptr);

// Removes what a write of a file in `folder` whose name matches `namePattern` (a wildcard, "*" and "?")
// leaves when its process is killed between its steps: the new bytes under the name, a dot and six
// letters or digits, which may be a copy of a secret.
void removeWriteLeftovers(const QString &folder, const QString &namePattern);
