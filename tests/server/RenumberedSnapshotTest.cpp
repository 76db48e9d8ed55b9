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

    EXPECT_EQ(Stats(), nlohmann::json::parse(R"({"total": 4, "per_event": {"58": 4}})"));
    EXPECT_EQ(Players(),
              nlohmann::json::parse(R"({"players": [{"player": ")" + PlayerId(1) + R"(", "snapshots": 4}]})"));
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

// Files whose records repeat or fall back in number within the file, or that are part of a file
// already stored: each record is stored once, under its own (seq, digest), whatever its file.
TEST_P(EachStoreTest, EachRecordOfAFileIsStoredOnceWhereverItRepeats) {
    using Records = std::vector<std::pair<std::int32_t, std::int32_t>>;
    struct Case {
        const char* what;
        std::vector<Records> files;        // posted in turn, each for the case's own player
        std::vector<std::string> answers;  // to each file
        int snapshots;                     // of the player then
    };
    const std::vector<Case> cases = {
        {"a record twice in one file", {{{1, 10}, {1, 10}, {2, 20}}}, {"stored 2 new of 3 snapshots\n"}, 2},
        {"numbers falling within one file", {{{2, 20}, {1, 10}, {2, 21}}}, {"stored 3 new of 3 snapshots\n"}, 3},
        {"a shorter file after a longer one",
         {{{1, 10}, {2, 20}, {3, 30}}, {{1, 10}, {2, 20}}},
         {"stored 3 new of 3 snapshots\n", "stored 0 new of 2 snapshots\n"},
         3},
        {"a file of two stored ones",
         {{{1, 10}, {2, 20}}, {{3, 30}, {4, 40}}, {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}},
         {"stored 2 new of 2 snapshots\n", "stored 2 new of 2 snapshots\n", "stored 1 new of 5 snapshots\n"},
         5},
    };
    StartServer();
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].what);
        const std::string player = PlayerId(static_cast<int>(c) + 1);
        for (std::size_t f = 0; f < cases[c].files.size(); ++f) {
            auto answer = PostUpload(Encrypt(PlainOf(player, cases[c].files[f])));
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->body, cases[c].answers[f]);
        }
        EXPECT_EQ(Snapshots(player)["snapshots"].size(), static_cast<std::size_t>(cases[c].snapshots));
    }
}

// The tables as servers before this one wrote them: one row per snapshot, keyed by player and
// seq alone (schema 1), then by player, seq and digest (schema 2).
constexpr const char* kSchema1 =
    "CREATE TABLE snapshots (player_id TEXT NOT NULL, seq INTEGER NOT NULL, version INTEGER NOT NULL,"
    "  event_id INTEGER NOT NULL, platform INTEGER NOT NULL, time_ms INTEGER NOT NULL, keys TEXT NOT NULL,"
    "  PRIMARY KEY (player_id, seq)) WITHOUT ROWID;"
    "CREATE TABLE store_layout (shard INTEGER NOT NULL, shard_count INTEGER NOT NULL);"
    "PRAGMA user_version=1;";
constexpr const char* kSchema2 =
    "CREATE TABLE snapshots (player_id TEXT NOT NULL, seq INTEGER NOT NULL, version INTEGER NOT NULL,"
    "  event_id INTEGER NOT NULL, platform INTEGER NOT NULL, time_ms INTEGER NOT NULL, keys TEXT NOT NULL,"
    "  digest TEXT NOT NULL DEFAULT '', PRIMARY KEY (player_id, seq, digest)) WITHOUT ROWID;"
    "CREATE TABLE store_layout (shard INTEGER NOT NULL, shard_count INTEGER NOT NULL);"
    "PRAGMA user_version=2;";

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

// The snapshots of the hand-made old store: (player, seq, coins), as SnapshotRecordBytes makes them.
struct OldRow {
    int player;
    std::int32_t seq;
    std::int32_t coins;
};

