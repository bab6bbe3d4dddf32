#include "replace_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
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

// Between a file's own name and the six random letters or digits of a copy that a write has not put
// in place yet: a name no one gives a file of their own, so a start may remove whatever carries it.
constexpr QLatin1StringView kUnfinished(".naveth-writing-");
constexpr int kTagLength = 6;

QString unfinishedName(const QString &path)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = path + kUnfinished;
    for (int i = 0; i < kTagLength; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return name;
}

// Where a write of `path` goes: the file a link there leads to, as QSaveFile had it.
QString followLinks(const QString &path)
{
    QFileInfo info(path);
    int depth = 128;
    while (--depth > 0 && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : path;
}

QString escapedWildcards(QString name)
{
    name.replace(QLatin1Char('['), QStringLiteral("[[]")).replace(QLatin1Char('*'), QStringLiteral("[*]"));
    return name.replace(QLatin1Char('?'), QStringLiteral("[?]"));
}

bool failed(QString *error, const QString &reason)
{
    if (error) *error = reason;
    return false;
}

bool systemFailed(QString *error)
{
#if defined(Q_OS_WIN)
    return failed(error, qt_error_string(int(GetLastError())));
#else
    return failed(error, QString::fromLocal8Bit(std::strerror(errno)));
#endif
}

#if !defined(Q_OS_WIN)

int openForWriting(const char *path, int flags, mode_t mode)
{
#if defined(Q_OS_LINUX)
    return ::open64(path, flags | O_WRONLY | O_CLOEXEC, mode);
#else
    return ::open(path, flags | O_WRONLY | O_CLOEXEC, mode);
#endif
}

// The new bytes before they take the file's name. Where the system gives unnamed files they get a name
// only once they are on the disk, so a kill before that leaves nothing; the name is the file's own
// followed by kUnfinished and a tag, and a kill between naming and replacing leaves that copy.
class Unfinished {
public:
    explicit Unfinished(const QString &target) : target_(target) {}
    Unfinished(const Unfinished &) = delete;
    Unfinished &operator=(const Unfinished &) = delete;
    ~Unfinished()
    {
        if (fd_ >= 0) ::close(fd_);
        if (!named_.isEmpty()) ::unlink(named_.constData());
    }

    bool open(mode_t mode, QString *error)
    {
#if defined(O_TMPFILE)
        // An unnamed file is named through /proc, which some chroots and containers lack.
        if (::access("/proc/self/fd", X_OK) == 0) {
            fd_ = openForWriting(QFile::encodeName(QFileInfo(target_).absolutePath()).constData(), O_TMPFILE, mode);
            if (fd_ >= 0) return true;
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return systemFailed(error);
        }
#endif
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QByteArray name = QFile::encodeName(unfinishedName(target_));
            fd_ = openForWriting(name.constData(), O_CREAT | O_EXCL, mode);
            if (fd_ >= 0) {
                named_ = name;
                return true;
            }
            if (errno != EEXIST) break;
        }
        return systemFailed(error);
    }

    bool setMode(mode_t mode, QString *error) { return ::fchmod(fd_, mode) == 0 || systemFailed(error); }

    bool write(QByteArrayView bytes, QString *error)
    {
        const char *data = bytes.data();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, data, std::size_t(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? systemFailed(error) : failed(error, qt_error_string(ENOSPC));
            data += n;
            left -= n;
        }
        return true;
    }

    // A network or quota file system may report a full disk only here.
    bool sync(QString *error)
    {
        if (::fsync(fd_) == 0 || errno == EINVAL || errno == ENOTSUP) return true; // nothing more to prove
        return systemFailed(error);
    }

    bool commit(QString *error)
    {
        if (named_.isEmpty()) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
            for (int attempt = 0; attempt < 16 && named_.isEmpty(); ++attempt) {
                const QByteArray name = QFile::encodeName(unfinishedName(target_));
                if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
                    named_ = name;
                else if (errno != EEXIST)
                    return systemFailed(error);
            }
            if (named_.isEmpty()) return systemFailed(error);
        }
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR) return systemFailed(error);
        if (std::rename(named_.constData(), QFile::encodeName(target_).constData()) != 0)
            return systemFailed(error);
        named_.clear();
        // The new name is on the disk only once its folder is.
        const int folder = ::open(QFile::encodeName(QFileInfo(target_).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return true;
    }

private:
    QString target_;
    int fd_ = -1;
    QByteArray named_;
};

