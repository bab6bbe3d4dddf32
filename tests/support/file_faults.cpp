// Nothing here may call write() or open64() through Qt while a fault is being decided: the decision
// uses only readlink() and plain memory.
#undef _FORTIFY_SOURCE // open64() is defined here, not wrapped
#include "file_faults.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using FileFaults::Fault;

// Guards the four variables below it. It is not recursive, and faultAtPath() and openRefused()
// take it themselves, so they must not be called with it held.
std::mutex guard;
std::string faultFolder; // with a trailing "/"
std::optional<Fault> fault;
qint64 budget = 0; // bytes the folder still takes under NoSpaceAfter
std::string refusedPath;
// Lets calls skip the lock, and the readlink(), while no fault is set.
std::atomic<bool> anyFault{false};

// Call with the guard held after each change to fault or refusedPath; otherwise the quick check
// goes by an old answer.
void update()
{
    anyFault.store(fault || !refusedPath.empty(), std::memory_order_release);
}

// The trailing slash keeps sibling names out. With folder "/tmp/a/" (7 characters), "/tmp/a/x"
// matches on its first 7, "/tmp/a" matches because 6 + 1 == 7, and "/tmp/ab" is neither longer
// than 7 nor 6 long, so it does not.
bool under(const char *path, std::size_t n)
{
    const std::size_t folder = faultFolder.size();
    if (!path || folder == 0) return false;
    // The folder itself too: an unnamed temporary file is opened on it.
    return (n > folder && std::memcmp(path, faultFolder.data(), folder) == 0) ||
           (n + 1 == folder && std::memcmp(path, faultFolder.data(), n) == 0);
}

// The fault in force for a call on `path`, when it lies in the folder.
std::optional<Fault> faultAtPath(const char *path)
{
    if (!anyFault.load(std::memory_order_acquire) || !path) return std::nullopt;
    const std::lock_guard lock(guard);
    if (!fault || !under(path, std::strlen(path))) return std::nullopt;
    return fault;
}

// Finds the file's path through /proc, so a file opened before the fault was set is covered too. A
// pipe or socket has no absolute path there and so never matches the folder.
std::optional<Fault> faultAtFd(int fd)
{
    if (!anyFault.load(std::memory_order_acquire)) return std::nullopt;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    // readlink() adds no terminator; one byte is held back for it.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return std::nullopt;
    target[n] = '\0';
    return faultAtPath(target);
}

bool openRefused(const char *path)
{
    if (!anyFault.load(std::memory_order_acquire) || !path) return false;
    const std::lock_guard lock(guard);
    return !refusedPath.empty() && refusedPath == path;
}

