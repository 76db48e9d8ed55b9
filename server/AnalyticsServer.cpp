#include "server/AnalyticsServer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <httplib.h>
#include <sys/socket.h>

#include "server/ApiJson.h"
#include "server/http/LoopbackAddress.h"
#include "server/read/ReadSide.h"
#include "server/store/SnapshotCursorText.h"

namespace Orvane::Server {
namespace {

constexpr const char* kControlPath = R"(/file/advanced_analytics/velto_run/ControlParameters\.dat)";
constexpr const char* kKeysPath = R"(/file/advanced_analytics/velto_run/KeysIndices\.dat)";
constexpr const char* kUploadPath = R"(/api/advanced_analytics/upload\.v2\.php)";
constexpr const char* kStatsPath = "/api/stats";
constexpr const char* kSnapshotsPath = "/api/snapshots";

// httplib parses any multipart/form-data body itself, whichever reader the handler asks for, and
// loses what the upload checks need. Before routing, the request's Content-Type moves to this
// header of ours, so the upload handler receives the raw body and parses it with its own reader.
constexpr const char* kRawContentType = "X-Orvane-Raw-Content-Type";

// httplib listens with a backlog of 5, so a burst of devices connecting at once has its
// connections dropped by the kernel; the socket is put back to listening with a full backlog.
class ListeningServer : public httplib::Server {
public:
    bool WidenBacklog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }
};

// Idle kept-alive connections hold a worker; a short wait lets Stop finish soon.
constexpr time_t kKeepAliveSeconds = 2;

// Reasons may quote outside input; an answer or a log entry stays one line of plain text.
std::string OneLine(std::string_view text, std::size_t limit = 300) {
    std::string out;
    for (char c : text.substr(0, limit)) {
        unsigned char u = static_cast<unsigned char>(c);
        out.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
    }
    if (text.size() > limit) out += "...";
    return out;
}

// Player ids and labels come from devices; logs get them as printable ASCII only.
std::string LogLabel(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 64)) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    return out;
}

void Answer(httplib::Response& res, int status, const std::string& line) {
    res.status = status;
    res.set_content(OneLine(line) + "\n", "text/plain; charset=utf-8");
}

void AnswerJson(httplib::Response& res, const nlohmann::json& json) {
    res.status = 200;
    res.set_content(ApiJson::Text(json), "application/json");
}

void AnswerBytes(httplib::Response& res, const std::vector<std::uint8_t>& bytes) {
    res.status = 200;
    res.set_content(reinterpret_cast<const char*>(bytes.data()), bytes.size(), "application/octet-stream");
}

// Answers, then hangs up: the rest of a body refused while it was being read is never taken
// for further requests on the connection. The HTTP library keeps a connection whatever the
// answer's headers say, but drops it when the answer's content provider gives up.
void AnswerAndHangUp(httplib::Response& res, int status, const std::string& line) {
    res.status = status;
    res.set_header("Connection", "close");
    auto text = std::make_shared<const std::string>(OneLine(line) + "\n");
    res.set_content_provider(text->size(), "text/plain; charset=utf-8",
                             [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 sink.write(text->data() + offset, length);
                                 return false;  // all of it is written; now the connection ends
                             });
}

// A positive decimal count, or nothing. A count too large to hold is more than any page: the
// largest one.
std::optional<std::size_t> ParseLimit(const std::string& text) {
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c >= '0' && c <= '9';
    });
    if (!digits) return std::nullopt;
    std::size_t value = 0;
    const std::errc error = std::from_chars(text.data(), text.data() + text.size(), value).ec;
    if (error == std::errc::result_out_of_range) return SnapshotStorage::kMaxPageRows;
    if (error != std::errc{} || value == 0) return std::nullopt;
    return value;
}

// The request as the read side's handlers take it. Header names go to lower case; the body's
// type is the one the pre-routing hook put aside.
HttpRequest HandlerRequest(const httplib::Request& req) {
    HttpRequest request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [name, value] : req.params) request.query.emplace(name, value);
    for (const auto& [name, value] : req.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower == "x-orvane-raw-content-type") lower = "content-type";
        request.headers.emplace(std::move(lower), value);
    }
    request.body = req.body;
    request.remoteAddress = req.remote_addr;
    request.remoteIsLoopback = IsLoopbackAddress(req.remote_addr);
    return request;
}

