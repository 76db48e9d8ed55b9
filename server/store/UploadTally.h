// How many uploads the server accepted (200) and refused (any other answer) per hour of its
// own clock, kept in a small SQLite file of its own in the data folder, since the snapshot
// store keeps only what was stored. A count lost in a power cut costs nothing but a figure, so
// its commits do not wait for the disk. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "orvane/platform/common/Result.h"
#include "orvane/platform/sqlite/SqliteDatabase.h"

namespace Orvane::Server {

struct HourFigures {
    std::int64_t accepted = 0;
    std::int64_t refused = 0;
};

class UploadTally {
public:
    static constexpr const char* kFileName = "uploads.sqlite";

    static Platform::Result<std::unique_ptr<UploadTally>> Open(const std::filesystem::path& dataFolder);
    ~UploadTally();
    UploadTally(const UploadTally&) = delete;
    UploadTally& operator=(const UploadTally&) = delete;

    // Counts one answer to an upload at `when`.
    Platform::Status Record(int status, std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
    // Keyed by hours since 1970-01-01 00:00 UTC.
    Platform::Result<std::map<std::int64_t, HourFigures>> PerHour() const;

private:
    explicit UploadTally(Platform::SqliteDatabase db) : db_(std::move(db)) {}

    mutable std::mutex mutex_;  // one call on the connection at a time
    Platform::SqliteDatabase db_;
};

}  // namespace Orvane::Server
