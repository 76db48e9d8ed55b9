// Keeps a data folder to one process: an advisory lock on a lock file inside it, held for as
// long as the lock object lives and released by the system if the process dies. Two holders in
// one process share the lock; a second process is refused.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "orvane/platform/common/Result.h"

namespace Orvane::Platform {

class DataFolderLock {
public:
    static constexpr const char* FILE_NAME = ".orvane.lock";

    // The lock on `folder`, or an error saying the folder is in use by another process (with
    // that process's id when it wrote one) or why the lock file could not be opened.
    static Result<DataFolderLock> Acquire(const std::filesystem::path& folder);

    struct Held;

private:
    explicit DataFolderLock(std::shared_ptr<Held> held) : held_(std::move(held)) {}
    std::shared_ptr<Held> held_;
};

}  // namespace Orvane::Platform
