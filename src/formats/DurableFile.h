// Whole-file reads and crash-safe replacement: the new bytes go to a temporary file next to the
// target, are flushed to disk, and are renamed over the target (then the folder is flushed), so
// a crash at any moment leaves either the old file or the new one, never a torn one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "orvane/platform/common/Result.h"

namespace Orvane::Services {

Platform::Result<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path);

Platform::Status ReplaceFileDurably(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Writes `bytes` at `offset` (the file grows as needed) and ends the file right after them;
// with `sync`, the data is flushed to disk before it returns.
Platform::Status WriteInPlace(const std::filesystem::path& path, std::size_t offset,
                              std::span<const std::uint8_t> bytes, bool sync);

// Flushes the file's data to disk.
Platform::Status SyncFile(const std::filesystem::path& path);

// Renames `path` to the first free "<path><suffix>", "<path><suffix>.1", ... and returns it.
Platform::Result<std::filesystem::path> MoveAside(const std::filesystem::path& path, const std::string& suffix);

}  // namespace Orvane::Services
