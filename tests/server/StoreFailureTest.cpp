// Uploads when the database cannot take them: a full disk, or the files locked by another
// program. The answer is an error (the device keeps its file), never 200; nothing of the
// upload is stored; once the disk has room or the lock is gone, the same upload is stored whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "UploadFixture.h"
#include "server/ServedFiles.h"
#include "server/ingest/UploadEndpoint.h"
#include "server/store/sqlite/SnapshotSchema.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"

namespace Orvane::Testing {
namespace {

using Server::SqliteSnapshotStore;

std::uintmax_t LargestFile(const std::filesystem::path& folder) {
    std::uintmax_t largest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        largest = std::max(largest, entry.file_size());
    return largest;
}

// While it lives, no file may grow past the largest one in the folder: the disk is full.
class FullDisk {
public:
    explicit FullDisk(const std::filesystem::path& folder) {
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit full = saved_;
        full.rlim_cur = LargestFile(folder);
        setrlimit(RLIMIT_FSIZE, &full);
    }
    ~FullDisk() { setrlimit(RLIMIT_FSIZE, &saved_); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit saved_{};
};

// Every file of the store held in a write transaction by another connection.
class LockedStore {
public:
    explicit LockedStore(const std::filesystem::path& folder) {
        for (int i = 0; i < Server::kSnapshotShardCount; ++i) {
            sqlite3* db = nullptr;
            sqlite3_open((folder / SqliteSnapshotStore::ShardFileName(i)).c_str(), &db);
            EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
            connections_.push_back(db);
        }
    }
    ~LockedStore() {
        for (sqlite3* db : connections_) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
    }
    LockedStore(const LockedStore&) = delete;
    LockedStore& operator=(const LockedStore&) = delete;

private:
    std::vector<sqlite3*> connections_;
};

class StoreFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto files = Server::ServedFiles::FromBytes(ControlFileBytes(), KeysFileBytes());
        ASSERT_TRUE(files) << files.error().Describe();
        files_ = std::make_unique<Server::ServedFiles>(std::move(*files));
        auto store = SqliteSnapshotStore::Open(folder.path());
        ASSERT_TRUE(store) << store.error().Describe();
        store_ = std::move(*store);
        endpoint_ = std::make_unique<Server::UploadEndpoint>(files_->keys, *store_, Services::Config().analyticsKey,
                                                             Services::Config().analyticsIv);
    }

    Server::UploadReply Upload(std::int32_t count) const {
        auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(1), 1, count)));
        return endpoint_->Handle(form.contentType, form.body);
    }

    std::int64_t StoredTotal() const { return store_->ReadStats()->total; }

    TempFolder folder;
    std::unique_ptr<Server::ServedFiles> files_;
    std::unique_ptr<SqliteSnapshotStore> store_;
    std::unique_ptr<Server::UploadEndpoint> endpoint_;
};

TEST_F(StoreFailureTest, FullDiskIsAnErrorAnswerAndStoresNothingOfTheUpload) {
    ASSERT_EQ(Upload(3).status, 200);
    {
        FullDisk full(folder.path());
        auto refused = Upload(3000);
        EXPECT_EQ(refused.status, 500);
        EXPECT_NE(refused.message.find("storing the upload failed"), std::string::npos) << refused.message;
        EXPECT_EQ(refused.message.find('\n'), std::string::npos);
    }
    EXPECT_EQ(StoredTotal(), 3);
    auto again = Upload(3000);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.message, "stored 2997 new of 3000 snapshots");
}

// /healthz asks this: a store that answers reads but cannot write is no place for uploads.
TEST_F(StoreFailureTest, AFullDiskMarksTheStoreAsFailingToWriteUntilAnUploadIsStored) {
    EXPECT_FALSE(endpoint_->WriteFailing());
    {
        FullDisk full(folder.path());
        ASSERT_EQ(Upload(3000).status, 500);
    }
    EXPECT_TRUE(endpoint_->WriteFailing());
    ASSERT_EQ(Upload(3000).status, 200);
    EXPECT_FALSE(endpoint_->WriteFailing());
}

// The store waits out a lock for a while (10 s) before it gives up on the upload.
TEST_F(StoreFailureTest, StoreLockedByAnotherProgramIsAnErrorAnswer) {
    {
        LockedStore locked(folder.path());
        auto refused = Upload(3);
        EXPECT_EQ(refused.status, 500);
        EXPECT_NE(refused.message.find("locked"), std::string::npos) << refused.message;
    }
    EXPECT_EQ(StoredTotal(), 0);
    auto again = Upload(3);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.message, "stored 3 new of 3 snapshots");
}

// Reads never wait for a writer: while an upload waits for the lock, the counts and the pages
// answer at once with what was committed before it.
TEST_F(StoreFailureTest, ReadsAnswerWhileAnUploadWaitsForTheWriteLock) {
    ASSERT_EQ(Upload(3).status, 200);
    std::atomic<bool> uploadDone{false};
    std::thread upload;
    {
        LockedStore locked(folder.path());
        upload = std::thread([&] {
            EXPECT_EQ(Upload(5).status, 200);
            uploadDone = true;
        });
        // Let the writer reach the lock; were it not there yet, the reads would still pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto stats = store_->ReadStats();
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->total, 3);
        auto page = store_->ReadPage(PlayerId(1), std::nullopt, 10);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->records.size(), 3u);
        EXPECT_FALSE(uploadDone);
    }
    upload.join();
    EXPECT_EQ(StoredTotal(), 5);
}

}  // namespace
}  // namespace Orvane::Testing
