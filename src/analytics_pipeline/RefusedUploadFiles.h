// Upload files the server refused as malformed (status 400), kept aside next to the upload file
// as "analytics.dat.refused", ".refused.1", ... A 400 is not always the file's fault (the
// server's keys file or DES key changed, a proxy rewrote the body), so after an upload has been
// accepted the oldest of them is posted once more. At most MAX_FILES files and MAX_BYTES bytes
// are kept; beyond that the oldest go first, each with one log line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "orvane/platform/common/Result.h"

namespace Orvane::Platform {
class Log;
}

namespace Orvane::Services {

class RefusedUploadFiles {
public:
    static constexpr const char* SUFFIX = ".refused";
    static constexpr std::size_t MAX_FILES = 8;
    static constexpr std::uintmax_t MAX_BYTES = 1'000'000;

    RefusedUploadFiles(std::filesystem::path uploadFile, Platform::Log& log);

    // Moves the upload file aside, then drops the oldest files beyond the bounds.
    Platform::Result<std::filesystem::path> SetAside();
    // The oldest file kept aside, if any.
    std::optional<std::filesystem::path> Oldest() const;
    // Every file kept aside, oldest first (by last write, then name).
    std::vector<std::filesystem::path> OldestFirst() const;

private:
    void DropBeyondBounds();

    std::filesystem::path uploadFile_;
    Platform::Log& log_;
};

}  // namespace Orvane::Services
