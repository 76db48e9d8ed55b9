// The figures each store (SQLite, PostgreSQL) keeps as uploads arrive are exactly the figures
// counted again from the stored uploads: on a store filled by many devices, with sessions on two app versions
// and OSes over several days, levels, ads, files sent twice, files grown before they were sent
// again, and devices that numbered their records again from 1.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <random>

#include "orvane/core/BuildConfig.h"
#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/FormatsJson.h"
#include "orvane/formats/UploadFileEncoder.h"
#include "server/ingest/UploadIngest.h"
#include "server/store/postgres/PostgresSnapshotStore.h"
#include "server/store/sqlite/SnapshotSchema.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"
#include "support/PostgresCluster.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using T = Formats::KeyValueTypes;
using Formats::DecodedKeyValue;
using Formats::DecodedSnapshot;

Formats::KeysIndices_File FigureKeys() {
    nlohmann::json keys = nlohmann::json::array();
    int id = 1;
    for (auto [event, name, type] : {std::tuple{58, "LevelNumber", 5},
                                     {59, "LevelNumber", 5},
                                     {59, "EndState", 1},
                                     {62, "Type", 9},
                                     {63, "Type", 9},
                                     {63, "Reason", 9},
                                     {67, "LevelNumber", 5},
                                     {69, "Version", 9},
                                     {69, "Os", 9},
                                     {70, "Length", 6}}) {
        keys.push_back({{"id", id++},
                        {"auto", false},
                        {"scene", ""},
                        {"object", ""},
                        {"component", ""},
                        {"property", ""},
                        {"type", type},
                        {"event_id", event},
                        {"name", name}});
    }
    auto parsed = Formats::KeysFromJson({{"timestamp_ticks", 639029088000000000}, {"keys", keys}});
    EXPECT_TRUE(parsed) << parsed.error().Describe();
    return std::move(parsed.value());
}

// One device's play, snapshot by snapshot: sessions of a few levels and ads, days apart.
std::vector<DecodedSnapshot> Play(std::mt19937& random, int sessions) {
    std::vector<DecodedSnapshot> play;
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::int64_t time = 86'400'000LL * pick(5) + pick(86'400'000);
    const auto add = [&](std::int32_t event, std::vector<DecodedKeyValue> keys) {
        time += 1000 + pick(600'000);
        play.push_back(DecodedSnapshot{0, 1, event, 2, time, std::move(keys)});
    };
    const char* versions[] = {"1.0.3", "1.1.0"};
    const char* systems[] = {"Android 13", "Android 14"};
    const char* placements[] = {"After_Level", "Free_Gems", "Banner_Map"};
    const char* reasons[] = {"NoInternet", "Interval", "Capped"};
    for (int s = 0; s < sessions; ++s) {
        add(69, {{8, std::string(versions[pick(2)]), T::String}, {9, std::string(systems[pick(2)]), T::String}});
        for (int l = pick(4); l >= 0; --l) {
            const std::int32_t level = 1 + pick(6);
            add(58, {{1, level, T::Integer}});
            if (pick(3) == 0) add(67, {{7, level, T::Integer}});
            add(59, {{2, level, T::Integer}, {3, pick(2) == 0, T::Bool}});
            if (pick(2) == 0) {
                add(62, {{4, std::string(placements[pick(3)]), T::String}});
            } else {
                add(63,
                    {{5, std::string(placements[pick(3)]), T::String}, {6, std::string(reasons[pick(3)]), T::String}});
            }
        }
        add(70, {{10, static_cast<float>(30 + pick(900)), T::Float}});
        time += 86'400'000LL * pick(3);
    }
    return play;
}

class FigureRebuildTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        auto kept = Server::KeptKeysFile::FromBytes(Formats::EncodeKeysIndices(keys));
        ASSERT_TRUE(kept) << kept.error().Describe();
        keysFiles = {*kept};
        if (OnPostgres()) {
            cluster = std::make_unique<PostgresCluster>();
            ASSERT_TRUE(cluster->Ok()) << cluster->Failure();
            auto uri = Server::PostgresUri::Parse(cluster->Uri());
            ASSERT_TRUE(uri) << uri.error().Describe();
            auto opened = Server::PostgresSnapshotStore::Open(*uri, {});
            ASSERT_TRUE(opened) << opened.error().Describe();
            ASSERT_TRUE((*opened)->KeepKeysFile(*kept));
            store = std::move(*opened);
            return;
        }
        auto opened = Server::SqliteSnapshotStore::Open(folder.path(), {}, keysFiles);
        ASSERT_TRUE(opened) << opened.error().Describe();
        store = std::move(*opened);
    }

    bool OnPostgres() const { return std::string(GetParam()) == "postgres"; }

    // Posts the snapshots as one file whose records are numbered from `firstSeq`.
    void Post(const std::string& player, const std::vector<DecodedSnapshot>& snapshots, std::int32_t firstSeq) {
        Formats::DecodedUpload upload{2, player, snapshots};
        for (std::size_t i = 0; i < upload.snapshots.size(); ++i) {
            upload.snapshots[i].seq = firstSeq + static_cast<std::int32_t>(i);
        }
        Formats::UploadEncodeOptions options{folder.path() / "upload.dat", key, iv, firstSeq};
        auto encrypted = Formats::EncodeUploadFile(upload, keys, options);
        ASSERT_TRUE(encrypted) << encrypted.error().Describe();
        auto batch = Server::UploadIngest::FromEncrypted(*encrypted, keysFiles, key, iv);
        ASSERT_TRUE(batch) << batch.error().Describe();
        auto stored = store->Store(std::move(*batch));
        ASSERT_TRUE(stored) << stored.error().Describe();
    }

    // Every row of every figure table of every file (or of the database), in key order.
    std::string FigureRows() const {
        std::string rows;
        if (OnPostgres()) {
            // The per-day tables summed over their slots (one a connection: which one is chance).
            for (const char* table : {"dims", "players", "player_days", "player_levels"}) {
                rows += std::string("\n") + table + ":\n" +
                        cluster->Psql(std::string("SELECT * FROM ") + table + " AS t ORDER BY t");
            }
            for (const auto& [table, keys, sums] : std::vector<std::tuple<std::string, std::string, std::string>>{
                     {"day_players", "day, dim", "sum(active)"},
                     {"day_events", "day, dim, event_id", "sum(snapshots)"},
                     {"day_sessions", "day, dim", "sum(sessions), sum(seconds)"},
                     {"day_lengths", "day, dim, seconds", "sum(ends)"},
                     {"day_levels", "day, dim, has_level, level", "sum(started), sum(won), sum(lost), sum(restarted)"},
                     {"day_ads", "day, dim, placement, reason", "sum(watched), sum(refused)"}}) {
                rows += "\n" + table + ":\n" +
                        cluster->Psql("SELECT " + keys + ", " + sums + " FROM " + table + " GROUP BY " + keys +
                                      " ORDER BY " + keys);
            }
            return rows;
        }
        for (int i = 0; i < Server::kSnapshotShardCount; ++i) {
            sqlite3* db = nullptr;
            sqlite3_open_v2((folder.path() / Server::SnapshotShardFileName(i)).c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr);
            for (const char* table : {"dims", "players", "player_days", "day_players", "day_events", "day_sessions",
                                      "day_levels", "player_levels", "day_ads"}) {
                rows += std::string("\n") + table + ":";
                const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY 1, 2, 3";
                sqlite3_stmt* statement = nullptr;
                EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << table;
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    rows += " (";
                    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                        rows += (text ? text : "null") + std::string(",");
                    }
                    rows += ")";
                }
                sqlite3_finalize(statement);
            }
            sqlite3_close(db);
        }
        return rows;
    }

    TempFolder folder;
    Formats::KeysIndices_File keys = FigureKeys();
    Server::KeptKeysFiles keysFiles;
    std::unique_ptr<PostgresCluster> cluster;
    std::unique_ptr<Server::SnapshotStorage> store;
    const Platform::DesBlock key = Services::Config().analyticsKey;
    const Platform::DesBlock iv = Services::Config().analyticsIv;
};

