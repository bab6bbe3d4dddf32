#pragma once

#include <QString>

// Well-known folders and the environment, in one place.
namespace Paths {

// The LOCALAPPDATA folder; "" when the variable is unset or empty.
QString localAppData();
// The application's own data folder (preferences, secrets, "session.json"); created on first use.
QString appDataDir();
// The folder of the running executable.
QString executableDir();
// Existing Downloads and Documents folders, or "" when the system has none.
QString downloadsDir();
QString documentsDir();

} // namespace Paths
