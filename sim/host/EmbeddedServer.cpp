/*
 * Builds the server piece by piece in Start, then runs it on a thread of its own until the object
 * is destroyed. A step that fails returns its error, and the half-built object goes away with it.
 * The server is handed raw pointers to the tally and the dashboard source, so those must outlive
 * it; the member order in the class sees to that, since members are destroyed in reverse.
 */
#include "sim/host/EmbeddedServer.h"

#include "server/AnalyticsServer.h"
#include "server/ServedFiles.h"
#include "server/read/ReadAccess.h"
#include "server/read/SqliteDashboardSource.h"
#include "server/store/UploadTally.h"
#include "sim/host/BuiltInServerFiles.h"

namespace Orvane::Sim {

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

Platform::Result<std::unique_ptr<EmbeddedServer>> EmbeddedServer::Start(const std::filesystem::path& dataFolder,
                                                                        int controlFileId,
                                                                        std::optional<std::string> readToken) {
    // The constructor is private, which make_unique could not reach.
    std::unique_ptr<EmbeddedServer> embedded(new EmbeddedServer());
    auto files = Server::ServedFiles::FromBytes(Bytes(BuiltInServerFiles::ControlParametersJson(controlFileId)),
                                                Bytes(BuiltInServerFiles::KeysIndicesJson()));
    if (!files) return Platform::MakeError("built-in server files: " + files.error().Describe());
    embedded->files_ = std::make_unique<Server::ServedFiles>(std::move(files.value()));

    std::error_code error;
    const auto folder = dataFolder / FolderName;
    // With the error_code overload a failure comes back as a result instead of an exception.
    std::filesystem::create_directories(folder, error);
    if (error) return Platform::MakeError("cannot create " + folder.string() + ": " + error.message());
    auto store = Server::SqliteSnapshotStore::Open(folder);
    if (!store) return Platform::MakeError("embedded server: " + store.error().Describe());
    embedded->store_ = std::move(store.value());
    auto tally = Server::UploadTally::Open(folder);
    if (!tally) return Platform::MakeError("embedded server: " + tally.error().Describe());
    embedded->tally_ = std::move(tally.value());
    embedded->dashboard_ = std::make_unique<Server::SqliteDashboardSource>(folder);

    Server::ServerOptions options;
    options.threads = 2;
    options.readToken = std::move(readToken);
    options.dashboard = embedded->dashboard_.get();
    options.uploadTally = embedded->tally_.get();
    embedded->server_ = std::make_unique<Server::AnalyticsServer>(*embedded->files_, *embedded->store_, options);
    // Port 0 lets the system pick a free port, and Bind returns the one it got. Binding here
    // rather than on the thread lets a failure reach the caller and makes the port known for
    // baseUrl_.
    auto port = embedded->server_->Bind("127.0.0.1", 0);
    if (!port) return Platform::MakeError("embedded server: " + port.error().Describe());
    embedded->baseUrl_ = "http://127.0.0.1:" + std::to_string(*port);
    // The thread holds a plain pointer to the server, which stays valid because the destructor
    // joins before the members are released.
    embedded->thread_ = std::thread([server = embedded->server_.get()] { (void)server->Run(); });
    return embedded;
}

EmbeddedServer::~EmbeddedServer() {
    // Stop has to come before join, which waits for Run to return. A Start that failed early
    // leaves no server or no thread, hence the two checks.
    if (server_) server_->Stop();
    if (thread_.joinable()) thread_.join();
}

Platform::Result<Server::StoreStats> EmbeddedServer::Stats() const { return store_->ReadStats(); }

std::string EmbeddedServer::DashboardLink() {
    const std::string code = Server::ReadAccess::NewRandomToken();
    server_->Access().AllowOneTimeCode(code);
    return baseUrl_ + "/login?code=" + code;
}

}  // namespace Orvane::Sim
