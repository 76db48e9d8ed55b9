// One server per SQLite data folder: two servers writing the same files each count and cache
// on their own and then disagree. The lock is an exclusive flock on the folder itself, held
// while this object lives; the kernel drops it when the process ends, however it ends, so a
// killed server leaves nothing to clean up and the folder holds no file of the lock's.
#pragma once

#include <filesystem>
#include <memory>

#include "orvane/platform/common/Result.h"

namespace Orvane::Server {

class DataFolderLock {
public:
    // Takes the lock, or says the folder is taken: "the data folder D is in use by another
    // orvane-server; one server per data folder".
    static Platform::Result<std::unique_ptr<DataFolderLock>> Take(const std::filesystem::path& folder);

    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

private:
    explicit DataFolderLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace Orvane::Server
