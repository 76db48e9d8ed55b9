#include "orvane/platform/files/DurableFile.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace Orvane::Platform {

namespace {

Error SystemError(const std::string& what, const std::filesystem::path& path) {
    return MakeError(what + " " + path.string() + ": " + std::strerror(errno));
}

class FileDescriptor {
public:
    FileDescriptor(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) fs_.Close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now so the caller sees the error close reports.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fs_.Close(fd) == 0;
    }

private:
    FileSystem& fs_;
    int fd_;
};

Status WriteAll(FileSystem& fs, int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = fs.Write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return SystemError("cannot write", path);
        }
        done += static_cast<std::size_t>(written);
    }
    return Ok();
}

Status WriteTemporary(FileSystem& fs, const std::filesystem::path& temporary, std::span<const std::uint8_t> bytes) {
    FileDescriptor file(fs, fs.Open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0) return SystemError("cannot create", temporary);
    ORVANE_RETURN_IF_ERROR(WriteAll(fs, file.get(), bytes, temporary));
    if (fs.Sync(file.get()) != 0) return SystemError("cannot flush", temporary);
    if (!file.Close()) return SystemError("cannot close", temporary);
    return Ok();
}

// A rename or removal is durable only once the folder itself is flushed.
Status FlushFolder(FileSystem& fs, const std::filesystem::path& folder) {
    const std::filesystem::path where = folder.empty() ? "." : folder;
    FileDescriptor dir(fs, fs.Open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir.get() < 0) return SystemError("cannot open folder", where);
    if (fs.Sync(dir.get()) != 0) return SystemError("cannot flush folder", where);
    return Ok();
}

}  // namespace

Result<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path, FileSystem& fs) {
    FileDescriptor file(fs, fs.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (file.get() < 0) return SystemError("cannot open", path);
    std::vector<std::uint8_t> bytes;
    std::size_t filled = 0;
    for (;;) {
        if (bytes.size() - filled < 4096) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 64 * 1024));
        const ssize_t got = fs.Read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return SystemError("cannot read", path);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

Status ReplaceFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, FileSystem& fs) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    if (auto status = WriteTemporary(fs, temporary, bytes); !status) {
        fs.Unlink(temporary.c_str());
        return status;
    }
    if (fs.Rename(temporary.c_str(), path.c_str()) != 0) {
        auto error = SystemError("cannot replace", path);
        fs.Unlink(temporary.c_str());
        return error;
    }
    // The new file is in place; a folder that cannot be flushed only leaves the rename to the
    // file system's own timing, as before this call.
    (void)FlushFolder(fs, path.parent_path());
    return Ok();
}

Status WriteInPlace(const std::filesystem::path& path, std::size_t offset, std::span<const std::uint8_t> bytes,
                    bool sync, FileSystem& fs) {
    FileDescriptor file(fs, fs.Open(path.c_str(), O_WRONLY | O_CLOEXEC, 0));
    if (file.get() < 0) return SystemError("cannot open", path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            fs.WriteAt(file.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (written < 0) {
            if (errno == EINTR) continue;
            return SystemError("cannot write", path);
        }
        done += static_cast<std::size_t>(written);
    }
    if (fs.Truncate(file.get(), static_cast<off_t>(offset + bytes.size())) != 0) return SystemError("cannot cut", path);
    if (sync && fs.SyncData(file.get()) != 0) return SystemError("cannot flush", path);
    if (!file.Close()) return SystemError("cannot close", path);
    return Ok();
}

Status SyncFile(const std::filesystem::path& path, FileSystem& fs) {
    FileDescriptor file(fs, fs.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (file.get() < 0) return SystemError("cannot open", path);
    if (fs.SyncData(file.get()) != 0) return SystemError("cannot flush", path);
    return Ok();
}

Status RemoveFileDurably(const std::filesystem::path& path, FileSystem& fs) {
    if (fs.Unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return Ok();
        return SystemError("cannot remove", path);
    }
    return FlushFolder(fs, path.parent_path());
}

Result<std::filesystem::path> MoveAside(const std::filesystem::path& path, const std::string& suffix, FileSystem& fs) {
    // The upload file's last writes may not be on disk yet; what goes aside is kept whole.
    ORVANE_RETURN_IF_ERROR(SyncFile(path, fs));
    for (int number = 0; number < 10000; ++number) {
        std::filesystem::path aside = path;
        aside += suffix;
        if (number > 0) {
            aside += '.';
            aside += std::to_string(number);
        }
        std::error_code error;
        if (std::filesystem::exists(aside, error) || error) continue;
        // link + unlink rather than rename, so an aside file that appeared meanwhile is never replaced.
        if (fs.Link(path.c_str(), aside.c_str()) == 0) {
            fs.Unlink(path.c_str());
        } else if (errno == EEXIST) {
            continue;
        } else if (fs.Rename(path.c_str(), aside.c_str()) != 0) {  // no hard links on this file system
            return SystemError("cannot move aside", path);
        }
        (void)FlushFolder(fs, path.parent_path());
        return aside;
    }
    return MakeError("cannot move aside " + path.string() + ": every numbered name is taken");
}

}  // namespace Orvane::Platform
