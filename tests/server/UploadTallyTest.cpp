// The answers to uploads per hour, kept in the snapshot store (SQLite and PostgreSQL alike): an
// accepted upload counted in its own transaction, the others through the tally before their
// answer, every kind apart, kept across opens, and an older data folder's count file taken
// over once.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "orvane/platform/sqlite/SqliteDatabase.h"
#include "server/store/UploadTally.h"
#include "server/store/postgres/PostgresSnapshotStore.h"
#include "server/store/postgres/PostgresUri.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"
#include "support/PostgresCluster.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using Server::HourFigures;
using Server::HourTally;
using Server::UploadAnswer;
using Server::UploadTally;
using namespace std::chrono;

constexpr std::int64_t kHour = 500'000;  // hours since 1970
const sys_time<hours> kHourStart{hours(kHour)};

class UploadTallyTest : public ::testing::TestWithParam<const char*> {
protected:
    bool OnPostgres() const { return std::string(GetParam()) == "postgres"; }

    void SetUp() override {
        if (OnPostgres()) {
            cluster_ = std::make_unique<PostgresCluster>();
            ASSERT_TRUE(cluster_->Ok()) << cluster_->Failure();
        }
    }

    // A fresh handle on the same store (the files, or the database).
    std::unique_ptr<Server::SnapshotStorage> Open() {
        if (OnPostgres()) {
            auto uri = Server::PostgresUri::Parse(cluster_->Uri());
            EXPECT_TRUE(uri);
            auto store = Server::PostgresSnapshotStore::Open(*uri, {.connections = 2});
            EXPECT_TRUE(store) << store.error().message;
            return store ? std::move(*store) : nullptr;
        }
        auto store = Server::SqliteSnapshotStore::Open(folder_.path());
        EXPECT_TRUE(store) << store.error().message;
        return store ? std::move(*store) : nullptr;
    }

    static HourTally Read(const Server::SnapshotStorage& store) {
        auto answers = store.ReadAnswers();
        EXPECT_TRUE(answers) << answers.error().message;
        return answers ? *answers : HourTally{};
    }

    TempFolder folder_;
    std::unique_ptr<PostgresCluster> cluster_;
};

Server::UploadBatch Accepted(const std::string& player, std::int64_t seq, std::optional<std::int64_t> hour) {
    Server::UploadBatch batch{player, {Server::SnapshotRecord{seq, 1, 58, 2, 1000, "[]", "d" + std::to_string(seq)}}};
    batch.acceptedHour = hour;
    return batch;
}

TEST_P(UploadTallyTest, EveryKindIsCountedApartPerHourAndKeptAcrossOpens) {
    {
        auto store = Open();
        ASSERT_TRUE(store);
        // Accepted uploads are counted by the store with the upload, a re-send that stores
        // nothing new too; a batch without an hour (made by hand, or taken over) is not.
        ASSERT_TRUE(store->Store(Accepted("p1", 1, kHour)));
        ASSERT_TRUE(store->Store(Accepted("p1", 1, kHour)));
        ASSERT_TRUE(store->Store(Accepted("p2", 1, kHour + 1)));
        ASSERT_TRUE(store->Store(Accepted("p3", 1, std::nullopt)));
        UploadTally tally(*store);
        const struct {
            UploadAnswer answer;
            minutes at;
        } counted[] = {
            {UploadAnswer::Refused, minutes(10)},          {UploadAnswer::Refused, minutes(59)},
            {UploadAnswer::OverUploadRate, minutes(1)},    {UploadAnswer::OverNewPlayerRate, minutes(2)},
            {UploadAnswer::OverNewPlayerRate, minutes(3)}, {UploadAnswer::Refused, minutes(60)},
        };
        for (const auto& c : counted) ASSERT_TRUE(tally.Count(c.answer, kHourStart + c.at));
        // Queued without waiting, written with the next write or when the tally goes.
        tally.CountLater(UploadAnswer::OverAddressCap, kHourStart + minutes(5));
    }
    auto reopened = Open();
    ASSERT_TRUE(reopened);
    const HourTally expected = {
        {kHour,
         HourFigures{.accepted = 2, .refused = 2, .overUploadRate = 1, .overNewPlayerRate = 2, .overAddressCap = 1}},
        {kHour + 1, HourFigures{.accepted = 1, .refused = 1}},
    };
    EXPECT_EQ(Read(*reopened), expected);
}

TEST_P(UploadTallyTest, RefusalsFromManyThreadsAtOnceAreEachCounted) {
    auto store = Open();
    ASSERT_TRUE(store);
    {
        UploadTally tally(*store);
        std::vector<std::thread> callers;
        for (int t = 0; t < 16; ++t) {
            callers.emplace_back([&] {
                for (int i = 0; i < 25; ++i) EXPECT_TRUE(tally.Count(UploadAnswer::Refused, kHourStart));
            });
        }
        for (auto& caller : callers) caller.join();
        // Each Count returned once its count was committed: all of them are there now.
        EXPECT_EQ(Read(*store)[kHour].refused, 16 * 25);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, UploadTallyTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

// What servers before the store kept in the data folder: uploads.sqlite, one row per hour and
// whether accepted.
void WriteOlderCountFile(const std::filesystem::path& folder) {
    auto db = Platform::SqliteDatabase::Open(folder / UploadTally::kCarriedFileName,
                                             Platform::SqliteDatabase::Access::ReadWriteCreate);
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(
        db->Execute("PRAGMA journal_mode=WAL;"
                    "CREATE TABLE upload_answers (hour INTEGER NOT NULL, accepted INTEGER NOT NULL,"
                    "  answers INTEGER NOT NULL, PRIMARY KEY (hour, accepted)) WITHOUT ROWID;"
                    "INSERT INTO upload_answers VALUES (500000, 1, 40), (500000, 0, 3), (500002, 1, 7);"));
}

TEST(CarriedUploadTallyTest, AnOlderDataFoldersCountsAreCarriedIntoTheStoreOnce) {
    TempFolder folder;
    WriteOlderCountFile(folder.path());
    const HourTally expected = {{kHour, HourFigures{.accepted = 41, .refused = 3}},
                                {kHour + 2, HourFigures{.accepted = 7}}};
    for (int open = 0; open < 3; ++open) {
        auto store = Server::SqliteSnapshotStore::Open(folder.path());
        ASSERT_TRUE(store) << store.error().message;
        if (open == 0) {
            ASSERT_TRUE((*store)->Store(Accepted("p1", 1, kHour)));
        }
        auto answers = (*store)->ReadAnswers();
        ASSERT_TRUE(answers) << answers.error().message;
        EXPECT_EQ(*answers, expected) << "open " << open;
    }
}

TEST(CarriedUploadTallyTest, AnUnreadableCountFileStopsTheOpenWithItsName) {
    TempFolder folder;
    std::ofstream(folder.path() / UploadTally::kCarriedFileName) << "not a database, and long enough to tell";
    auto store = Server::SqliteSnapshotStore::Open(folder.path());
    ASSERT_FALSE(store);
    EXPECT_NE(store.error().message.find("cannot carry the upload counts of"), std::string::npos)
        << store.error().message;
}

}  // namespace
}  // namespace Orvane::Testing
