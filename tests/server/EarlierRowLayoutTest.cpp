// Upload rows as every store writes them now (a compact key set, the records packed) and as
// stores before that held them (fixed-width key set entries, the records as they came): a store
// whose rows are of the earlier layout is opened by this server, lists them as they were, and
// keeps the re-send rule over them, on SQLite and on PostgreSQL.
#include <sqlite3.h>

#include <cstdio>
#include <sstream>

#include "UploadFixture.h"
#include "server/ingest/RecordDigest.h"
#include "server/store/RecordPacking.h"
#include "server/store/UploadRowFormat.h"
#include "server/store/postgres/PostgresSchema.h"
#include "server/store/sqlite/SnapshotSchema.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using Server::RowEntry;
using Server::UploadRowFormat;

// One stored row's two blobs and its id.
struct StoredRow {
    std::int64_t uploadId = 0;
    Bytes keySet;
    Bytes records;
};

template <typename T>
void AppendLittleEndian(Bytes& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The row as a store of the earlier layout held it: each key set entry an i32 seq, a u32 length,
// its digest kind and digest; the records unpacked.
StoredRow EarlierLayout(const StoredRow& row) {
    auto entries = UploadRowFormat::ReadEntries(row.keySet);
    EXPECT_TRUE(entries);
    StoredRow earlier{row.uploadId, {}, {}};
    if (!entries) return earlier;
    std::vector<std::uint32_t> lengths;
    for (const RowEntry& entry : *entries) {
        AppendLittleEndian(earlier.keySet, static_cast<std::int32_t>(entry.seq));
        AppendLittleEndian(earlier.keySet, entry.length);
        lengths.push_back(entry.length);
        if (entry.digestKey.empty()) {
            earlier.keySet.push_back(0);
        } else if (entry.digestKey[0] == 'h') {
            earlier.keySet.push_back(1);
            earlier.keySet.insert(earlier.keySet.end(), entry.digestKey.begin() + 1, entry.digestKey.end());
        } else {
            earlier.keySet.push_back(2);
            earlier.keySet.push_back(static_cast<std::uint8_t>(entry.digestKey.size() - 1));
            earlier.keySet.insert(earlier.keySet.end(), entry.digestKey.begin() + 1, entry.digestKey.end());
        }
    }
    Bytes scratch;
    auto records = Server::RecordPacking::Unpack(row.records, lengths, scratch);
    EXPECT_TRUE(records);
    if (records) earlier.records.assign(records->begin(), records->end());
    return earlier;
}

// Whether a row is of the layout written now: its key set opened by the compact layout's entry,
// its records packed (shorter than the records its key set lists).
bool OfTheCompactLayout(const StoredRow& row) {
    const Bytes opening = {0, 0, 0, 0, 0, 0, 0, 0, 3};
    auto entries = UploadRowFormat::ReadEntries(row.keySet);
    if (!entries || row.keySet.size() < opening.size()) return false;
    std::size_t recordBytes = 0;
    for (const RowEntry& entry : *entries) recordBytes += entry.length;
    return std::equal(opening.begin(), opening.end(), row.keySet.begin()) && row.records.size() < recordBytes &&
           row.records[0] == Server::RecordPacking::kXorLz4;
}

std::vector<StoredRow> SqliteRows(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* select = nullptr;
    std::vector<StoredRow> rows;
    sqlite3_prepare_v2(db, "SELECT upload_id, record_keys, records FROM uploads", -1, &select, nullptr);
    while (select && sqlite3_step(select) == SQLITE_ROW) {
        const auto blob = [&](int column) {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(select, column));
            return Bytes(bytes, bytes + sqlite3_column_bytes(select, column));
        };
        rows.push_back({sqlite3_column_int64(select, 0), blob(1), blob(2)});
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rows;
}

void RewriteSqliteRows(const std::filesystem::path& file, const std::vector<StoredRow>& rows, int schema) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* update = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE uploads SET record_keys = ?1, records = ?2 WHERE upload_id = ?3", -1,
                                 &update, nullptr),
              SQLITE_OK);
    for (const StoredRow& row : rows) {
        sqlite3_bind_blob(update, 1, row.keySet.data(), static_cast<int>(row.keySet.size()), SQLITE_STATIC);
        sqlite3_bind_blob(update, 2, row.records.data(), static_cast<int>(row.records.size()), SQLITE_STATIC);
        sqlite3_bind_int64(update, 3, row.uploadId);
        EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
        sqlite3_reset(update);
    }
    sqlite3_finalize(update);
    const std::string version = "PRAGMA user_version=" + std::to_string(schema);
    EXPECT_EQ(sqlite3_exec(db, version.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string Hex(const Bytes& bytes) {
    std::string hex;
    char pair[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

class EarlierRowLayoutTest : public EachStoreTest {
protected:
    // Every stored row, of every file (SQLite) or of the database (PostgreSQL).
    std::vector<StoredRow> Rows() {
        std::vector<StoredRow> rows;
        if (storeKind == StoreKind::Sqlite) {
            for (int i = 0; i < Server::kSnapshotShardCount; ++i) {
                for (StoredRow& row : SqliteRows(dataDir / Server::SqliteSnapshotStore::ShardFileName(i)))
                    rows.push_back(std::move(row));
            }
            return rows;
        }
        std::istringstream lines(
            cluster->Psql("SELECT upload_id, encode(record_keys, 'hex'), encode(records, 'hex') FROM uploads"));
        for (std::string line; std::getline(lines, line);) {
            const auto bar = line.find('|');
            const auto second = line.find('|', bar + 1);
            if (bar == std::string::npos || second == std::string::npos) continue;
            rows.push_back({std::stoll(line.substr(0, bar)), FromHex(line.substr(bar + 1, second - bar - 1)),
                            FromHex(line.substr(second + 1))});
        }
        return rows;
    }

    // Every row rewritten in the earlier layout, and the store marked as of the schema before.
    void MakeRowsOfTheEarlierLayout() {
        if (storeKind == StoreKind::Sqlite) {
            for (int i = 0; i < Server::kSnapshotShardCount; ++i) {
                const auto file = dataDir / Server::SqliteSnapshotStore::ShardFileName(i);
                std::vector<StoredRow> earlier;
                for (const StoredRow& row : SqliteRows(file)) earlier.push_back(EarlierLayout(row));
                RewriteSqliteRows(file, earlier, Server::kSnapshotSchemaVersion - 1);
            }
            return;
        }
        for (const StoredRow& row : Rows()) {
            const StoredRow earlier = EarlierLayout(row);
            cluster->Psql("UPDATE uploads SET record_keys = '\\x" + Hex(earlier.keySet) + "'::bytea, records = '\\x" +
                          Hex(earlier.records) + "'::bytea WHERE upload_id = " + std::to_string(row.uploadId));
        }
        cluster->Psql("UPDATE orvane_schema SET version = " + std::to_string(Server::PostgresSchema::kVersion - 1));
    }
};

INSTANTIATE_TEST_SUITE_P(Stores, EarlierRowLayoutTest, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres"; });

TEST_P(EarlierRowLayoutTest, RowsOfTheEarlierLayoutAreListedAndKeepTheResendRule) {
    StartServer();
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 40)))->body, "stored 40 new of 40 snapshots\n");
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(2), 1, 30)))->body, "stored 30 new of 30 snapshots\n");
    StopServer();
    const auto written = Rows();
    ASSERT_EQ(written.size(), 2u);
    for (const StoredRow& row : written) EXPECT_TRUE(OfTheCompactLayout(row)) << row.uploadId;
    MakeRowsOfTheEarlierLayout();
    for (const StoredRow& row : Rows()) EXPECT_FALSE(OfTheCompactLayout(row)) << row.uploadId;

    StartServer();
    EXPECT_EQ(StoredTotal(), 70);
    auto listed = Snapshots(PlayerId(1))["snapshots"];
    ASSERT_EQ(listed.size(), 40u);
    for (std::int32_t seq = 1; seq <= 40; ++seq) {
        const auto& snapshot = listed[static_cast<std::size_t>(seq - 1)];
        EXPECT_EQ(snapshot["seq"], seq);
        EXPECT_EQ(snapshot["digest"], Server::RecordDigest::Of(SnapshotRecordBytes(seq, seq * 10))) << seq;
        EXPECT_EQ(snapshot["keys"][1]["value"], seq * 10) << seq;
    }
    // A re-send of a row of the earlier layout stores nothing; a file reaching past it stores
    // what is new, in a row of the compact layout.
    EXPECT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(2), 1, 30)))->body, "stored 0 new of 30 snapshots\n");
    EXPECT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 31, 30)))->body, "stored 20 new of 30 snapshots\n");
    EXPECT_EQ(StoredTotal(), 90);
    EXPECT_EQ(Snapshots(PlayerId(1))["snapshots"].size(), 60u);
    StopServer();
    const auto after = Rows();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(std::count_if(after.begin(), after.end(), OfTheCompactLayout), 1);
    if (storeKind == StoreKind::Postgres) {
        EXPECT_EQ(cluster->Psql("SELECT version FROM orvane_schema"),
                  std::to_string(Server::PostgresSchema::kVersion) + "\n");
    }
}

}  // namespace
}  // namespace Orvane::Testing
