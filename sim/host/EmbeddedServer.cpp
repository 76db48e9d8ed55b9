#include "sim/host/EmbeddedServer.h"

#include "server/AnalyticsServer.h"
#include "server/ServedFiles.h"
#include "server/ServerBackend.h"
#include "server/read/ReadAccess.h"
#include "sim/host/BuiltInServerFiles.h"

namespace Orvane::Sim {

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

Platform::Result<std::unique_ptr<EmbeddedServer>> EmbeddedServer::Start(const std::filesystem::path& dataFolder,
                                                                        int controlFileId,
                                                                        std::optional<std::string> readToken) {
    std::unique_ptr<EmbeddedServer> embedded(new EmbeddedServer());
    auto files = Server::ServedFiles::FromBytes(Bytes(BuiltInServerFiles::ControlParametersJson(controlFileId)),
                                                Bytes(BuiltInServerFiles::KeysIndicesJson()));
    if (!files) return Platform::MakeError("built-in server files: " + files.error().Describe());
    embedded->files_ = std::make_unique<Server::ServedFiles>(std::move(files.value()));

    auto backend = Server::ServerBackend::Open({.dataFolder = dataFolder / FolderName});
    if (!backend) return backend.error().Within("embedded server");
    embedded->backend_ = std::move(backend.value());

    Server::ServerOptions options;
    options.threads = 2;
    options.readToken = std::move(readToken);
    embedded->server_ = std::make_unique<Server::AnalyticsServer>(*embedded->files_, embedded->backend_->Store(),
                                                                  embedded->backend_->With(std::move(options)));
    auto port = embedded->server_->Bind("127.0.0.1", 0);
    if (!port) return Platform::MakeError("embedded server: " + port.error().Describe());
    embedded->baseUrl_ = "http://127.0.0.1:" + std::to_string(*port);
    embedded->thread_ = std::thread([server = embedded->server_.get()] { (void)server->Run(); });
    return embedded;
}

EmbeddedServer::~EmbeddedServer() {
    if (server_) server_->Stop();
    if (thread_.joinable()) thread_.join();
}

Platform::Result<Server::StoreStats> EmbeddedServer::Stats() const { return backend_->Store().ReadStats(); }

std::string EmbeddedServer::DashboardLink() {
    const std::string code = Server::ReadAccess::NewRandomToken();
    server_->Access().AllowOneTimeCode(code);
    return baseUrl_ + "/login?code=" + code;
}

}  // namespace Orvane::Sim