INSTANTIATE_TEST_SUITE_P(Stores, FigureRebuildTest, ::testing::Values("sqlite", "postgres"));

TEST_P(FigureRebuildTest, KeptFiguresEqualTheFiguresCountedAgainFromTheUploads) {
    std::mt19937 random(20270104);
    std::int64_t distinct = 0;
    for (int device = 0; device < 20; ++device) {
        std::string player = "figure-device-" + std::to_string(device);
        player.resize(36, 'x');
        const std::vector<DecodedSnapshot> play = Play(random, 2 + device % 4);
        std::size_t at = 0;
        std::size_t lastStart = 0;
        while (at < play.size()) {
            const std::size_t end = std::min(play.size(), at + 3 + random() % 12);
            const std::vector<DecodedSnapshot> file(play.begin() + static_cast<std::ptrdiff_t>(at),
                                                    play.begin() + static_cast<std::ptrdiff_t>(end));
            switch (random() % 4) {
                case 0:  // the answer was lost: the same file again
                    ASSERT_NO_FATAL_FAILURE(Post(player, file, static_cast<std::int32_t>(1 + at)));
                    break;
                case 1: {  // the file grew before it was sent again
                    const std::vector<DecodedSnapshot> grown(play.begin() + static_cast<std::ptrdiff_t>(lastStart),
                                                             play.begin() + static_cast<std::ptrdiff_t>(end));
                    ASSERT_NO_FATAL_FAILURE(Post(player, grown, static_cast<std::int32_t>(1 + lastStart)));
                    break;
                }
                default:
                    break;
            }
            ASSERT_NO_FATAL_FAILURE(Post(player, file, static_cast<std::int32_t>(1 + at)));
            lastStart = at;
            at = end;
        }
        distinct += static_cast<std::int64_t>(play.size());
        if (device % 5 == 0) {
            // A device that lost its counter numbers a new play from 1 again: other bytes, kept too.
            const std::vector<DecodedSnapshot> again = Play(random, 1);
            ASSERT_NO_FATAL_FAILURE(Post(player, again, 1));
            distinct += static_cast<std::int64_t>(again.size());
        }
    }
    ASSERT_EQ(store->ReadStats()->total, distinct);

    const std::string kept = FigureRows();
    ASSERT_NE(kept.find("1.1.0"), std::string::npos);
    ASSERT_TRUE(store->RebuildFigures());
    EXPECT_EQ(FigureRows(), kept);
    EXPECT_EQ(store->ReadStats()->total, distinct);
}

}  // namespace
}  // namespace Orvane::Testing
