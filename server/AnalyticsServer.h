// The analytics server over HTTP: publishes the two control files byte for byte, ingests uploads
// exactly once into the snapshot store, and answers the read side (the dashboard, the stats and
// snapshots queries) to those the read access lets in. Its handlers sit on a router that more
// handlers may join before Run; the connection layer under it moves the bytes. Stop may be
// called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/formats/UploadCipher.h"
#include "orvane/platform/common/Result.h"
#include "server/ServedFiles.h"
#include "server/ServerLog.h"
#include "server/http/HttpRouter.h"
#include "server/http/HttpServer.h"
#include "server/ingest/UploadEndpoint.h"
#include "server/read/DashboardSource.h"
#include "server/read/ReadAccess.h"
#include "server/store/SnapshotStorage.h"
#include "server/store/UploadTally.h"

namespace Orvane::Server {

struct ServerOptions {
    Platform::DesBlock key = Formats::UploadCipher{}.key;
    Platform::DesBlock iv = Formats::UploadCipher{}.iv;
    std::size_t maxUploadBytes = 1 << 20;              // larger bodies are answered 413, before they are read
    std::size_t threads = 256;                         // requests handled at once (waiting clients hold none)
    std::size_t maxConnections = 4096;                 // more are answered 503 and closed
    std::size_t maxConnectionsPerAddress = 256;        // from one client address; more are answered 503
    std::vector<std::string> trustedProxies;           // front ends whose forwarded client address is taken
    UploadLimits uploadLimits;                         // per client address; none by default
    std::chrono::milliseconds requestTimeout{60'000};  // for the whole head and body of a request
    std::chrono::milliseconds idleTimeout{5'000};      // a kept-alive connection with no request
    std::chrono::milliseconds stopGrace{3'000};        // requests in flight after Stop
    // Receives the lines of trouble (at most a few of a kind a minute) and a summary a minute;
    // never the key or the iv. May be empty. Per-request lines go to the access log only.
    std::function<void(const std::string&)> log;
    // Who may read: with a token, whoever presents it; without one, loopback peers only. Never logged.
    std::optional<std::string> readToken;
    bool behindTls = false;  // the front end speaks TLS: the sign-in cookie is Secure
    // Without a token, whether loopback peers may read; when false nobody may.
    bool loopbackMayRead = true;
    // Where the dashboard's figures come from; must outlive the server. Without a source the
    // dashboard's pages answer 503. The answers to uploads per hour it shows are the store's.
    const DashboardSource* dashboard = nullptr;
};

class ReadSide;

class AnalyticsServer {
public:
    // The served files and the store must outlive the server.
    AnalyticsServer(const ServedFiles& files, SnapshotStorage& store, ServerOptions options);
    ~AnalyticsServer();
    AnalyticsServer(const AnalyticsServer&) = delete;
    AnalyticsServer& operator=(const AnalyticsServer&) = delete;

    // Where further handlers are added (before Run): one line per route.
    HttpRouter& Router() { return router_; }
    // Per-request lines into this file ("-": the log), rotated at `maxBytes`.
    Platform::Status OpenAccessLog(const std::filesystem::path& file, std::uintmax_t maxBytes) {
        return log_->OpenAccessLog(file, maxBytes);
    }
    // The uploads answered 429 so far, by limit.
    LimitedUploads Limited() const { return uploads_.Limited(); }
    // The read access, e.g. to allow a one-time login code.
    ReadAccess& Access() { return *access_; }

    // Keeps the served keys file in the store (uploads are decoded with every keys file the
    // store keeps), then binds the listening socket; port 0 picks a free one. Returns the bound
    // port.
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
    void CountUpload(const UploadReply& reply) const;
    HttpResponse Stats() const;
    HttpResponse Players(const HttpRequest& request) const;
    // The answer to a store that failed a read: its kind's status, the reason logged.
    HttpResponse StoreFailure(const char* what, const Platform::Error& error) const;
    HttpResponse Snapshots(const HttpRequest& request) const;

    const ServedFiles& files_;
    SnapshotStorage& store_;
    ServerOptions options_;
    std::unique_ptr<ServerLog> log_;
    std::unique_ptr<UploadTally> tally_;  // on store_
    UploadEndpoint uploads_;              // prepared by Bind, before any request
    std::unique_ptr<ReadAccess> access_;
    std::unique_ptr<ReadSide> readSide_;
    HttpRouter router_;
    HttpServer http_;
};

}  // namespace Orvane::Server
