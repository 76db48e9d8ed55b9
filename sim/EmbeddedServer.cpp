/*
 * Brings up an in-process server step by step: the served files, the store's folder and database,
 * the bound port, then a thread that runs the server. A step that fails returns its error, and the
 * partly filled object cleans up after itself. The destructor stops the server and waits for the
 * thread before the members go.
 */
#include "sim/EmbeddedServer.h"

#include "server/AnalyticsServer.h"
#include "server/ServedFiles.h"
#include "sim/BuiltInServerFiles.h"

namespace Orvane::Sim {

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

Platform::Result<std::unique_ptr<EmbeddedServer>> EmbeddedServer::Start(const std::filesystem::path& dataFolder,
                                                                        int controlFileId) {
    // The constructor is private, out of make_unique's reach, hence the plain new.
    std::unique_ptr<EmbeddedServer> embedded(new EmbeddedServer());
    auto files = Server::ServedFiles::FromBytes(Bytes(BuiltInServerFiles::ControlParametersJson(controlFileId)),
                                                Bytes(BuiltInServerFiles::KeysIndicesJson()));
    if (!files) return Platform::MakeError("built-in server files: " + files.error().Describe());
    embedded->files_ = std::make_unique<Server::ServedFiles>(std::move(files.value()));

    std::error_code error;
    const auto folder = dataFolder / FolderName;
    std::filesystem::create_directories(folder, error);
    if (error) return Platform::MakeError("cannot create " + folder.string() + ": " + error.message());
    auto store = Server::SnapshotStore::Open(folder);
    if (!store) return Platform::MakeError("embedded server: " + store.error().Describe());
    embedded->store_ = std::move(store.value());

    Server::ServerOptions options;
    options.threads = 2;
    embedded->server_ = std::make_unique<Server::AnalyticsServer>(*embedded->files_, *embedded->store_, options);
    // Port 0 lets the system pick a free port; the base URL is built from the port Bind returns.
    auto port = embedded->server_->Bind("127.0.0.1", 0);
    if (!port) return Platform::MakeError("embedded server: " + port.error().Describe());
    embedded->baseUrl_ = "http://127.0.0.1:" + std::to_string(*port);
    // The thread holds a plain pointer to the server, so it must be joined before server_ is
    // destroyed.
    embedded->thread_ = std::thread([server = embedded->server_.get()] { (void)server->Run(); });
    return embedded;
}

EmbeddedServer::~EmbeddedServer() {
    // Stop comes before join, which waits for Run to return. Both tests matter when Start gave up
    // early: server_ may be null and the thread not started, and join on such a thread would
    // throw.
    if (server_) server_->Stop();
    if (thread_.joinable()) thread_.join();
}

Platform::Result<Server::StoreStats> EmbeddedServer::Stats() const { return store_->ReadStats(); }

}  // namespace Orvane::Sim
