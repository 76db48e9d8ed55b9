// Hand-made stores for the read side's tests: a keys file naming the level and ad keys as the
// game does, and snapshots written straight into a store, SQLite in a fresh folder or
// PostgreSQL in a throw-away cluster, with the dashboard's source on the same store.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/FormatsJson.h"
#include "server/read/PostgresDashboardSource.h"
#include "server/read/SqliteDashboardSource.h"
#include "server/store/KeyValuesJson.h"
#include "server/store/postgres/PostgresSnapshotStore.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"
#include "support/PostgresCluster.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {

namespace ReadEvents {
inline constexpr std::int32_t LevelStarted = 58;
inline constexpr std::int32_t LevelFinished = 59;
inline constexpr std::int32_t AdWatched = 62;
inline constexpr std::int32_t NoAd = 63;
inline constexpr std::int32_t LevelRestarted = 67;
inline constexpr std::int32_t SessionStart = 69;
inline constexpr std::int32_t SessionEnd = 70;
}  // namespace ReadEvents

// Key ids of the fixture's keys file.
namespace ReadKeys {
inline constexpr std::int32_t StartedLevel = 1;
inline constexpr std::int32_t FinishedLevel = 5;
inline constexpr std::int32_t EndState = 6;
inline constexpr std::int32_t WatchedType = 9;
inline constexpr std::int32_t RefusedType = 11;
inline constexpr std::int32_t Reason = 12;
inline constexpr std::int32_t RestartedLevel = 13;
inline constexpr std::int32_t Version = 20;
inline constexpr std::int32_t Os = 21;
inline constexpr std::int32_t Length = 22;
}  // namespace ReadKeys

inline Formats::KeysIndices_File ReadSideKeys() {
    nlohmann::json keys = nlohmann::json::array();
    const auto add = [&](int id, const char* name, int event, int type) {
        keys.push_back({{"id", id},
                        {"auto", false},
                        {"scene", ""},
                        {"object", ""},
                        {"component", ""},
                        {"property", ""},
                        {"type", type},
                        {"event_id", event},
                        {"name", name}});
    };
    add(ReadKeys::StartedLevel, "LevelNumber", 58, 5);
    add(ReadKeys::FinishedLevel, "LevelNumber", 59, 5);
    add(ReadKeys::EndState, "EndState", 59, 1);
    add(ReadKeys::WatchedType, "Type", 62, 9);
    add(ReadKeys::RefusedType, "Type", 63, 9);
    add(ReadKeys::Reason, "Reason", 63, 9);
    add(ReadKeys::RestartedLevel, "LevelNumber", 67, 5);
    add(ReadKeys::Version, "Version", 69, 9);
    add(ReadKeys::Os, "Os", 69, 9);
    add(ReadKeys::Length, "Length", 70, 6);
    auto parsed = Formats::KeysFromJson({{"timestamp_ticks", 639029088000000000}, {"keys", keys}});
    EXPECT_TRUE(parsed) << parsed.error().Describe();
    return std::move(parsed.value());
}

inline Formats::DecodedKeyValue IntKey(std::int32_t id, std::int32_t value) {
    return {id, Platform::Value(value), Formats::KeyValueTypes::Integer};
}
inline Formats::DecodedKeyValue BoolKey(std::int32_t id, bool value) {
    return {id, Platform::Value(value), Formats::KeyValueTypes::Bool};
}
inline Formats::DecodedKeyValue FloatKey(std::int32_t id, float value) {
    return {id, Platform::Value(value), Formats::KeyValueTypes::Float};
}
inline Formats::DecodedKeyValue TextKey(std::int32_t id, std::string value) {
    return {id, Platform::Value(std::move(value)), Formats::KeyValueTypes::String};
}

class ReadStoreTest : public ::testing::Test {
protected:
    void SetUp() override { OpenSqlite(); }

    // The store keeps the fixture's keys file (or another), whose names its figures count by.
    void OpenSqlite() { OpenSqliteKeeping(keys); }
    void OpenSqliteKeeping(const Formats::KeysIndices_File& kept) {
        sqliteStore.reset();
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        auto keysFile = Server::KeptKeysFile::FromBytes(Formats::EncodeKeysIndices(kept));
        ASSERT_TRUE(keysFile) << keysFile.error().Describe();
        auto opened = Server::SqliteSnapshotStore::Open(folder.path(), {}, {*keysFile});
        ASSERT_TRUE(opened) << opened.error().Describe();
        sqliteStore = std::move(*opened);
        store = sqliteStore.get();
        source = &sqliteSource;
    }

    void OpenPostgres() { OpenPostgresKeeping(keys); }
    void OpenPostgresKeeping(const Formats::KeysIndices_File& kept) {
        postgresSource.reset();
        postgresStore.reset();
        cluster = std::make_unique<PostgresCluster>();
        ASSERT_TRUE(cluster->Ok()) << cluster->Failure();
        auto uri = Server::PostgresUri::Parse(cluster->Uri());
        ASSERT_TRUE(uri) << uri.error().Describe();
        auto opened = Server::PostgresSnapshotStore::Open(*uri, {});
        ASSERT_TRUE(opened) << opened.error().Describe();
        postgresStore = std::move(*opened);
        // As the server keeps the keys file it serves: the names its figures count by.
        auto keysFile = Server::KeptKeysFile::FromBytes(Formats::EncodeKeysIndices(kept));
        ASSERT_TRUE(keysFile) << keysFile.error().Describe();
        ASSERT_TRUE(postgresStore->KeepKeysFile(*keysFile));
        auto reader = Server::PostgresDashboardSource::Open(*uri);
        ASSERT_TRUE(reader) << reader.error().Describe();
        postgresSource = std::move(*reader);
        store = postgresStore.get();
        source = postgresSource.get();
    }

    // Stores one snapshot of `player`; seq numbers count up per call unless given.
    void Add(const std::string& player, std::int32_t event, std::vector<Formats::DecodedKeyValue> keys,
             std::int64_t timeMs = 1000, std::int64_t seq = -1) {
        Server::UploadBatch batch;
        batch.playerId = player;
        Server::SnapshotRecord record;
        record.seq = seq >= 0 ? seq : nextSeq++;
        record.version = 1;
        record.eventId = event;
        record.timeMs = timeMs;
        record.keysJson = Server::KeyValuesJson::ToStored(keys);
        record.digest = std::to_string(record.seq);
        batch.records.push_back(record);
        auto stored = store->Store(std::move(batch));
        ASSERT_TRUE(stored) << stored.error().Describe();
    }

    TempFolder folder;
    std::unique_ptr<Server::SqliteSnapshotStore> sqliteStore;
    Server::SqliteDashboardSource sqliteSource{folder.path()};
    std::unique_ptr<PostgresCluster> cluster;
    std::unique_ptr<Server::PostgresSnapshotStore> postgresStore;
    std::unique_ptr<Server::PostgresDashboardSource> postgresSource;
    Server::SnapshotStorage* store = nullptr;
    const Server::DashboardSource* source = nullptr;
    Formats::KeysIndices_File keys = ReadSideKeys();
    std::int64_t nextSeq = 1;
};

}  // namespace Orvane::Testing
