// The real file system with a fault at an exact call: every call is counted and named, and the
// call numbered `faultAt` (from 1) fails with `faultErrno` instead of running, or, with a
// `crash` action, runs that action first (a crash test stops the process there). Calls can be
// counted only of one kind (say, "WriteAt") so a test can aim at the n-th of them.
#pragma once

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "orvane/platform/files/FileSystem.h"

namespace Orvane::Testing {

class FaultyFileSystem final : public Platform::FileSystem {
public:
    int faultAt = 0;  // 0: no fault
    int faultErrno = EIO;
    std::function<void()> crash;  // when set, runs at the faulty call instead of failing it
    std::string onlyKind;         // when set, only calls of this kind are counted
    std::vector<std::string> calls;

    int Open(const char* path, int flags, mode_t mode) override {
        return Fault("Open") ? -1 : real_.Open(path, flags, mode);
    }
    int Close(int fd) override { return Fault("Close") ? -1 : real_.Close(fd); }
    ssize_t Read(int fd, void* buffer, std::size_t count) override {
        return Fault("Read") ? -1 : real_.Read(fd, buffer, count);
    }
    ssize_t Write(int fd, const void* buffer, std::size_t count) override {
        return Fault("Write") ? -1 : real_.Write(fd, buffer, count);
    }
    ssize_t WriteAt(int fd, const void* buffer, std::size_t count, off_t offset) override {
        return Fault("WriteAt") ? -1 : real_.WriteAt(fd, buffer, count, offset);
    }
    int Truncate(int fd, off_t length) override { return Fault("Truncate") ? -1 : real_.Truncate(fd, length); }
    int Sync(int fd) override { return Fault("Sync") ? -1 : real_.Sync(fd); }
    int SyncData(int fd) override { return Fault("SyncData") ? -1 : real_.SyncData(fd); }
    int Rename(const char* from, const char* to) override { return Fault("Rename") ? -1 : real_.Rename(from, to); }
    int Link(const char* from, const char* to) override { return Fault("Link") ? -1 : real_.Link(from, to); }
    int Unlink(const char* path) override { return Fault("Unlink") ? -1 : real_.Unlink(path); }

private:
    // Counts the call; true when it is the faulty one and must fail.
    bool Fault(const char* kind) {
        if (!onlyKind.empty() && onlyKind != kind) return false;
        calls.emplace_back(kind);
        if (faultAt == 0 || static_cast<int>(calls.size()) != faultAt) return false;
        if (crash) {
            crash();
            return false;
        }
        errno = faultErrno;
        return true;
    }

    Platform::FileSystem& real_ = Platform::RealFileSystem();
};

}  // namespace Orvane::Testing