void SendAnswer(const HttpResponse& answer, httplib::Response& res) {
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    res.set_content(answer.body, answer.contentType.c_str());
}

}  // namespace

AnalyticsServer::AnalyticsServer(const ServedFiles& files, SnapshotStorage& store, ServerOptions options)
    : files_(files),
      store_(store),
      options_(std::move(options)),
      uploads_(files.keys, store, options_.key, options_.iv),
      access_(options_.readToken ? std::make_unique<ReadAccess>(*options_.readToken) : std::make_unique<ReadAccess>()),
      http_(std::make_unique<ListeningServer>()) {
    options_.readToken.reset();  // the access keeps only digests of it
    readSide_ = std::make_unique<ReadSide>(options_.dashboard, options_.uploadTally, files.keys, *access_, options_.log);
    const std::size_t threads = std::max<std::size_t>(1, options_.threads);
    http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    http_->set_payload_max_length(options_.maxUploadBytes);
    http_->set_keep_alive_timeout(kKeepAliveSeconds);
    http_->set_tcp_nodelay(true);  // answers are small; do not hold them back for coalescing
    Route();
}

AnalyticsServer::~AnalyticsServer() = default;

void AnalyticsServer::Log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

void AnalyticsServer::CountUpload(int status) {
    if (!options_.uploadTally) return;
    if (auto counted = options_.uploadTally->Record(status); !counted) Log("upload count: " + counted.error().Describe());
}

std::optional<HttpResponse> AnalyticsServer::ApiRefusal(const httplib::Request& req) const {
    return readSide_->ApiRefusal(HandlerRequest(req));
}

