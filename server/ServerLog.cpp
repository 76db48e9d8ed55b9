/*
 * Sorts what a server reports into access lines, rate-limited trouble lines and counters, and
 * turns the counters into one summary line a minute. Callers on different threads add to the
 * counts; TakeSummary empties them, which also gives each kind of trouble a fresh allowance. The
 * summary thread calls it every minute and the destructor once more. One mutex guards the maps and
 * the access file, while the usual statuses are counted in atomics.
 */
#include "server/ServerLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Orvane::Server {

// The thread is the last member declared, so everything SummaryLoop touches is constructed before
// it starts.
ServerLog::ServerLog(std::function<void(const std::string&)> errors)
    : errors_(std::move(errors)), summary_([this] { SummaryLoop(); }) {}

ServerLog::~ServerLog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    summary_.join();
    // What was counted since the last summary would otherwise be lost; the thread is joined, so
    // nothing else is summarizing.
    if (const std::string last = TakeSummary(); !last.empty() && errors_) errors_(last);
    if (access_ && !accessToStderr_) std::fclose(access_);
}

Platform::Status ServerLog::OpenAccessLog(const std::filesystem::path& file, std::uintmax_t maxBytes) {
    std::lock_guard lock(mutex_);
    if (file == "-") {
        access_ = stderr;
        accessToStderr_ = true;
        keepsAccess_ = true;
        return Platform::Ok();
    }
    access_ = std::fopen(file.c_str(), "a");
    if (!access_)
        return Platform::MakeError("cannot open the access log " + file.string() + ": " + std::strerror(errno));
    std::error_code error;
    // The file is opened for appending, so what it already holds counts towards the rotation size.
    accessBytes_ = std::filesystem::file_size(file, error);
    if (error) accessBytes_ = 0;
    accessPath_ = file;
    accessMax_ = maxBytes;
    keepsAccess_ = true;
    return Platform::Ok();
}

void ServerLog::Trouble(const std::string& line) {
    // Without a colon find gives npos, and the kind is the line's first 40 characters at most.
    const std::string kind = line.substr(0, std::min<std::size_t>(line.find(':'), 40));
    {
        std::lock_guard lock(mutex_);
        if (++linesOfKind_[kind] > kLinesPerKindPerMinute) {
            ++heldBack_[kind];
            return;
        }
    }
    if (errors_) errors_(line);
}

void ServerLog::Access(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (access_) WriteAccess(line);
}

void ServerLog::WriteAccess(const std::string& line) {
    if (accessToStderr_) {
        std::fprintf(stderr, "orvane-server: %s\n", line.c_str());
        return;
    }
    // The 1 is the newline. With a maximum of 100 and 90 bytes written, a line of 9 still fits and
    // one of 10 rotates first. A maximum of 0 turns rotation off.
    if (accessMax_ > 0 && accessBytes_ + line.size() + 1 > accessMax_) {
        std::fclose(access_);
        std::error_code error;
        std::filesystem::rename(accessPath_, accessPath_.string() + ".1", error);
        // If the rename failed, the old lines are still in this file, so it is appended to instead
        // of truncated.
        access_ = std::fopen(accessPath_.c_str(), error ? "a" : "w");
        accessBytes_ = 0;
        if (!access_) return;
    }
    std::fprintf(access_, "%s\n", line.c_str());
    std::fflush(access_);
    accessBytes_ += line.size() + 1;
}

void ServerLog::Answered(int status) {
    if (status >= kFirstStatus && status <= kLastStatus) {
        answersByStatus_[static_cast<std::size_t>(status - kFirstStatus)].fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::lock_guard lock(mutex_);
    ++answers_[status];
}

void ServerLog::Limited(const char* limit) {
    std::lock_guard lock(mutex_);
    ++limited_[limit];
}

std::string ServerLog::TakeSummary() {
    std::lock_guard lock(mutex_);
    for (int status = kFirstStatus; status <= kLastStatus; ++status) {
        // Read and zeroed in one step, so an answer counted meanwhile lands in this summary or the
        // next.
        const std::int64_t count = answersByStatus_[static_cast<std::size_t>(status - kFirstStatus)].exchange(0);
        if (count > 0) answers_[status] += count;
    }
    std::string line;
    if (!answers_.empty()) {
        line = "answers in the last minute:";
        for (const auto& [status, count] : answers_)
            line += " " + std::to_string(status) + " x" + std::to_string(count);
    }
    if (!limited_.empty()) {
        line += std::string(line.empty() ? "" : "; ") + "turned away by a limit:";
        const char* separator = " ";
        for (const auto& [limit, count] : limited_) {
            line += separator + limit + " x" + std::to_string(count);
            separator = ", ";
        }
    }
    if (!heldBack_.empty()) {
        line += std::string(line.empty() ? "" : "; ") + "lines held back:";
        for (const auto& [kind, count] : heldBack_) line += " " + kind + " x" + std::to_string(count);
    }
    answers_.clear();
    limited_.clear();
    linesOfKind_.clear();
    heldBack_.clear();
    return line;
}

void ServerLog::SummaryLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (stop_.wait_for(lock, std::chrono::minutes(1), [this] { return stopping_; })) break;
        // TakeSummary locks the same mutex, which is not recursive.
        lock.unlock();
        if (const std::string line = TakeSummary(); !line.empty() && errors_) errors_(line);
        lock.lock();
    }
}

}  // namespace Orvane::Server
