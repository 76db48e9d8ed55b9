#include "orvane/platform/files/DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace Orvane::Platform {

struct DataFolderLock::Held {
    explicit Held(int descriptor) : fd(descriptor) {}
    ~Held() { ::close(fd); }  // closing the descriptor releases the lock
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    int fd;
};

namespace {

// The locks this process holds, by folder: a lock taken twice in one process would otherwise
// refuse itself (each open of the file is locked on its own).
std::mutex heldMutex;
std::map<std::string, std::weak_ptr<DataFolderLock::Held>> heldByFolder;

std::string Holder(int fd) {
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) return {};
    std::string pid(text, static_cast<std::size_t>(got));
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    return pid;
}

}  // namespace

Result<DataFolderLock> DataFolderLock::Acquire(const std::filesystem::path& folder) {
    std::error_code error;
    const std::string key = std::filesystem::weakly_canonical(folder, error).string();
    std::lock_guard lock(heldMutex);
    if (auto held = heldByFolder[key].lock()) return DataFolderLock(std::move(held));

    const std::filesystem::path path = folder / FILE_NAME;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return MakeError("cannot open the lock file " + path.string() + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        const std::string holder = Holder(fd);
        ::close(fd);
        if (why == EWOULDBLOCK)
            return MakeError("the data folder " + folder.string() + " is in use by another process" +
                             (holder.empty() ? std::string() : " (pid " + holder + ")"));
        return MakeError("cannot lock " + path.string() + ": " + std::strerror(why));
    }
    // Who holds it, for the line a second process prints; the lock itself does not depend on it.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    auto held = std::make_shared<Held>(fd);
    heldByFolder[key] = held;
    return DataFolderLock(std::move(held));
}

}  // namespace Orvane::Platform