void AnalyticsServer::Route() {
    http_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // httplib passes its own request object, which is not const, to this hook as const;
        // changing its headers before routing is safe.
        auto& request = const_cast<httplib::Request&>(req);
        request.headers.erase(kRawContentType);  // only ours, never a client's
        if (auto type = request.headers.find("Content-Type"); type != request.headers.end()) {
            std::string value = type->second;
            request.headers.erase("Content-Type");
            request.headers.emplace(kRawContentType, std::move(value));
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    http_->Get(kControlPath, [this](const httplib::Request&, httplib::Response& res) {
        AnswerBytes(res, files_.controlParameters);
    });
    http_->Get(kKeysPath, [this](const httplib::Request&, httplib::Response& res) {
        AnswerBytes(res, files_.keysIndices);
    });

    http_->Post(kUploadPath, [this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
        // The whole body is read before any answer, so the connection stays usable; only after
        // an over-limit body is it closed instead, as the rest of that body is left unread.
        std::string body;
        bool tooLarge = false;
        bool read = reader([&](const char* data, std::size_t length) {
            if (body.size() + length > options_.maxUploadBytes) {
                tooLarge = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        if (tooLarge || res.status == 413) {
            CountUpload(413);
            AnswerAndHangUp(res, 413, "the upload is larger than " + std::to_string(options_.maxUploadBytes) + " bytes");
            Log("upload 413: body over the size limit");
            return;
        }
        if (!read) {
            CountUpload(400);
            Answer(res, 400, "the request body could not be read");
            Log("upload 400: the request body could not be read");
            return;
        }
        if (req.get_param_value("type") != "PlayerAnalytics" || req.get_param_value("game") != "velto_run") {
            CountUpload(400);
            Answer(res, 400, "unknown upload: expected type=PlayerAnalytics&game=velto_run");
            Log("upload 400: unknown upload type or game");
            return;
        }
        UploadReply reply = uploads_.Handle(req.get_header_value(kRawContentType), body);
        CountUpload(reply.status);
        Answer(res, reply.status, reply.message);
        if (reply.status == 200) {
            Log("upload 200: " + reply.message + " for player " + LogLabel(reply.playerId));
        } else {
            Log("upload " + std::to_string(reply.status) + ": " + OneLine(reply.message));
        }
    });

    http_->Get(kStatsPath, [this](const httplib::Request& req, httplib::Response& res) {
        if (auto refusal = ApiRefusal(req)) return SendAnswer(*refusal, res);
        auto stats = store_.ReadStats();
        if (!stats) {
            Log("stats 500: " + stats.error().Describe());
            return Answer(res, 500, stats.error().Describe());
        }
        AnswerJson(res, ApiJson::Stats(*stats));
    });

    http_->Get(kSnapshotsPath, [this](const httplib::Request& req, httplib::Response& res) {
        if (auto refusal = ApiRefusal(req)) return SendAnswer(*refusal, res);
        if (!req.has_param("player")) return Answer(res, 400, "the player parameter is missing");
        std::size_t limit = SnapshotStorage::kMaxPageRows;
        if (req.has_param("limit")) {
            auto parsed = ParseLimit(req.get_param_value("limit"));
            if (!parsed) return Answer(res, 400, "the limit parameter must be a positive whole number");
            limit = std::min(*parsed, SnapshotStorage::kMaxPageRows);
        }
        std::optional<SnapshotCursor> after;
        if (req.has_param("after")) {
            after = SnapshotCursorText::Parse(req.get_param_value("after"));
            if (!after) return Answer(res, 400, "the after parameter must be SEQ or SEQ.DIGEST, as in \"next\"");
        }
        const std::string player = req.get_param_value("player");
        auto page = store_.ReadPage(player, after, limit);
        if (!page) {
            Log("snapshots 500: " + page.error().Describe());
            return Answer(res, 500, page.error().Describe());
        }
        AnswerJson(res, ApiJson::Snapshots(player, *page));
    });

    const auto page = [this](HttpResponse (ReadSide::*handler)(const HttpRequest&) const) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            const HttpRequest request = HandlerRequest(req);
            SendAnswer((readSide_.get()->*handler)(request), res);
        };
    };
    http_->Get("/", page(&ReadSide::Dashboard));
    http_->Get("/player", page(&ReadSide::Player));
    http_->Get("/login", page(&ReadSide::LoginForm));
    http_->Post("/login", page(&ReadSide::Login));

    http_->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
            // Our own answers carry their type; only the library's bare refusals get a text here.
            if (!res.body.empty() || res.has_header("Content-Type")) return httplib::Server::HandlerResponse::Unhandled;
            Answer(res, res.status, res.status == 404 ? "no such resource" : "request refused");
            return httplib::Server::HandlerResponse::Handled;
        }));
    http_->set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        std::string why = "unknown error";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
        }
        Log("500: " + OneLine(why));
        Answer(res, 500, "internal error");
    });
}

Platform::Result<int> AnalyticsServer::Bind(const std::string& host, int port) {
    int bound = port;
    if (port == 0) {
        bound = http_->bind_to_any_port(host);
        if (bound <= 0) return Platform::MakeError("cannot listen on " + host + " (no free port)");
    } else if (!http_->bind_to_port(host, port)) {
        return Platform::MakeError("cannot listen on " + host + ":" + std::to_string(port));
    }
    if (!static_cast<ListeningServer&>(*http_).WidenBacklog()) {
        return Platform::MakeError("cannot listen on " + host + ":" + std::to_string(bound));
    }
    return bound;
}

Platform::Status AnalyticsServer::Run() {
    runEntered_ = true;
    if (stopRequested_) {
        runReturned_ = true;
        return Platform::Ok();
    }
    bool clean = http_->listen_after_bind();
    runReturned_ = true;
    if (!clean && !stopRequested_) return Platform::MakeError("the server stopped accepting connections");
    return Platform::Ok();
}

void AnalyticsServer::Stop() {
    stopRequested_ = true;
    if (!runEntered_) return;  // Run will see the request on entry
    // Run has begun; wait until it listens (or has returned) so the stop is not lost.
    while (!runReturned_ && !http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http_->stop();
}

}  // namespace Orvane::Server
