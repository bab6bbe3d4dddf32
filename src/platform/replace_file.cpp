#include "replace_file.h"

#include "paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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

void clearSystemError()
{
    errno = 0;
#if defined(Q_OS_WIN)
    SetLastError(0);
#endif
}

bool systemErrorSet()
{
#if defined(Q_OS_WIN)
    return GetLastError() != 0;
#else
    return errno != 0;
#endif
}

} // namespace

void removeWriteLeftovers(const QString &folder, const QString &namePattern)
{
    // The temporary file's name: the file's own, "." and six random letters (digits too, to be safe).
    const QRegularExpression leftover(QRegularExpression::anchoredPattern(
        QRegularExpression::wildcardToRegularExpression(namePattern, QRegularExpression::UnanchoredWildcardConversion) +
        QStringLiteral("\\.[A-Za-z0-9]{6}")));
    QDirIterator it(folder, {namePattern + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        if (leftover.match(it.fileName()).hasMatch()) QFile::remove(path);
    }
}

bool writeWholeFile(const QString &path, QByteArrayView bytes, FileAccess access, QString *error)
{
    const QFileInfo target(path);
    QString exactName = target.fileName();
    exactName.replace(QLatin1Char('['), QStringLiteral("[[]")).replace(QLatin1Char('*'), QStringLiteral("[*]"));
    exactName.replace(QLatin1Char('?'), QStringLiteral("[?]"));
    removeWriteLeftovers(target.absolutePath(), exactName);

    QSaveFile file(path);
    // Qt leaves its own text empty when a write took some bytes before the disk filled ("Unknown
    // error"): the reason is then the system's code of the call that failed.
    const auto failed = [&] {
        if (error) *error = systemErrorSet() ? qt_error_string() : file.errorString();
        return false; // the new file is dropped with `file`, the old one untouched
    };
    clearSystemError();
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    if (access == FileAccess::UserOnly)
        Paths::keepPrivate(file);
    clearSystemError();
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush() ||
        file.error() != QFileDevice::NoError)
        return failed();
    if (!synced(file, error))
        return false;
    clearSystemError();
    if (!file.commit())
        return failed();
    return true;
}
