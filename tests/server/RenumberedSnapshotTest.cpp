// Which records are new: a re-sent record (same player, sequence number and bytes) stores
// nothing, a different record under a sequence number already stored (a device that numbered
// again from an older counter) is kept as a row of its own, and a store written before record
// digests were kept is migrated in place, its rows standing for any record at their numbers.
#include <sqlite3.h>

#include "UploadFixture.h"
#include "server/ServedFiles.h"
#include "server/ingest/RecordDigest.h"
#include "server/ingest/UploadIngest.h"
#include "server/store/sqlite/SnapshotSchema.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

// A header for the player, then one record per (seq, coins).
Bytes PlainOf(const std::string& playerId, const std::vector<std::pair<std::int32_t, std::int32_t>>& records) {
    Bytes plain = PlainUpload(playerId, 1, 0);
    for (auto [seq, coins] : records) {
        Bytes record = SnapshotRecordBytes(seq, coins);
        plain.insert(plain.end(), record.begin(), record.end());
    }
    return plain;
}

TEST(RecordDigestTest, IsTheLowercaseHexSha256OfTheRecordsOwnBytes) {
    // The record of the format's worked example: seq 5, event 58, key 7 true, key 12 = 250.
    const Bytes record = SnapshotRecordBytes(5, 250);
    ASSERT_EQ(AsText(record), AsText({0x05, 0x00, 0x00, 0x00, 0x01, 0x3A, 0x00, 0x02, 0xE8, 0x03, 0x00, 0x00,
                                      0x00, 0x04, 0x0E, 0x00, 0x02, 0x0C, 0x00, 0xFA, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Server::RecordDigest::Of(record), "ac39be9cb51b76f78c233937dd329ae1cad35855b3401b3c72cb263694d085fe");

    // In an upload each record gets the digest of its own bytes, wherever it sits.
    auto files = Server::ServedFiles::FromBytes(ControlFileBytes(), KeysFileBytes());
    ASSERT_TRUE(files);
    auto batch = Server::UploadIngest::FromPlain(PlainOf(PlayerId(1), {{4, 1}, {5, 250}, {6, 2}}), files->keys);
    ASSERT_TRUE(batch) << batch.error().Describe();
    ASSERT_EQ(batch->records.size(), 3u);
    EXPECT_EQ(batch->records[1].digest, "ac39be9cb51b76f78c233937dd329ae1cad35855b3401b3c72cb263694d085fe");
    EXPECT_EQ(batch->records[0].digest, Server::RecordDigest::Of(SnapshotRecordBytes(4, 1)));
    EXPECT_EQ(batch->records[2].digest, Server::RecordDigest::Of(SnapshotRecordBytes(6, 2)));
}

TEST_P(EachStoreTest, ARenumberedSnapshotIsStoredCountedAndListedBesideTheFirst) {
    StartServer();
    ASSERT_EQ(PostUpload(Encrypt(PlainOf(PlayerId(1), {{1, 10}, {2, 20}})))->status, 200);

    // The device lost its counter and numbered from 1 again: seq 1 comes back with other values,
    // seq 2 is a true re-send, seq 3 is new.
    auto renumbered = PostUpload(Encrypt(PlainOf(PlayerId(1), {{1, 99}, {2, 20}, {3, 30}})));
    ASSERT_TRUE(renumbered);
    EXPECT_EQ(renumbered->status, 200);
    EXPECT_EQ(renumbered->body, "stored 2 new of 3 snapshots\n");

    EXPECT_EQ(Stats(), nlohmann::json::parse(R"({"total": 4, "per_event": {"58": 4},
                                                 "per_player": {")" +
                                             PlayerId(1) + R"(": 4}})"));
    auto listed = Snapshots(PlayerId(1))["snapshots"];
    ASSERT_EQ(listed.size(), 4u);
    std::vector<std::pair<int, int>> seqAndCoins;
    for (const auto& row : listed) seqAndCoins.emplace_back(row["seq"], row["keys"][1]["value"]);
    // Rows of one seq follow in digest order.
    const bool firstDigestSmaller =
        Server::RecordDigest::Of(SnapshotRecordBytes(1, 10)) < Server::RecordDigest::Of(SnapshotRecordBytes(1, 99));
    const std::vector<std::pair<int, int>> expected = {firstDigestSmaller ? std::pair{1, 10} : std::pair{1, 99},
                                                       firstDigestSmaller ? std::pair{1, 99} : std::pair{1, 10},
                                                       {2, 20},
                                                       {3, 30}};
    EXPECT_EQ(seqAndCoins, expected);
    EXPECT_EQ(listed[2]["digest"], Server::RecordDigest::Of(SnapshotRecordBytes(2, 20)));

    // Both files again: nothing new, and after a restart still nothing new.
    EXPECT_EQ(PostUpload(Encrypt(PlainOf(PlayerId(1), {{1, 99}, {2, 20}, {3, 30}})))->body,
              "stored 0 new of 3 snapshots\n");
    StopServer();
    StartServer();
    EXPECT_EQ(PostUpload(Encrypt(PlainOf(PlayerId(1), {{1, 10}, {2, 20}})))->body, "stored 0 new of 2 snapshots\n");
    EXPECT_EQ(StoredTotal(), 4);
}

// The table as the server wrote it before record digests were kept.
constexpr const char* kSchemaBeforeDigests =
    "CREATE TABLE snapshots_old (player_id TEXT NOT NULL, seq INTEGER NOT NULL, version INTEGER NOT NULL,"
    "  event_id INTEGER NOT NULL, platform INTEGER NOT NULL, time_ms INTEGER NOT NULL, keys TEXT NOT NULL,"
    "  PRIMARY KEY (player_id, seq)) WITHOUT ROWID;"
    "INSERT INTO snapshots_old SELECT player_id, seq, version, event_id, platform, time_ms, keys FROM snapshots;"
    "DROP TABLE snapshots;"
    "ALTER TABLE snapshots_old RENAME TO snapshots;"
    "PRAGMA user_version=1;";

std::string QueryText(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
        text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return text;
}

TEST_F(ServerTest, AStoreWrittenBeforeDigestsIsMigratedAndItsRowsStandForAnyRecordAtTheirNumbers) {
    StartServer();
    ASSERT_EQ(PostUpload(Encrypt(PlainOf(PlayerId(1), {{1, 10}, {2, 20}})))->status, 200);
    ASSERT_EQ(PostUpload(Encrypt(PlainOf(PlayerId(2), {{1, 10}})))->status, 200);
    StopServer();
    for (int i = 0; i < Server::kSnapshotShardCount; ++i) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dataDir / Server::SqliteSnapshotStore::ShardFileName(i)).c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, kSchemaBeforeDigests, nullptr, nullptr, &error), SQLITE_OK) << error;
        sqlite3_free(error);
        sqlite3_close(db);
    }

    StartServer();
    EXPECT_EQ(StoredTotal(), 3);
    auto listed = Snapshots(PlayerId(1))["snapshots"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["digest"], "");
    EXPECT_EQ(listed[1]["keys"][1]["value"], 20);
    // A row without a digest is taken as the record at its number, whatever the bytes.
    auto again = PostUpload(Encrypt(PlainOf(PlayerId(1), {{1, 10}, {2, 77}, {3, 30}})));
    EXPECT_EQ(again->body, "stored 1 new of 3 snapshots\n");
    EXPECT_EQ(StoredTotal(), 4);

    StopServer();
    for (int i = 0; i < Server::kSnapshotShardCount; ++i) {
        const auto file = dataDir / Server::SqliteSnapshotStore::ShardFileName(i);
        EXPECT_EQ(QueryText(file, "PRAGMA user_version"), "2");
        EXPECT_EQ(QueryText(file, "SELECT COUNT(*) FROM pragma_table_info('snapshots') WHERE name = 'digest'"), "1");
    }
    StartServer();
    EXPECT_EQ(StoredTotal(), 4);
}

// A row stored without a digest through the store itself counts like a migrated one, from the
// moment it is stored.
TEST(SnapshotStoreDigestTest, ARowStoredWithoutADigestStandsForAnyRecordAtItsNumber) {
    TempFolder folder;
    auto store = Server::SqliteSnapshotStore::Open(folder.path());
    ASSERT_TRUE(store) << store.error().Describe();
    const auto record = [](std::int64_t seq, std::string digest) {
        return Server::SnapshotRecord{seq, 1, 58, 2, 1000, "[]", std::move(digest)};
    };
    const std::string digest(64, 'a');
    auto first = (*store)->Store({"player-without-digests", {record(5, ""), record(6, digest)}});
    ASSERT_TRUE(first) << first.error().Describe();
    EXPECT_EQ(first->added, 2u);

    auto again = (*store)->Store({"player-without-digests", {record(5, digest), record(6, digest), record(7, digest)}});
    ASSERT_TRUE(again) << again.error().Describe();
    EXPECT_EQ(again->added, 1u);
    auto stats = (*store)->ReadStats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->total, 3);
}

}  // namespace
}  // namespace Orvane::Testing
