/*
 * Reads, replaces, patches and sets aside whole files through POSIX calls, reporting failures as
 * errors with the path. FileDescriptor owns each open handle, so early returns do not leak it.
 * Replacement goes through WriteTemporary, a rename and FlushFolder, in that order; MoveAside
 * flushes the file before it gives it a new name.
 */
#include "orvane/formats/DurableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace Orvane::Services {

using Platform::MakeError;
using Platform::Result;
using Platform::Status;

namespace {

// Reads errno, so it has to be called straight after the failing call, before anything else can
// overwrite it.
Platform::Error SystemError(const std::string& what, const std::filesystem::path& path) {
    return Platform::SystemError(what + " " + path.string(), errno);
}

// Sole owner of a descriptor; copying is deleted because two owners would close the same number
// twice. A negative value from a failed open is allowed and is not closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now so the caller sees the error close reports.
    bool Close() {
        const int fd = fd_;
        // Cleared before closing so the destructor does not close the number again, when it might
        // already belong to another file.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// write may accept fewer bytes than asked, so the loop goes on from done until the span is used
// up. With 10 bytes and a first write of 6, the second call gets the last 4.
Status WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            // A signal interrupted the call before anything was written; the same range is tried
            // again.
            if (errno == EINTR) continue;
            return SystemError("cannot write", path);
        }
        done += static_cast<std::size_t>(written);
    }
    return Platform::Ok();
}

// The order matters: the data has to be on disk before the caller renames the file, and close is
// checked because it can report a late write error. On failure the partial file stays for the
// caller to remove.
Status WriteTemporary(const std::filesystem::path& temporary, std::span<const std::uint8_t> bytes) {
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0) return SystemError("cannot create", temporary);
    ORVANE_RETURN_IF_ERROR(WriteAll(file.get(), bytes, temporary));
    if (::fsync(file.get()) != 0) return SystemError("cannot flush", temporary);
    if (!file.Close()) return SystemError("cannot close", temporary);
    return Platform::Ok();
}

// The rename is durable only once the folder itself is flushed.
void FlushFolder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which means the current directory. Failures here
    // are not reported, since the rename has already taken effect.
    FileDescriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

// Reads until end of file instead of asking for the size first, so a file that grows meanwhile is
// still read up to the end that read reports.
Result<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return SystemError("cannot open", path);
    std::vector<std::uint8_t> bytes;
    std::size_t filled = 0;
    for (;;) {
        // Keeps at least 4096 bytes free for the next read: the buffer starts at 64 KiB and
        // doubles, to 128 KiB once fewer than 4096 bytes are left.
        if (bytes.size() - filled < 4096) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 64 * 1024));
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return SystemError("cannot read", path);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // Drops the unused tail of the buffer; an empty file ends up as an empty vector.
    bytes.resize(filled);
    return bytes;
}

Status ReplaceFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // The temporary file sits in the same folder because rename cannot cross file systems. Its
    // name is fixed, so two replacements of one path must not run at the same time.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    if (auto status = WriteTemporary(temporary, bytes); !status) {
        ::unlink(temporary.c_str());
        return status;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Built before the unlink, which could change errno.
        auto error = SystemError("cannot replace", path);
        ::unlink(temporary.c_str());
        return error;
    }
    FlushFolder(path.parent_path());
    return Platform::Ok();
}

// The file must already exist, as there is no O_CREAT. Bytes are overwritten where they lie,
// without the old-or-new guarantee of ReplaceFileDurably.
Status WriteInPlace(const std::filesystem::path& path, std::size_t offset, std::span<const std::uint8_t> bytes,
                    bool sync) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (file.get() < 0) return SystemError("cannot open", path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::pwrite(file.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (written < 0) {
            if (errno == EINTR) continue;
            return SystemError("cannot write", path);
        }
        done += static_cast<std::size_t>(written);
    }
    // Cuts only after the write: 20 bytes at offset 100 of a 500-byte file leave 120 bytes, with
    // no old tail behind them.
    if (::ftruncate(file.get(), static_cast<off_t>(offset + bytes.size())) != 0) return SystemError("cannot cut", path);
    if (sync && ::fdatasync(file.get()) != 0) return SystemError("cannot flush", path);
    if (!file.Close()) return SystemError("cannot close", path);
    return Platform::Ok();
}

Status SyncFile(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return SystemError("cannot open", path);
    if (::fdatasync(file.get()) != 0) return SystemError("cannot flush", path);
    return Platform::Ok();
}

// Fails at the flush when path does not exist. Names are tried from the bare suffix up to ".9999".
Result<std::filesystem::path> MoveAside(const std::filesystem::path& path, const std::string& suffix) {
    // The upload file's last writes may not be on disk yet; what goes aside is kept whole.
    ORVANE_RETURN_IF_ERROR(SyncFile(path));
    for (int number = 0; number < 10000; ++number) {
        std::filesystem::path aside = path;
        aside += suffix;
        if (number > 0) {
            aside += '.';
            aside += std::to_string(number);
        }
        std::error_code error;
        // A name whose state cannot be determined is skipped like a taken one.
        if (std::filesystem::exists(aside, error) || error) continue;
        // link + unlink rather than rename, so an aside file that appeared meanwhile is never replaced.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            ::unlink(path.c_str());
        } else if (errno == EEXIST) {
            // Another file took the name after the exists check, so go on to the next number.
            continue;
        } else if (::rename(path.c_str(), aside.c_str()) != 0) {  // no hard links on this file system
            return SystemError("cannot move aside", path);
        }
        FlushFolder(path.parent_path());
        return aside;
    }
    return MakeError("cannot move aside " + path.string() + ": every numbered name is taken");
}

}  // namespace Orvane::Services
