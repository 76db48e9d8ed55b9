// A PostgreSQL database written by the server that kept one row per snapshot (schema 2) is taken
// over in place when a server opens it: its rows regrouped into upload rows, its figures
// counted, the old tables gone; the snapshots read back as they were stored, and the re-send
// rule holds for them. A database of step 4 has the figures it did not keep counted when opened.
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

// The retention cohorts, the levels' players and the levels played as the store keeps them (the
// slots summed), and the dashboard's figures read from them.
std::string KeptFigures(PostgresCluster& cluster, const Server::PostgresUri& uri) {
    std::string text = cluster.Psql(
        "SELECT day, dim, sum(installs), sum(d1), sum(d7), sum(d14), sum(d30) FROM cohorts GROUP BY day, dim "
        "HAVING sum(installs) <> 0 ORDER BY day, dim");
    text += "levels:\n" + cluster.Psql(
                              "SELECT has_level, level, outcome, sum(players) FROM level_players GROUP BY 1, 2, 3 "
                              "HAVING sum(players) <> 0 ORDER BY 1, 2, 3");
    text += "ever:\n" + cluster.Psql("SELECT * FROM player_levels_ever AS t ORDER BY t");
    text += "played:\n" + cluster.Psql("SELECT * FROM player_levels AS t ORDER BY t");
    auto source = Server::PostgresDashboardSource::Open(uri);
    EXPECT_TRUE(source) << source.error().Describe();
    if (!source) return text;
    for (const Server::DashboardFilter& filter :
         {Server::DashboardFilter{}, Server::DashboardFilter{.fromDay = 10, .toDay = 11},
          Server::DashboardFilter{.version = "1.3"}}) {
        auto figures = (*source)->ReadFigures(Server::DashboardKeyIds{}, filter);
        EXPECT_TRUE(figures) << figures.error().Describe();
        if (!figures) continue;
        text += "players " + std::to_string(figures->players) + "\n";
        for (const auto& [day, c] : figures->retention) {
            text += "cohort " + std::to_string(day) + ": " + std::to_string(c.installs) + " " + std::to_string(c.d1) +
                    " " + std::to_string(c.d7) + " " + std::to_string(c.d14) + " " + std::to_string(c.d30) + "\n";
        }
        for (const auto& [level, l] : figures->funnel) {
            text += "level " + (level ? std::to_string(*level) : "none") + ": players " +
                    std::to_string(l.playersStarted) + " " + std::to_string(l.playersWon) + "\n";
        }
    }
    return text;
}