bool forWriting(int flags)
{
    // O_TMPFILE shares bits with O_DIRECTORY, so the whole mask is compared; testing for any bit
    // would count a plain directory open as writing. O_CREAT counts even with O_RDONLY, since it
    // can make a file.
    return (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

[[noreturn]] void killed()
{
    ::raise(SIGKILL);
    // Reached only if raise() returns; 137 is 128 + 9, the status a shell reports for SIGKILL.
    std::_Exit(137);
}

// RTLD_NEXT looks past this executable's own definition to the next one in the search order.
// Calling the function by name here would come back into the replacement without end.
template <typename F> F real(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Returns 0 for "no fault, make the real call", or -1 with errno set.
int syncFault(int fd)
{
    const auto f = faultAtFd(fd);
    if (f == Fault::KillAtSync) killed();
    if (f == Fault::Sync) {
        errno = EIO;
        return -1;
    }
    return 0;
}

// The target alone decides, so a rename out of the folder is untouched. The path is compared as
// passed: one relative to a directory descriptor does not match.
int renameFault(const char *to)
{
    const auto f = faultAtPath(to);
    if (f == Fault::KillAtRename) killed();
    if (f == Fault::Rename) {
        errno = EBUSY;
        return -1;
    }
    return 0;
}

} // namespace

extern "C" {

ssize_t write(int fd, const void *buffer, size_t size)
{
    // Looked up once, on the first call; the other replacements do the same.
    static const auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
    const auto f = size > 0 ? faultAtFd(fd) : std::nullopt;
    if (f == Fault::NoSpace || f == Fault::Io) {
        errno = f == Fault::Io ? EIO : ENOSPC;
        return -1;
    }
    if (f == Fault::KillAtWrite) {
        // Half of the data goes out first, so the file is left torn: of 10 bytes, 5 are written
        // before the process dies.
        next(fd, buffer, size / 2);
        killed();
    }
    if (f == Fault::NoSpaceAfter) {
        qint64 allowed = 0;
        {
            // The allowance is taken in one step under the lock, so two threads cannot spend the
            // same bytes. With a budget of 10, a first write of 6 passes and leaves 4; a second
            // write of 6 is cut to 4 and returns that short count; the third fails with ENOSPC.
            const std::lock_guard lock(guard);
            allowed = std::min<qint64>(budget, qint64(size));
            budget -= allowed;
        }
        if (allowed == 0) {
            errno = ENOSPC;
            return -1;
        }
        return next(fd, buffer, size_t(allowed));
    }
    return next(fd, buffer, size);
}

int open64(const char *path, int flags, ...)
{
    static const auto next = real<int (*)(const char *, int, ...)>("open64");
    mode_t mode = 0;
    // The caller passes a mode only with these flags; reading the argument without it would be
    // undefined.
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    // A refused path fails for reading too, while OpenRefused stops just the opens that could
    // write.
    if (openRefused(path) || (forWriting(flags) && faultAtPath(path) == Fault::OpenRefused)) {
        errno = EACCES;
        return -1;
    }
    return next(path, flags, mode);
}

int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    return syncFault(fd) != 0 ? -1 : next(fd);
}

int fdatasync(int fd)
{
    static const auto next = real<int (*)(int)>("fdatasync");
    return syncFault(fd) != 0 ? -1 : next(fd);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    static const auto next = real<int (*)(int, const char *, int, const char *, int)>("linkat");
    const auto f = faultAtPath(to);
    if (f == Fault::KillAtLink) killed();
    if (f == Fault::Link) {
        errno = EMLINK;
        return -1;
    }
    return next(fromDir, from, toDir, to, flags);
}

int rename(const char *from, const char *to)
{
    static const auto next = real<int (*)(const char *, const char *)>("rename");
    return renameFault(to) != 0 ? -1 : next(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static const auto next = real<int (*)(int, const char *, int, const char *)>("renameat");
    return renameFault(to) != 0 ? -1 : next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
    static const auto next = real<int (*)(int, const char *, int, const char *, unsigned)>("renameat2");
    return renameFault(to) != 0 ? -1 : next(fromDir, from, toDir, to, flags);
}

} // extern "C"

namespace FileFaults {

// There is one slot for a folder fault, shared with FullDisk. A second one alive at the same time
// would replace the first, and whichever ends first clears the fault for both.
Injected::Injected(const QString &folder, Fault injected, qint64 bytes)
{
    const std::lock_guard lock(guard);
    faultFolder = QFile::encodeName(folder).toStdString() + '/';
    fault = injected;
    budget = bytes;
    update();
}

Injected::~Injected()
{
    const std::lock_guard lock(guard);
    faultFolder.clear();
    fault.reset();
    update();
}

FullDisk::FullDisk(const QString &folder)
{
    const std::lock_guard lock(guard);
    faultFolder = QFile::encodeName(folder).toStdString() + '/';
    fault = Fault::NoSpace;
    update();
}

FullDisk::~FullDisk()
{
    const std::lock_guard lock(guard);
    faultFolder.clear();
    fault.reset();
    update();
}

// Kept apart from the folder fault, so it can be in force together with an Injected or a FullDisk.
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
        // Unbuffered, so that file.write() reaches write() at once and its failure shows in the
        // return value. The open itself succeeds and makes the file, because NoSpace touches
        // writes only.
        QFile file(path);
        writeRefused = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write("x", 1) == -1;
    }
    // The full disk has ended with its scope and the probe file exists, so a failing open now
    // comes from the refusal and not from a missing file.
    const RefusedOpen refused(path);
    QFile again(path);
    return writeRefused && !again.open(QIODevice::ReadOnly) && again.error() == QFileDevice::OpenError;
}

} // namespace FileFaults
