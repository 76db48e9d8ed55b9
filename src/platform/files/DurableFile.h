// Whole-file reads and crash-safe replacement: the new bytes go to a temporary file next to the
// target, are flushed to disk, and are renamed over the target (then the folder is flushed), so
// a crash at any moment leaves either the old file or the new one, never a torn one.
// Every call goes through a FileSystem (the real one unless a test passes its own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "orvane/platform/files/FileSystem.h"

namespace Orvane::Platform {

Result<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path, FileSystem& fs = RealFileSystem());

Status ReplaceFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                          FileSystem& fs = RealFileSystem());

// Writes `bytes` at `offset` (the file grows as needed) and ends the file right after them;
// with `sync`, the data is flushed to disk before it returns.
Status WriteInPlace(const std::filesystem::path& path, std::size_t offset, std::span<const std::uint8_t> bytes,
                    bool sync, FileSystem& fs = RealFileSystem());

// Flushes the file's data to disk.
Status SyncFile(const std::filesystem::path& path, FileSystem& fs = RealFileSystem());

// Removes the file and flushes its folder, so the removal survives a crash; a file that is not
// there is no error.
Status RemoveFileDurably(const std::filesystem::path& path, FileSystem& fs = RealFileSystem());

// Renames `path` to the first free "<path><suffix>", "<path><suffix>.1", ... and returns it.
Result<std::filesystem::path> MoveAside(const std::filesystem::path& path, const std::string& suffix,
                                        FileSystem& fs = RealFileSystem());

}  // namespace Orvane::Platform
