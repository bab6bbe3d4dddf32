/*
 * Finds folders through Qt and the environment and, outside Windows, narrows what the client
 * stores to its owner. Each permission change is preceded by a test for group and other bits, so
 * an entry that is already private is left as it is. The data folder is created on request, while
 * Downloads and Documents are only looked up. Nothing is cached: each call asks again.
 */
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QStandardPaths>

namespace Paths {

QString localAppData()
{
    return qEnvironmentVariable("LOCALAPPDATA");
}

QString appDataDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    makePrivateDir(dir);
    return dir;
}

#if !defined(Q_OS_WIN)
namespace {
constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The execute bit is what lets the owner enter the folder and reach files in it.
constexpr QFileDevice::Permissions kOwnerOnlyDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteOther | QFileDevice::ExeOther;

// One group or other bit is enough: 0640 gives true, 0600 and 0700 give false.
bool openToOthers(QFileDevice::Permissions permissions)
{
    return (permissions & kOthers).toInt() != 0;
}
} // namespace
#endif

bool makePrivateDir(const QString &dir)
{
    if (dir.isEmpty() || !QDir().mkpath(dir)) return false;
#if !defined(Q_OS_WIN)
    // Preferences (e-mail, account id, plan) and the log must not be readable by other local users.
    if (openToOthers(QFile::permissions(dir))) QFile::setPermissions(dir, kOwnerOnlyDir);
#endif
    return true;
}

void keepPrivate(QFileDevice &file)
{
#if !defined(Q_OS_WIN)
    if (openToOthers(file.permissions())) file.setPermissions(kOwnerOnlyFile);
#else
    Q_UNUSED(file);
#endif
}

void keepPrivate(const QString &path)
{
#if !defined(Q_OS_WIN)
    if (QFile::exists(path) && openToOthers(QFile::permissions(path)))
        QFile::setPermissions(path, kOwnerOnlyFile);
#else
    Q_UNUSED(path);
#endif
}

QString executableDir()
{
    return QCoreApplication::applicationDirPath();
}

static QString existing(QStandardPaths::StandardLocation location)
{
    // Qt may name a folder that does not exist, hence the check below.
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
