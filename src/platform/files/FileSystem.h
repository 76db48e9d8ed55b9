// The file-system calls the durable file writes are made of, behind one seam, so a test can make
// any one of them fail (or stop the process) at an exact call. Each call mirrors its POSIX
// namesake: it returns what that returns and leaves errno set on failure. Thread-safe as the
// calls themselves are; the real one holds no state.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace Orvane::Platform {

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual int Open(const char* path, int flags, mode_t mode) = 0;
    virtual int Close(int fd) = 0;
    virtual ssize_t Read(int fd, void* buffer, std::size_t count) = 0;
    virtual ssize_t Write(int fd, const void* buffer, std::size_t count) = 0;
    virtual ssize_t WriteAt(int fd, const void* buffer, std::size_t count, off_t offset) = 0;
    virtual int Truncate(int fd, off_t length) = 0;
    // fsync: the file's data and its size and times.
    virtual int Sync(int fd) = 0;
    // fdatasync: the file's data (and its size when that changed).
    virtual int SyncData(int fd) = 0;
    virtual int Rename(const char* from, const char* to) = 0;
    virtual int Link(const char* from, const char* to) = 0;
    virtual int Unlink(const char* path) = 0;
};

// The operating system's own calls.
FileSystem& RealFileSystem();

}  // namespace Orvane::Platform
