// The analytics server run inside orvane-sim when no --server is given: the real server on a
// free loopback port, publishing the built-in control and keys files and storing uploads in
// a database of its own under the installation's data folder (so a second run still stores
// each snapshot once). Its dashboard reads that database; with a read token, only a browser
// that signed in (or opened a one-time link) sees it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "orvane/platform/common/Result.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"

namespace Orvane::Server {
class AnalyticsServer;
class SqliteDashboardSource;
class UploadTally;
struct ServedFiles;
}  // namespace Orvane::Server

namespace Orvane::Sim {

class EmbeddedServer {
public:
    static constexpr const char* FolderName = "embedded-server";

    // Starts serving; the database lives in dataFolder/embedded-server. Without a read token the
    // read side answers this machine's loopback peers.
    static Platform::Result<std::unique_ptr<EmbeddedServer>> Start(const std::filesystem::path& dataFolder,
                                                                   int controlFileId,
                                                                   std::optional<std::string> readToken = std::nullopt);
    ~EmbeddedServer();
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    const std::string& BaseUrl() const { return baseUrl_; }
    Platform::Result<Server::StoreStats> Stats() const;
    // The dashboard's address with a fresh one-time login code in it; a later call spends the
    // earlier code.
    std::string DashboardLink();

private:
    EmbeddedServer() = default;

    std::unique_ptr<Server::ServedFiles> files_;
    std::unique_ptr<Server::SqliteSnapshotStore> store_;
    std::unique_ptr<Server::UploadTally> tally_;
    std::unique_ptr<Server::SqliteDashboardSource> dashboard_;
    std::unique_ptr<Server::AnalyticsServer> server_;
    std::thread thread_;
    std::string baseUrl_;
};

}  // namespace Orvane::Sim
