#include "server/DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace Orvane::Server {

Platform::Result<std::unique_ptr<DataFolderLock>> DataFolderLock::Take(const std::filesystem::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Platform::MakeError("cannot open the data folder " + folder.string() + ": " + std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error != EWOULDBLOCK)
            return Platform::MakeError("cannot lock the data folder " + folder.string() + ": " + std::strerror(error));
        return Platform::MakeError("the data folder " + folder.string() +
                                   " is in use by another orvane-server; one server per data folder");
    }
    return std::unique_ptr<DataFolderLock>(new DataFolderLock(fd));
}

DataFolderLock::~DataFolderLock() { close(fd_); }

}  // namespace Orvane::Server
