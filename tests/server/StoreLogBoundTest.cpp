// The write-ahead log of a snapshot file stays bounded while uploads keep coming and a reader
// keeps paging through the rows it holds, and the kept counts follow every commit.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "server/store/sqlite/SnapshotSchema.h"
#include "server/store/sqlite/SnapshotShard.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

Server::UploadBatch Batch(const std::string& playerId, std::int64_t firstSeq, std::size_t count) {
    Server::UploadBatch batch{playerId, {}};
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t seq = firstSeq + static_cast<std::int64_t>(i);
        batch.records.push_back(Server::SnapshotRecord{seq, 1, 58, 2, 1000,
                                                       "[[7,1,true],[12,5," + std::to_string(seq) + "],[20,8,\"" +
                                                           std::string(400, 'v') + "\"]]",
                                                       std::string(63, '0') + std::to_string(seq % 10)});
    }
    return batch;
}

std::uintmax_t SizeOrZero(const std::filesystem::path& file) {
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

TEST(StoreLogBoundTest, TheLogStaysBoundedUnderSustainedUploadsAndReads) {
    TempFolder folder;
    auto store = Server::SqliteSnapshotStore::Open(folder.path());
    ASSERT_TRUE(store) << store.error().Describe();
    const std::string player = "player-log-bound";

    std::atomic<bool> writing{true};
    std::thread reader([&] {
        std::optional<Server::SnapshotCursor> after;
        while (writing) {
            auto page = (*store)->ReadPage(player, after, Server::SnapshotStorage::kMaxPageRows);
            ASSERT_TRUE(page) << page.error().Describe();
            after = page->next;
        }
    });

    // About 30 MB of log written, some seven times the mark at which the log is folded in.
    constexpr int kBatches = 60;
    constexpr std::size_t kRows = 1000;
    std::uintmax_t largestLog = 0;
    for (int i = 0; i < kBatches; ++i) {
        auto stored = (*store)->Store(Batch(player, std::int64_t{i} * kRows, kRows));
        ASSERT_TRUE(stored) << stored.error().Describe();
        ASSERT_EQ(stored->added, kRows);
        for (int shard = 0; shard < Server::kSnapshotShardCount; ++shard) {
            const auto log = folder.path() / (Server::SqliteSnapshotStore::ShardFileName(shard) + "-wal");
            largestLog = std::max(largestLog, SizeOrZero(log));
        }
    }
    writing = false;
    reader.join();

    // The stated bound: the log never holds more than the pages at which a checkpoint is forced
    // and a commit or two, whatever the reader does.
    const std::uintmax_t bound = Server::SnapshotShard::kForcedCheckpointLogBytes + (2 << 20);
    EXPECT_LT(largestLog, bound);
    RecordProperty("largest_log_bytes", std::to_string(largestLog));
    EXPECT_EQ((*store)->ReadStats()->total, std::int64_t{kBatches} * kRows);
}

}  // namespace
}  // namespace Orvane::Testing
