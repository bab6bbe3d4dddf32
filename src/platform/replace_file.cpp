#include "replace_file.h"

#include <QDir>
#include <QFile>

#include <cstdio>

#if defined(Q_OS_WIN)
#include <windows.h>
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
