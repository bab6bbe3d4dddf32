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
// then the old file stays as it was. (QSaveFile does not give that: it writes its last 16 KiB inside
// commit(), and commit() still puts the file in place when that write fails.)
// False when the file could not be written; `error`, when given, then holds the system's reason.
// The new bytes wait under the file's name followed by ".naveth-writing-" and six letters or digits, a
// name no one else gives a file; copies that an earlier write left under it are removed first.
bool writeWholeFile(const QString &path, QByteArrayView bytes, FileAccess access, QString *error = nullptr);

// Removes what a write of a file in `folder` whose name matches `namePattern` (a wildcard, "*" and "?")
// leaves when its process is killed between its steps, which may be a copy of a secret. Only names of
// the writer's own go: a file the user named "notes.txt.backup" beside "notes.txt" stays.
void removeWriteLeftovers(const QString &folder, const QString &namePattern);
// The same for the file at `path` alone.
void removeWriteLeftoversOf(const QString &path);
