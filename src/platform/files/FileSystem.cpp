#include "orvane/platform/files/FileSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace Orvane::Platform {
namespace {

class PosixFileSystem final : public FileSystem {
public:
    int Open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
    int Close(int fd) override { return ::close(fd); }
    ssize_t Read(int fd, void* buffer, std::size_t count) override { return ::read(fd, buffer, count); }
    ssize_t Write(int fd, const void* buffer, std::size_t count) override { return ::write(fd, buffer, count); }
    ssize_t WriteAt(int fd, const void* buffer, std::size_t count, off_t offset) override {
        return ::pwrite(fd, buffer, count, offset);
    }
    int Truncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
    int Sync(int fd) override { return ::fsync(fd); }
    int SyncData(int fd) override { return ::fdatasync(fd); }
    int Rename(const char* from, const char* to) override { return ::rename(from, to); }
    int Link(const char* from, const char* to) override { return ::link(from, to); }
    int Unlink(const char* path) override { return ::unlink(path); }
};

}  // namespace

FileSystem& RealFileSystem() {
    static PosixFileSystem real;
    return real;
}

}  // namespace Orvane::Platform
