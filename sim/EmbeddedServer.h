// The analytics server run inside orvane-sim when no --server is given: the real server on a
// free loopback port, publishing the built-in control and keys files and storing uploads in
// a database of its own under the installation's data folder (so a second run still stores
// each snapshot once).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/common/Result.h"
#include "server/SnapshotStore.h"

namespace Orvane::Server {
class AnalyticsServer;
struct ServedFiles;
}  // namespace Orvane::Server

namespace Orvane::Sim {

class EmbeddedServer {
public:
    static constexpr const char* FolderName = "embedded-server";

    // Starts serving; the database lives in dataFolder/embedded-server.
    static Platform::Result<std::unique_ptr<EmbeddedServer>> Start(const std::filesystem::path& dataFolder,
                                                                   int controlFileId);
    ~EmbeddedServer();
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    const std::string& BaseUrl() const { return baseUrl_; }
    Platform::Result<Server::StoreStats> Stats() const;

private:
    EmbeddedServer() = default;

    std::unique_ptr<Server::ServedFiles> files_;
    std::unique_ptr<Server::SnapshotStore> store_;
    std::unique_ptr<Server::AnalyticsServer> server_;
    std::thread thread_;
    std::string baseUrl_;
};

}  // namespace Orvane::Sim
