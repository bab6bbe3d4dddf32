#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace Paths {

QString localAppData()
{
    return qEnvironmentVariable("LOCALAPPDATA");
}

QString appDataDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

QString executableDir()
{
    return QCoreApplication::applicationDirPath();
}

static QString existing(QStandardPaths::StandardLocation location)
{
    const QString dir = QStandardPaths::writableLocation(location);
    return !dir.isEmpty() && QDir(dir).exists() ? dir : QString();
}

QString downloadsDir()
{
    return existing(QStandardPaths::DownloadLocation);
}

QString documentsDir()
{
    return existing(QStandardPaths::DocumentsLocation);
}

} // namespace Paths
