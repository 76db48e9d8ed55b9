// A PostgreSQL database written by the server that kept one row per snapshot (schema 2) is taken
// over in place when a server opens it: its rows regrouped into upload rows, its figures
// counted, the old tables gone; the snapshots read back as they were stored, and the re-send
// rule holds for them.
#include <gtest/gtest.h>

#include "ReadSideFixture.h"
#include "orvane/formats/ControlFilesEncoder.h"
#include "server/read/PostgresDashboardSource.h"
#include "server/store/KeyValuesJson.h"
#include "server/store/postgres/PostgresSchema.h"
#include "server/store/postgres/PostgresSnapshotStore.h"

namespace Orvane::Testing {
namespace {

using Server::SnapshotRecord;

// The tables of schema 2 as the server of one row per snapshot made them (unpartitioned here:
// the partitions change nothing of what is read).
constexpr const char* kSchema2 =
    "CREATE TABLE orvane_schema (version integer NOT NULL); INSERT INTO orvane_schema VALUES (2);"
    "CREATE TABLE snapshots (player_id text NOT NULL, seq bigint NOT NULL, digest text COLLATE \"C\" NOT NULL,"
    "  version integer NOT NULL, event_id integer NOT NULL, platform integer NOT NULL, time_ms bigint NOT NULL,"
    "  keys text NOT NULL, PRIMARY KEY (player_id, seq, digest));"
    "CREATE TABLE snapshot_counts (player_id text NOT NULL, event_id integer NOT NULL, stored bigint NOT NULL,"
    "  PRIMARY KEY (player_id, event_id));"
    "CREATE TABLE keys_files (version bigint NOT NULL, checksum bigint NOT NULL, bytes bytea NOT NULL,"
    "  PRIMARY KEY (version, checksum));";

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t byte : bytes) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0x0f]);
    }
    return hex;
}

SnapshotRecord Row(std::int64_t seq, std::int32_t event, std::vector<Formats::DecodedKeyValue> keys,
                   std::int64_t timeMs, std::string digest) {
    return SnapshotRecord{seq, 1, event, 2, timeMs, Server::KeyValuesJson::ToStored(keys), std::move(digest)};
}

