#pragma once

#include <QString>

class QFileDevice;

// Well-known folders and the environment, in one place.
namespace Paths {

// The LOCALAPPDATA folder; "" when the variable is unset or empty.
QString localAppData();
// The application's own data folder (preferences, secrets, "session.json"); created on first use.
QString appDataDir();
// The folder of the running executable.
QString executableDir();
// Creates `dir` (with its parents) when missing and keeps it to the user alone: 0700 on Linux. On
// Windows the profile's own access rules do that. False when it cannot be created.
bool makePrivateDir(const QString &dir);
// Keeps a file the client writes to the user alone: 0600 on Linux (open or not).
void keepPrivate(QFileDevice &file);
void keepPrivate(const QString &path);
// Existing Downloads and Documents folders, or "" when the system has none.
QString downloadsDir();
QString documentsDir();

} // namespace Paths
