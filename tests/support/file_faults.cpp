// Nothing here may call write() or open64() through Qt while a fault is being decided: the decision
// uses only readlink() and plain memory.
#undef _FORTIFY_SOURCE // open64() is defined here, not wrapped
#include "file_faults.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

std::mutex guard;
std::string fullFolder;  // with a trailing "/"
std::string refusedPath;
std::atomic<bool> anyFault{false};

void update()
{
    anyFault.store(!fullFolder.empty() || !refusedPath.empty(), std::memory_order_release);
}

bool writesFail(int fd)
{
    if (!anyFault.load(std::memory_order_acquire)) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    const std::lock_guard lock(guard);
    return !fullFolder.empty() && std::size_t(n) > fullFolder.size() &&
           std::memcmp(target, fullFolder.data(), fullFolder.size()) == 0;
}

bool openFails(const char *path)
{
    if (!anyFault.load(std::memory_order_acquire) || !path) return false;
    const std::lock_guard lock(guard);
    return !refusedPath.empty() && refusedPath == path;
}

template <typename F> F real(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void *buffer, size_t size)
{
    static const auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
    if (size > 0 && writesFail(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return next(fd, buffer, size);
}

int open64(const char *path, int flags, ...)
{
    static const auto next = real<int (*)(const char *, int, ...)>("open64");
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    if (openFails(path)) {
        errno = EACCES;
        return -1;
    }
    return next(path, flags, mode);
}

} // extern "C"

namespace FileFaults {

FullDisk::FullDisk(const QString &folder)
{
    const std::lock_guard lock(guard);
    fullFolder = QFile::encodeName(folder).toStdString() + '/';
    update();
}

FullDisk::~FullDisk()
{
    const std::lock_guard lock(guard);
    fullFolder.clear();
    update();
}

RefusedOpen::RefusedOpen(const QString &path)
{
    const std::lock_guard lock(guard);
    refusedPath = QFile::encodeName(path).toStdString();
    update();
}

RefusedOpen::~RefusedOpen()
{
    const std::lock_guard lock(guard);
    refusedPath.clear();
    update();
}

bool reachQt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("probe"));
    bool writeRefused = false;
    {
        const FullDisk full(dir.path());
        QFile file(path);
        writeRefused = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write("x", 1) == -1;
    }
    const RefusedOpen refused(path);
    QFile again(path);
    return writeRefused && !again.open(QIODevice::ReadOnly) && again.error() == QFileDevice::OpenError;
}

} // namespace FileFaults
