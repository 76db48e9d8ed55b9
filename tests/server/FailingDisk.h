// A disk that fails on demand, for SQLite: a file system over the real one, installed as the
// process's default, whose writes answer as the real one answers a full disk (SQLITE_FULL, as
// for ENOSPC) or a failing one (SQLITE_IOERR_WRITE with errno EIO) while a FailingDisk lives.
// Everything else goes to the real files unchanged.
#pragma once

namespace Orvane::Testing {

class FailingDisk {
public:
    enum class Failure { Full, Broken };

    // Every SQLite connection opened after this call goes through it; call before opening.
    static void Install();

    explicit FailingDisk(Failure failure);
    ~FailingDisk();
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;
};

}  // namespace Orvane::Testing