TEST(PostgresMigrationTest, ASchema2StoreIsTakenOverInPlaceWithItsFiguresAndTheResendRule) {
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.Ok()) << cluster.Failure();
    const Formats::KeysIndices_File keys = ReadSideKeys();
    auto keysFile = Server::KeptKeysFile::FromBytes(Formats::EncodeKeysIndices(keys));
    ASSERT_TRUE(keysFile) << keysFile.error().Describe();
    constexpr std::int64_t kDay = 86'400'000;
    // Two players; "b" renumbered its records, so its seq 1 holds two of them.
    const std::vector<std::pair<std::string, SnapshotRecord>> rows = {
        {"a", Row(1, ReadEvents::SessionStart, {TextKey(ReadKeys::Version, "1.2"), TextKey(ReadKeys::Os, "Droid")},
                  kDay * 2 + 10, "a1")},
        {"a", Row(2, ReadEvents::LevelStarted, {IntKey(ReadKeys::StartedLevel, 3)}, kDay * 2 + 20, "a2")},
        {"a", Row(3, ReadEvents::LevelFinished, {IntKey(ReadKeys::FinishedLevel, 3), BoolKey(ReadKeys::EndState, true)},
                  kDay * 3 + 5, "a3")},
        {"b", Row(1, ReadEvents::LevelStarted, {IntKey(ReadKeys::StartedLevel, 1)}, kDay * 2 + 30, "b1")},
        {"b", Row(1, ReadEvents::NoAd, {TextKey(ReadKeys::RefusedType, "Banner"), TextKey(ReadKeys::Reason, "Capped")},
                  kDay * 2 + 40, "b1x")},
    };
    std::string sql = kSchema2;
    sql += "INSERT INTO keys_files VALUES (" + std::to_string((*keysFile)->id.version) + ", " +
           std::to_string((*keysFile)->id.checksum) + ", decode('" + Hex((*keysFile)->bytes) + "', 'hex'));";
    for (const auto& [player, r] : rows) {
        sql += "INSERT INTO snapshots VALUES ('" + player + "', " + std::to_string(r.seq) + ", '" + r.digest + "', " +
               std::to_string(r.version) + ", " + std::to_string(r.eventId) + ", " + std::to_string(r.platform) + ", " +
               std::to_string(r.timeMs) + ", $k$" + r.keysJson + "$k$);";
    }
    sql += "INSERT INTO snapshot_counts SELECT player_id, event_id, count(*) FROM snapshots GROUP BY 1, 2;";
    ASSERT_NE(cluster.Psql(sql + "SELECT 'made'"), "");

    auto uri = Server::PostgresUri::Parse(cluster.Uri());
    ASSERT_TRUE(uri);
    auto store = Server::PostgresSnapshotStore::Open(*uri, {});
    ASSERT_TRUE(store) << store.error().Describe();
    EXPECT_EQ(cluster.Psql("SELECT version FROM orvane_schema"),
              std::to_string(Server::PostgresSchema::kVersion) + "\n");
    EXPECT_EQ(cluster.Psql("SELECT to_regclass('snapshots') IS NULL, to_regclass('snapshot_counts') IS NULL"), "t|t\n");
    EXPECT_EQ(cluster.Psql("SELECT player_id, first_seq, last_seq, keys_file IS NULL FROM uploads ORDER BY 1"),
              "a|1|3|t\nb|1|1|t\n");

    // Every row reads back as stored, in (seq, digest) order.
    for (const std::string player : {"a", "b"}) {
        auto page = (*store)->ReadPage(player, std::nullopt, 10);
        ASSERT_TRUE(page) << page.error().Describe();
        std::vector<SnapshotRecord> expected;
        for (const auto& [owner, r] : rows) {
            if (owner == player) expected.push_back(r);
        }
        ASSERT_EQ(page->records.size(), expected.size()) << player;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const SnapshotRecord& got = page->records[i];
            EXPECT_EQ(std::tie(got.seq, got.digest, got.eventId, got.timeMs, got.keysJson, got.version, got.platform),
                      std::tie(expected[i].seq, expected[i].digest, expected[i].eventId, expected[i].timeMs,
                               expected[i].keysJson, expected[i].version, expected[i].platform))
                << player << " " << i;
        }
    }
    auto stats = (*store)->ReadStats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->total, 5);
    EXPECT_EQ(stats->perPlayer, (std::map<std::string, std::int64_t>{{"a", 3}, {"b", 2}}));

    // The figures were counted from the taken-over rows, with the kept keys file's names.
    auto source = Server::PostgresDashboardSource::Open(*uri);
    ASSERT_TRUE(source);
    auto figures = (*source)->ReadFigures(Server::DashboardKeyIds{});
    ASSERT_TRUE(figures) << figures.error().Describe();
    EXPECT_EQ(figures->snapshots, 5);
    EXPECT_EQ(figures->players, 2);
    EXPECT_EQ(figures->perDay.at(2).sessions, 1);
    EXPECT_EQ(figures->funnel.at(3).started, 1);
    EXPECT_EQ(figures->funnel.at(3).won, 1);
    EXPECT_EQ(figures->funnel.at(1).playersStarted, 1);
    EXPECT_EQ(figures->placements.at("Banner").refusedByReason.at("Capped"), 1);
    auto filtered = (*source)->ReadFigures(Server::DashboardKeyIds{}, Server::DashboardFilter{.version = "1.2"});
    ASSERT_TRUE(filtered);
    EXPECT_EQ(filtered->snapshots, 3);

    // A re-send of a taken-over record stores nothing; another record at its number is kept.
    Server::UploadBatch again{"b", {rows[3].second, Row(1, ReadEvents::LevelStarted, {}, kDay * 4, "b1y")}};
    auto outcome = (*store)->Store(std::move(again));
    ASSERT_TRUE(outcome) << outcome.error().Describe();
    EXPECT_EQ(outcome->added, 1u);
    EXPECT_EQ((*store)->ReadStats()->total, 6);
}

}  // namespace
}  // namespace Orvane::Testing
