// The analytics server over HTTP: publishes the two control files byte for byte, ingests uploads
// exactly once into the snapshot store, and answers the stats and snapshots queries. Its
// handlers sit on a router that more handlers may join before Run; the connection layer under
// it moves the bytes. Stop may be called from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/BuildConfig.h"
#include "platform/common/Result.h"
#include "server/ServedFiles.h"
#include "server/UploadEndpoint.h"
#include "server/http/HttpRouter.h"
#include "server/http/HttpServer.h"
#include "server/store/SnapshotStorage.h"

namespace Orvane::Server {

struct ServerOptions {
    Services::DesBlock key = Services::Config().analyticsKey;
    Services::DesBlock iv = Services::Config().analyticsIv;
    std::size_t maxUploadBytes = 1 << 20;  // larger bodies are answered 413
    std::size_t threads = 32;              // requests handled at once
    // Receives one line per upload and per failure; never the key or the iv. May be empty.
    std::function<void(const std::string&)> log;
};

class AnalyticsServer {
public:
    // The served files and the store must outlive the server.
    AnalyticsServer(const ServedFiles& files, SnapshotStorage& store, ServerOptions options);
    AnalyticsServer(const AnalyticsServer&) = delete;
    AnalyticsServer& operator=(const AnalyticsServer&) = delete;

    // Where further handlers are added (before Run): one line per route.
    HttpRouter& Router() { return router_; }

    // Binds the listening socket; port 0 picks a free one. Returns the bound port.
    Platform::Result<int> Bind(const std::string& host, int port);

    // Serves until Stop; returns once the requests in flight are answered.
    Platform::Status Run();

    // Ends Run (or makes a later Run return at once). Safe from any thread, not from a signal
    // handler.
    void Stop();

private:
    void Route();
    void Log(const std::string& line) const;
    HttpResponse Upload(const HttpRequest& request) const;
    HttpResponse Stats() const;
    HttpResponse Snapshots(const HttpRequest& request) const;

    const ServedFiles& files_;
    SnapshotStorage& store_;
    ServerOptions options_;
    UploadEndpoint uploads_;
    HttpRouter router_;
    HttpServer http_;
};

}  // namespace Orvane::Server