// Replaces each file of the store in `dataDir` by one of an old schema holding the rows of the
// players the file holds (which the current server has decided by storing them).
void WriteOldStore(const std::filesystem::path& dataDir, int schema, const std::vector<OldRow>& rows) {
    for (int i = 0; i < Server::kSnapshotShardCount; ++i) {
        const auto file = dataDir / Server::SqliteSnapshotStore::ShardFileName(i);
        std::vector<OldRow> mine;
        for (const OldRow& row : rows) {
            const std::string query = "SELECT COUNT(*) FROM uploads WHERE player_id = '" + PlayerId(row.player) + "'";
            if (QueryText(file, query.c_str()) != "0") mine.push_back(row);
        }
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        std::string sql = std::string(schema == 1 ? kSchema1 : kSchema2) + "INSERT INTO store_layout VALUES (" +
                          std::to_string(i) + ", " + std::to_string(Server::kSnapshotShardCount) + ");";
        for (const OldRow& row : mine) {
            const std::string keys = "'[[7,1,true],[12,5," + std::to_string(row.coins) + "]]'";
            sql += "INSERT INTO snapshots VALUES ('" + PlayerId(row.player) + "', " + std::to_string(row.seq) +
                   ", 1, 58, 2, 1000, " + keys;
            sql +=
                schema == 1 ? ");" : ", '" + Server::RecordDigest::Of(SnapshotRecordBytes(row.seq, row.coins)) + "');";
        }
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
        sqlite3_free(error);
        sqlite3_close(db);
    }
}

// The old rows become upload rows in the opening transaction; a row without a digest (schema 1)
// is taken as the record at its number, whatever the bytes, a row with one (schema 2) only as
// the same record.
struct MigrationCase {
    int schema;
    const char* stored;  // the answer to a file with seq 1 as stored, seq 2 with other bytes, seq 3 new
    std::int64_t total;  // snapshots then
};

class MigrationTest : public ServerTest, public ::testing::WithParamInterface<MigrationCase> {};

INSTANTIATE_TEST_SUITE_P(Schemas, MigrationTest,
                         ::testing::Values(MigrationCase{1, "stored 1 new of 3 snapshots\n", 4},
                                           MigrationCase{2, "stored 2 new of 3 snapshots\n", 5}),
                         [](const auto& info) { return "Schema" + std::to_string(info.param.schema); });

TEST_P(MigrationTest, AnOldStoreIsMigratedInPlaceAndKeepsItsRowsAndTheResendRule) {
    StartServer();
    ASSERT_EQ(PostUpload(Encrypt(PlainOf(PlayerId(1), {{1, 10}, {2, 20}})))->status, 200);
    ASSERT_EQ(PostUpload(Encrypt(PlainOf(PlayerId(2), {{1, 10}})))->status, 200);
    StopServer();
    WriteOldStore(dataDir, GetParam().schema, {{1, 1, 10}, {1, 2, 20}, {2, 1, 10}});

    StartServer();
    EXPECT_EQ(StoredTotal(), 3);
    auto listed = Snapshots(PlayerId(1))["snapshots"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["digest"], GetParam().schema == 1 ? "" : Server::RecordDigest::Of(SnapshotRecordBytes(1, 10)));
    EXPECT_EQ(listed[1]["keys"][1]["value"], 20);
    auto again = PostUpload(Encrypt(PlainOf(PlayerId(1), {{1, 10}, {2, 77}, {3, 30}})));
    EXPECT_EQ(again->body, GetParam().stored);
    EXPECT_EQ(StoredTotal(), GetParam().total);

    StopServer();
    for (int i = 0; i < Server::kSnapshotShardCount; ++i) {
        const auto file = dataDir / Server::SqliteSnapshotStore::ShardFileName(i);
        EXPECT_EQ(QueryText(file, "PRAGMA user_version"), std::to_string(Server::kSnapshotSchemaVersion));
        EXPECT_EQ(QueryText(file, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'snapshots'"), "0");
    }
    StartServer();
    EXPECT_EQ(StoredTotal(), GetParam().total);
}

TEST(SnapshotStoreSchemaTest, AStoreFromANewerServerIsRefused) {
    TempFolder folder;
    {
        auto store = Server::SqliteSnapshotStore::Open(folder.path());
        ASSERT_TRUE(store) << store.error().Describe();
    }
    const auto file = folder.path() / Server::SqliteSnapshotStore::ShardFileName(3);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string newer = "PRAGMA user_version=" + std::to_string(Server::kSnapshotSchemaVersion + 1);
    ASSERT_EQ(sqlite3_exec(db, newer.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    auto refused = Server::SqliteSnapshotStore::Open(folder.path());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("written by a newer server"), std::string::npos) << refused.error().message;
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