#endif

} // namespace

void removeWriteLeftovers(const QString &folder, const QString &namePattern)
{
    const QRegularExpression leftover(QRegularExpression::anchoredPattern(
        QRegularExpression::wildcardToRegularExpression(namePattern, QRegularExpression::UnanchoredWildcardConversion) +
        QRegularExpression::escape(kUnfinished) + QStringLiteral("[A-Za-z0-9]{%1}").arg(kTagLength)));
    QDirIterator it(folder, {namePattern + kUnfinished + QString(kTagLength, u'?')},
                    QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        if (leftover.match(it.fileName()).hasMatch()) QFile::remove(path);
    }
}

void removeWriteLeftoversOf(const QString &path)
{
    const QFileInfo file(path);
    removeWriteLeftovers(file.absolutePath(), escapedWildcards(file.fileName()));
}

bool writeWholeFile(const QString &path, QByteArrayView bytes, FileAccess access, QString *error)
{
    const QString target = followLinks(path);
    const QFileInfo existing(target);
    // QSaveFile's checks and texts, which the client showed before.
    if (existing.exists() && !existing.isWritable())
        return failed(error, QCoreApplication::translate("QSaveFile", "Existing file %1 is not writable").arg(path));
    if (existing.isDir())
        return failed(error, QCoreApplication::translate("QSaveFile", "Filename refers to a directory"));
    removeWriteLeftoversOf(target);

#if defined(Q_OS_WIN)
    Q_UNUSED(access); // a new file takes the folder's access, which for the client's folders is the user's
    QString unfinished;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        unfinished = QDir::toNativeSeparators(unfinishedName(target));
        file = CreateFileW(reinterpret_cast<LPCWSTR>(unfinished.utf16()), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return systemFailed(error);
    }
    if (file == INVALID_HANDLE_VALUE) return systemFailed(error);
    // The system's reason first: closing the file may clear it.
    const auto dropped = [&] {
        systemFailed(error);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        DeleteFileW(reinterpret_cast<LPCWSTR>(unfinished.utf16()));
        return false;
    };
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(left, qsizetype(1) << 30));
        if (!WriteFile(file, data, chunk, &written, nullptr)) return dropped();
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return dropped();
        }
        data += written;
        left -= written;
    }
    if (!FlushFileBuffers(file)) return dropped();
    CloseHandle(std::exchange(file, INVALID_HANDLE_VALUE));
    const QString to = QDir::toNativeSeparators(target);
    if (!MoveFileExW(reinterpret_cast<LPCWSTR>(unfinished.utf16()), reinterpret_cast<LPCWSTR>(to.utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return dropped();
    return true;
#else
    Unfinished file(target);
    const mode_t userOnly = S_IRUSR | S_IWUSR;
    if (!file.open(access == FileAccess::UserOnly ? userOnly : 0666, error)) return false;
    // A file that was there keeps its access (narrowed to the user's, for a file that holds a secret).
    if (existing.exists()) {
        struct stat was {};
        if (::stat(QFile::encodeName(target).constData(), &was) == 0) {
            mode_t mode = was.st_mode & 07777;
            if (access == FileAccess::UserOnly) mode &= userOnly;
            if (!file.setMode(mode, error)) return false;
        }
    }
    return file.write(bytes, error) && file.sync(error) && file.commit(error);
#endif
}
