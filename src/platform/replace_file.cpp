#include "replace_file.h"

#include "paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <unistd.h>
#endif

bool replaceFile(const QString &from, const QString &to)
{
#if defined(Q_OS_WIN)
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    return MoveFileExW(reinterpret_cast<LPCWSTR>(source.utf16()), reinterpret_cast<LPCWSTR>(target.utf16()),
                       MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

namespace {

// The bytes the system took are on the disk. Qt syncs inside commit() but ignores a failure there;
// a network or quota file system may report a full disk only now. Windows reports it at the write.
bool synced(QFileDevice &file, QString *error)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(file);
    Q_UNUSED(error);
    return true;
#else
    if (::fsync(file.handle()) == 0 || errno == EINVAL || errno == ENOTSUP)
        return true; // a file system that cannot sync has nothing more to prove
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#endif
}

} // namespace

bool writeWholeFile(const QString &path, QByteArrayView bytes, FileAccess access, QString *error)
{
    QSaveFile file(path);
    const auto failed = [&] {
        if (error) *error = file.errorString();
        return false; // the new file is dropped with `file`, the old one untouched
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    if (access == FileAccess::UserOnly)
        Paths::keepPrivate(file);
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush() ||
        file.error() != QFileDevice::NoError)
        return failed();
    if (!synced(file, error))
        return false;
    if (!file.commit())
        return failed();
    return true;
}
