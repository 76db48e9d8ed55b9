/*
 * Opens a snapshot store together with a dashboard source over the same data, and owns both for as
 * long as the backend lives. A non-empty store URI selects PostgreSQL; otherwise the SQLite files
 * of the data folder are used. A step that fails ends Open with its error, so a backend exists
 * only with both halves in place. With then lends the dashboard to a server's options.
 */
#include "server/ServerBackend.h"

#include <system_error>

#include "server/read/PostgresDashboardSource.h"
#include "server/read/SqliteDashboardSource.h"
#include "server/store/postgres/PostgresSnapshotStore.h"
#include "server/store/postgres/PostgresUri.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"

namespace Orvane::Server {

Platform::Result<std::unique_ptr<ServerBackend>> ServerBackend::Open(const BackendOptions& options) {
    if (!options.storeUri.empty()) {
        if (options.storeConnections == 0) return Platform::InvalidError("--store-connections must be positive");
        ORVANE_ASSIGN_OR_RETURN(auto uri, PostgresUri::Parse(options.storeUri));
        ORVANE_ASSIGN_OR_RETURN(auto store,
                                PostgresSnapshotStore::Open(uri, {.connections = options.storeConnections,
                                                                  .commitTimeout = options.storeCommitTimeout,
                                                                  .log = options.log}));
        // The dashboard reads the database on connections of its own.
        ORVANE_ASSIGN_OR_RETURN(auto dashboard, PostgresDashboardSource::Open(uri));
        return std::unique_ptr<ServerBackend>(new ServerBackend(std::move(store), std::move(dashboard)));
    }
    std::error_code error;
    // A folder that already exists is no error, and missing parents are created too.
    std::filesystem::create_directories(options.dataFolder, error);
    if (error) {
        return Platform::SystemError("cannot create the data folder " + options.dataFolder.string(), error.value());
    }
    ORVANE_ASSIGN_OR_RETURN(auto store, SqliteSnapshotStore::Open(options.dataFolder, options.log, options.keep));
    return std::unique_ptr<ServerBackend>(
        new ServerBackend(std::move(store), std::make_unique<SqliteDashboardSource>(options.dataFolder)));
}

ServerBackend::ServerBackend(std::unique_ptr<SnapshotStorage> store, std::unique_ptr<DashboardSource> dashboard)
    : store_(std::move(store)), dashboard_(std::move(dashboard)) {}

ServerBackend::~ServerBackend() = default;

ServerOptions ServerBackend::With(ServerOptions options) const {
    // Only a pointer is lent: the backend must outlive whatever uses the returned options.
    options.dashboard = dashboard_.get();
    return options;
}

}  // namespace Orvane::Server
