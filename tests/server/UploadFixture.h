// Test material for the analytics server: a small control file and keys file, upload files
// built record by record from their byte layout, the device's multipart form, and a fixture
// that runs the real server on them in a fresh data folder.
#pragma once

#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvane/core/BuildConfig.h"
#include "support/FileBytes.h"
#include "support/OrvaneServerProcess.h"
#include "support/PostgresCluster.h"
#include "support/RunProgram.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {

inline const char* kUploadPath = "/api/advanced_analytics/upload.v2.php?type=PlayerAnalytics&game=velto_run";
inline const char* kControlPath = "/file/advanced_analytics/velto_run/ControlParameters.dat";
inline const char* kKeysPath = "/file/advanced_analytics/velto_run/KeysIndices.dat";

// Event 58 allowed with no attached keys.
Bytes ControlFileBytes();
// Key 7 "Won" (Bool) and key 12 "Coins" (Integer), both of event 58.
Bytes KeysFileBytes();

// A player id of exactly the 36 characters the header holds, in the push service's UUID form.
std::string PlayerId(int n);

// One record of event 58 at 1000 ms after the base: key 7 true, key 12 = coins.
Bytes SnapshotRecordBytes(std::int32_t seq, std::int32_t coins);
// Header for the player, then records seq first..first+count-1 (coins = seq * 10).
Bytes PlainUpload(const std::string& playerId, std::int32_t first, std::int32_t count);
Bytes Encrypt(const Bytes& plain, const Platform::DesBlock& key = Services::Config().analyticsKey,
              const Platform::DesBlock& iv = Services::Config().analyticsIv);

// The form the device posts: one part, a filename, no name, application/octet-stream.
struct MultipartBody {
    std::string contentType;
    std::string body;
};
MultipartBody DeviceForm(const Bytes& file, const std::string& fileName = "file.dat");
std::string AsText(const Bytes& bytes);

// One of the dashboard's totals, by its cell's id ("total-uploads-accepted"); -1 when the page
// is not answered or does not hold it.
std::int64_t DashboardTotal(httplib::Client& client, const std::string& id);

enum class StoreKind { Sqlite, Postgres };
inline void PrintTo(StoreKind kind, std::ostream* out) {
    *out << (kind == StoreKind::Sqlite ? "SQLite" : "PostgreSQL");
}

// A fresh data folder with the control and keys files written into it, and the server on them:
// on SQLite files in the data folder, or on a throw-away PostgreSQL cluster of its own.
class ServerTest : public ::testing::Test {
protected:
    explicit ServerTest(StoreKind kind = StoreKind::Sqlite) : storeKind(kind) {}
    void SetUp() override;
    void TearDown() override;

    // Starts (or restarts) the server with the default files and these extra flags.
    void StartServer(const std::vector<std::string>& extra = {});
    int StopServer(int signal = SIGTERM);

    httplib::Client Client() const;
    httplib::Result PostUpload(const Bytes& file, const std::string& fileName = "file.dat") const;
    httplib::Result PostRaw(const std::string& path, const std::string& contentType, const std::string& body) const;
    nlohmann::json Stats() const;
    nlohmann::json Snapshots(const std::string& playerId) const;
    // GET /api/players with this query ("limit=2&after=ID"), which must be answered 200.
    nlohmann::json Players(const std::string& query = "") const;
    // Every player with its count, through every page of /api/players.
    std::map<std::string, std::int64_t> AllPlayers() const;
    std::int64_t StoredTotal() const { return Stats()["total"].get<std::int64_t>(); }

    StoreKind storeKind;
    std::unique_ptr<PostgresCluster> cluster;  // for StoreKind::Postgres
    TempFolder folder;
    std::filesystem::path dataDir;  // for StoreKind::Sqlite
    std::filesystem::path controlFile;
    std::filesystem::path keysFile;
    std::unique_ptr<OrvaneServerProcess> server;
    std::string readToken;  // what Client() sends: set for a PostgreSQL server, whose read side needs one
};

// The same cases against each store, SQLite and PostgreSQL: TEST_P(EachStoreTest, ...). The
// answers must be the same, byte for byte.
class EachStoreTest : public ServerTest, public ::testing::WithParamInterface<StoreKind> {
protected:
    EachStoreTest() : ServerTest(GetParam()) {}
};

// The server on PostgreSQL only, for what only a database server does (restarts, outages).
class PostgresServerTest : public ServerTest {
protected:
    PostgresServerTest() : ServerTest(StoreKind::Postgres) {}
};

}  // namespace Orvane::Testing
