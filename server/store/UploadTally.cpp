/*
 * Gathers answer counts per hour in two maps under one mutex, and a single thread writes them to
 * the store. That thread takes both maps as one batch and writes it with the mutex released, so
 * callers can keep queueing. Numbered writes tie a waiting caller to the batch that holds its
 * count.
 */
#include "server/store/UploadTally.h"

#include "orvane/platform/sqlite/SqliteDatabase.h"

namespace Orvane::Server {

// writer_ is declared last, so the state WriterLoop uses is built before the thread starts.
UploadTally::UploadTally(SnapshotStorage& store) : store_(store), writer_([this] { WriterLoop(); }) {}

UploadTally::~UploadTally() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wanted_.notify_all();
    writer_.join();
}

Platform::Status UploadTally::Count(UploadAnswer answer, std::chrono::system_clock::time_point when) {
    std::unique_lock lock(mutex_);
    ++waiting_[HourOf(when)][answer];
    // The writer raises taken_ under the same lock that empties waiting_: with write 4 under way,
    // mine is 5, and done_ reaching 4 does not end the wait.
    const std::uint64_t mine = taken_ + 1;
    wanted_.notify_one();
    written_.wait(lock, [&] { return done_ >= mine; });
    if (lastFailed_ == mine) return failure_;
    return Platform::Ok();
}

void UploadTally::CountLater(UploadAnswer answer, std::chrono::system_clock::time_point when) {
    std::lock_guard lock(mutex_);
    ++later_[HourOf(when)][answer];
}

void UploadTally::WriterLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // CountLater does not notify, so its counts leave at the timeout or with a Count's write.
        wanted_.wait_for(lock, kLaterDelay, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty() && later_.empty()) {
            // Checked only with both maps empty, so stopping still writes what is queued.
            if (stopping_) return;
            continue;
        }
        HourTally answers = std::move(waiting_);
        for (const auto& [hour, figures] : later_) answers[hour] += figures;
        waiting_.clear();
        later_.clear();
        const std::uint64_t write = ++taken_;
        lock.unlock();
        Platform::Status written = store_.CountAnswers(answers);
        lock.lock();
        if (!written) {
            lastFailed_ = write;
            failure_ = written.error();
        }
        done_ = write;
        written_.notify_all();
    }
}

Platform::Result<HourTally> UploadTally::ReadCarriedFile(const std::filesystem::path& file) {
    ORVANE_ASSIGN_OR_RETURN(auto db,
                            Platform::SqliteDatabase::Open(file, Platform::SqliteDatabase::Access::ReadWriteCreate));
    HourTally hours;
    ORVANE_RETURN_IF_ERROR(
        db.Query("SELECT hour, accepted, answers FROM upload_answers", {}, [&](const Platform::SqlRow& row) {
            // Rows of one hour add up: (7, 1, 3) and (7, 0, 2) put 3 in accepted and 2 in refused.
            HourFigures& figures = hours[row.Int(0)];
            (row.Int(1) != 0 ? figures.accepted : figures.refused) += row.Int(2);
        }));
    return hours;
}

}  // namespace Orvane::Server
