#pragma once

#include <QString>

// Faults of the file system for the files of one folder, made in this process's own calls to the C
// library: the test executable defines write(), open64(), fsync(), linkat() and the renames, and its
// definitions stand before the C library's for Qt too. No privileges, no mount, nothing outside the
// process.
namespace FileFaults {

enum class Fault {
    NoSpace,      // every write of a byte or more fails with ENOSPC
    NoSpaceAfter, // the folder takes `bytes` bytes more, then ENOSPC: a write across it is cut short
    Io,           // every write fails with EIO
    Sync,         // fsync() and fdatasync() fail with EIO
    Link,         // linkat() of a file into the folder fails with EMLINK
    Rename,       // a rename into the folder fails with EBUSY
    OpenRefused,  // every open for writing in the folder fails with EACCES; reads still open
    // The process ends by SIGKILL at that step of a write in the folder, before the call is made.
    KillAtWrite,
    KillAtSync,
    KillAtLink,
    KillAtRename,
};

// While one lives, `fault` holds for the files under `folder` (absolute, as Qt is given it).
class Injected {
public:
    Injected(const QString &folder, Fault fault, qint64 bytes = 0);
    ~Injected();
    Injected(const Injected &) = delete;
    Injected &operator=(const Injected &) = delete;
};

// While one lives, every write of a byte or more to a file under `folder` fails with ENOSPC, as on a
// full file system where a file can still be made but takes no data.
class FullDisk {
public:
    explicit FullDisk(const QString &folder);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;
};

// While one lives, every open of the file at `path` (absolute, as Qt is given it) fails with EACCES,
// as a file of mode 000 does for any user but root, or one another process holds on Windows.
class RefusedOpen {
public:
    explicit RefusedOpen(const QString &path);
    ~RefusedOpen();
    RefusedOpen(const RefusedOpen &) = delete;
    RefusedOpen &operator=(const RefusedOpen &) = delete;
};

// True when the faults reach Qt's file calls in this process (a check for the test's own setup).
bool reachQt();

} // namespace FileFaults
