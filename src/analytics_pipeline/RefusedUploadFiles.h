// Upload files kept aside next to the upload file until they can be sent:
// - refused: the server found the file malformed (status 400), kept as "analytics.dat.refused",
//   ".refused.1", ... A 400 is not always the file's fault (the server's keys file or DES key
//   changed, a proxy rewrote the body), so after each accepted upload the oldest of them is
//   posted once more. Bounded by bytes only (MAX_BYTES), so a long stretch of refusals keeps
//   every file the budget can hold.
// - full: the upload file reached its largest plain stream while it could not be sent (offline),
//   kept as "analytics.dat.full", ... and posted, oldest first, before the upload file itself.
//   At most MAX_FULL_FILES of them.
// Beyond the bounds the oldest go first, each with one log line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"

namespace Orvane::Platform {
class LogSink;
}

namespace Orvane::Services {

class UploadFilesAside {
public:
    struct Bounds {
        std::size_t files;
        std::uintmax_t bytes;
    };

    // `kind` names the files in log lines ("Refused", "Full").
    UploadFilesAside(std::filesystem::path uploadFile, std::string suffix, Bounds bounds, std::string kind,
                     Platform::LogSink& log);

    // Moves the upload file aside, then drops the oldest files beyond the bounds.
    Platform::Result<std::filesystem::path> SetAside();
    // The oldest file kept aside, if any.
    std::optional<std::filesystem::path> Oldest() const;
    // Every file kept aside, oldest first (by last write, then name).
    std::vector<std::filesystem::path> OldestFirst() const;

private:
    void DropBeyondBounds();

    std::filesystem::path uploadFile_;
    std::string suffix_;
    Bounds bounds_;
    std::string kind_;
    Platform::LogSink& log_;
};

class RefusedUploadFiles : public UploadFilesAside {
public:
    static constexpr const char* SUFFIX = ".refused";
    static constexpr std::uintmax_t MAX_BYTES = 1'000'000;

    RefusedUploadFiles(std::filesystem::path uploadFile, Platform::LogSink& log)
        : UploadFilesAside(std::move(uploadFile), SUFFIX, {std::numeric_limits<std::size_t>::max(), MAX_BYTES},
                           "Refused", log) {}
};

class FullUploadFiles : public UploadFilesAside {
public:
    static constexpr const char* SUFFIX = ".full";
    static constexpr std::size_t MAX_FULL_FILES = 4;

    FullUploadFiles(std::filesystem::path uploadFile, Platform::LogSink& log)
        : UploadFilesAside(std::move(uploadFile), SUFFIX, {MAX_FULL_FILES, std::numeric_limits<std::uintmax_t>::max()},
                           "Full", log) {}
};

}  // namespace Orvane::Services
