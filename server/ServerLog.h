// The server's log, bounded whatever the traffic. Per-request lines go to the access log only
// when one is asked for (a file rotated by size, or standard error); everything else is one line
// per trouble, at most kLinesPerKindPerMinute lines of a kind a minute (a refused upload's reason,
// a store failure, ...), the rest counted. Once a minute, when anything was answered, one summary
// line gives the answers by status, those turned away by each per-address limit, and the lines
// held back. Thread-safe.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "orvane/platform/common/Result.h"

namespace Orvane::Server {

class ServerLog {
public:
    static constexpr int kLinesPerKindPerMinute = 10;

    // `errors` receives every line but the access log's (standard error in the tool).
    explicit ServerLog(std::function<void(const std::string&)> errors);
    ~ServerLog();
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    // Per-request lines into `file` ("-": standard error), which is renamed to FILE.1 (replacing
    // it) and started again once it holds `maxBytes`.
    Platform::Status OpenAccessLog(const std::filesystem::path& file, std::uintmax_t maxBytes);

    // A line of trouble, its kind being what comes before its first colon ("upload 400: ..."):
    // logged unless the kind had its share this minute.
    void Trouble(const std::string& line);
    // Trouble as a log function, for the parts that take one.
    std::function<void(const std::string&)> TroubleLog() {
        return [this](const std::string& line) { Trouble(line); };
    }
    // A per-request line: only into the access log, when there is one.
    void Access(const std::string& line);
    // Whether there is one: without it a request's line need not be put together at all.
    bool KeepsAccessLog() const { return keepsAccess_.load(std::memory_order_relaxed); }
    // Counts an answer for the minute's summary.
    void Answered(int status);
    // The limits an answer can be turned away by, as the summary names them.
    static constexpr const char* kOverUploadRate = "uploads a minute";
    static constexpr const char* kOverNewPlayerRate = "new players a minute";
    static constexpr const char* kOverAddressCap = "connections per address";
    // Counts an answer turned away by `limit` (one of the above; also counted by its status).
    void Limited(const char* limit);

    // The summary of the minute so far, and starts the next one; empty when nothing happened.
    std::string TakeSummary();

private:
    void SummaryLoop();
    void WriteAccess(const std::string& line);

    // The answers' statuses counted without a lock: every request is one. Statuses outside
    // HTTP's (none the server sends) are counted under the lock.
    static constexpr int kFirstStatus = 100;
    static constexpr int kLastStatus = 599;

    std::function<void(const std::string&)> errors_;
    std::array<std::atomic<std::int64_t>, kLastStatus - kFirstStatus + 1> answersByStatus_{};
    std::atomic<bool> keepsAccess_{false};
    std::mutex mutex_;
    std::map<int, std::int64_t> answers_;           // other statuses
    std::map<std::string, std::int64_t> limited_;   // this minute
    std::map<std::string, int> linesOfKind_;        // this minute
    std::map<std::string, std::int64_t> heldBack_;  // this minute
    std::FILE* access_ = nullptr;
    bool accessToStderr_ = false;
    std::filesystem::path accessPath_;
    std::uintmax_t accessMax_ = 0;
    std::uintmax_t accessBytes_ = 0;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread summary_;
};

}  // namespace Orvane::Server
