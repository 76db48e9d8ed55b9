// Counts the answers to uploads that stored nothing (refused, or turned away by a per-address
// limit) into the snapshot store, where an accepted upload's count is written with the upload.
// Counts that arrive together are written in one transaction by the tally's own thread, so a
// flood of refusals costs one commit at a time, not one each. Count returns once its count is
// committed (the refusal is answered after that); CountLater, for the connection layer that
// must not wait, only queues it for the next write, at most kLaterDelay away. Thread-safe; the
// store must outlive the tally, which writes what is queued when it is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "orvane/platform/common/Result.h"
#include "server/store/SnapshotStorage.h"
#include "server/store/UploadAnswers.h"

namespace Orvane::Server {

class UploadTally {
public:
    // The file in a data folder where servers before the store kept these counts.
    static constexpr const char* kCarriedFileName = "uploads.sqlite";
    static constexpr std::chrono::seconds kLaterDelay{10};

    explicit UploadTally(SnapshotStorage& store);
    ~UploadTally();
    UploadTally(const UploadTally&) = delete;
    UploadTally& operator=(const UploadTally&) = delete;

    Platform::Status Count(UploadAnswer answer,
                           std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
    void CountLater(UploadAnswer answer, std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
    // What the store holds, every server's answers.
    Platform::Result<HourTally> PerHour() const { return store_.ReadAnswers(); }

    // The counts kept in an old data folder's uploads.sqlite (every answer but a 200 refused).
    static Platform::Result<HourTally> ReadCarriedFile(const std::filesystem::path& file);

private:
    void WriterLoop();

    SnapshotStorage& store_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::condition_variable written_;
    HourTally waiting_;             // to be written, the callers of Count waiting for it
    HourTally later_;               // to be written with the next write
    std::uint64_t taken_ = 0;       // writes that took what was waiting
    std::uint64_t done_ = 0;        // of them, finished
    std::uint64_t lastFailed_ = 0;  // the last write that failed, and why
    Platform::Error failure_;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace Orvane::Server