// A database of step 4 kept neither the retention cohorts nor the levels' players over the whole
// store, and kept its levels played by level first. A server opening one counts them in its
// opening transaction: the figures are those a store of today keeps for the same uploads.
TEST(PostgresMigrationTest, AStep4StoreHasItsCohortsAndLevelPlayersCountedWhenOpened) {
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.Ok()) << cluster.Failure();
    auto keysFile = Server::KeptKeysFile::FromBytes(Formats::EncodeKeysIndices(ReadSideKeys()));
    ASSERT_TRUE(keysFile) << keysFile.error().Describe();
    auto uri = Server::PostgresUri::Parse(cluster.Uri());
    ASSERT_TRUE(uri);
    constexpr std::int64_t kDay = 86'400'000;
    const auto start = [&](std::int64_t seq, std::int64_t day, const char* version) {
        return Row(seq, ReadEvents::SessionStart, {TextKey(ReadKeys::Version, version), TextKey(ReadKeys::Os, "Droid")},
                   kDay * day + 100 + seq, "s" + std::to_string(seq));
    };
    const auto level = [&](std::int64_t seq, std::int64_t day, std::int32_t number) {
        return Row(seq, ReadEvents::LevelStarted, {IntKey(ReadKeys::StartedLevel, number)}, kDay * day + 100 + seq,
                   "l" + std::to_string(seq));
    };
    const auto finished = [&](std::int64_t seq, std::int64_t day, std::int32_t number, bool won) {
        return Row(seq, ReadEvents::LevelFinished,
                   {IntKey(ReadKeys::FinishedLevel, number), BoolKey(ReadKeys::EndState, won)}, kDay * day + 100 + seq,
                   "f" + std::to_string(seq));
    };
    // p1 back 1, 7 and 30 days after its first; p2's first file names no version (its first
    // session start, in its next file, gives it one); p3 back 7 days later; p4's clock was set
    // back between its files, so its first day moves earlier.
    const std::vector<Server::UploadBatch> uploads = {
        {"p1", {start(1, 10, "1.2"), level(2, 10, 1), finished(3, 10, 1, true), level(4, 11, 2), level(5, 17, 2)}},
        {"p1", {level(6, 40, 2)}},
        {"p2", {level(1, 10, 1)}},
        {"p2", {start(2, 12, "1.3"), level(3, 13, 1)}},
        {"p3", {start(1, 11, "1.2"), level(2, 11, 1), finished(3, 11, 1, false), level(4, 18, 2)}},
        {"p4", {start(1, 20, "1.2"), level(2, 20, 1)}},
        {"p4", {level(3, 15, 3), level(4, 16, 3)}},
    };
    std::string today;
    {
        auto store = Server::PostgresSnapshotStore::Open(*uri, {});
        ASSERT_TRUE(store) << store.error().Describe();
        ASSERT_TRUE((*store)->KeepKeysFile(*keysFile));
        for (const Server::UploadBatch& upload : uploads) {
            auto stored = (*store)->Store(Server::UploadBatch(upload));
            ASSERT_TRUE(stored) << stored.error().Describe();
        }
        today = KeptFigures(cluster, *uri);
    }
    // What the retention table answers, worked out by hand: day 10 has p1 (1.2) and p2 (1.3).
    EXPECT_NE(today.find("players 4\ncohort 10: 2 1 1 0 1\ncohort 11: 1 0 1 0 0\ncohort 15: 1 1 0 0 0\n"
                         "level 1: players 4 1\nlevel 2: players 2 0\nlevel 3: players 1 0\n"),
              std::string::npos)
        << today;
    EXPECT_NE(today.find("players 1\ncohort 10: 1 0 0 0 0\nlevel 1: players 1 0\n"), std::string::npos) << today;

    // The same database as a server of step 4 left it.
    ASSERT_NE(cluster.Psql("DROP TABLE cohorts, level_players, player_levels_ever;"
                           "ALTER TABLE player_levels DROP CONSTRAINT player_levels_pkey,"
                           "  ADD PRIMARY KEY (has_level, level, outcome, day, dim, player_no);"
                           "UPDATE orvane_schema SET version = 4; SELECT 'step 4'"),
              "");
    auto store = Server::PostgresSnapshotStore::Open(*uri, {});
    ASSERT_TRUE(store) << store.error().Describe();
    EXPECT_EQ(cluster.Psql("SELECT version FROM orvane_schema"),
              std::to_string(Server::PostgresSchema::kVersion) + "\n");
    EXPECT_EQ(KeptFigures(cluster, *uri), today);
    // The levels played by day first, so a range of days reads its own rows.
    EXPECT_EQ(cluster.Psql(
                  "SELECT a.attname FROM pg_index AS i JOIN pg_attribute AS a ON a.attrelid = i.indrelid "
                  "AND a.attnum = i.indkey[0] WHERE i.indrelid = 'player_levels'::regclass AND i.indisprimary"),
              "day\n");

    // Uploads stored after the migration move the counted figures on as they would have.
    auto later = (*store)->Store(Server::UploadBatch{"p3", {level(5, 12, 2)}});
    ASSERT_TRUE(later) << later.error().Describe();
    const std::string moved = KeptFigures(cluster, *uri);
    EXPECT_NE(moved.find("cohort 11: 1 1 1 0 0\n"), std::string::npos) << moved;
    ASSERT_TRUE((*store)->RebuildFigures());
    EXPECT_EQ(KeptFigures(cluster, *uri), moved);
}

}  // namespace
}  // namespace Orvane::Testing
