// What a server stands on, opened from its options in one place: the snapshot store (the SQLite
// files of a data folder, or a PostgreSQL database shared by a fleet), which also keeps the
// answers to uploads per hour, and the dashboard's source on the same store. Used by
// orvane-server, the embedded server of orvane-sim and the benches.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "orvane/platform/common/Result.h"
#include "server/AnalyticsServer.h"
#include "server/read/DashboardSource.h"
#include "server/store/KeptKeysFile.h"
#include "server/store/SnapshotStorage.h"

namespace Orvane::Server {

struct BackendOptions {
    // The SQLite files; created when missing. Unused with a store URI.
    std::filesystem::path dataFolder;
    // A postgresql:// URI: the snapshots in that database instead of the data folder.
    std::string storeUri;
    std::size_t storeConnections = 8;  // to PostgreSQL, per server
    // How long an upload's commit may take before it fails as the database not answering (a
    // synchronous standby gone).
    std::chrono::milliseconds storeCommitTimeout = std::chrono::seconds(5);
    // Receives the store's own troubles (an outage, a failed checkpoint); may be empty.
    std::function<void(const std::string&)> log;
    // Kept in the SQLite files first, when they are opened (a migration reads the names of the
    // figures' keys from the newest).
    KeptKeysFiles keep;
};

class ServerBackend {
public:
    static Platform::Result<std::unique_ptr<ServerBackend>> Open(const BackendOptions& options);
    ~ServerBackend();
    ServerBackend(const ServerBackend&) = delete;
    ServerBackend& operator=(const ServerBackend&) = delete;

    SnapshotStorage& Store() const { return *store_; }
    const DashboardSource& Dashboard() const { return *dashboard_; }

    // The server's options with this backend's dashboard in them.
    ServerOptions With(ServerOptions options) const;

private:
    ServerBackend(std::unique_ptr<SnapshotStorage> store, std::unique_ptr<DashboardSource> dashboard);

    std::unique_ptr<SnapshotStorage> store_;
    std::unique_ptr<DashboardSource> dashboard_;
};

}  // namespace Orvane::Server
