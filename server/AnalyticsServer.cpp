/*
 * Assembles the analytics server and answers its upload and JSON requests. The constructor builds
 * the log, the tally, the upload handler and the read side, then Route ties paths to them; the
 * connection callbacks, the upload path and the read side share that log and tally. An upload goes
 * from Upload through the upload handler to CountUpload. A JSON read must pass the read side's
 * gate before it queries the store, and its store errors end in StoreFailure. Bind keeps the
 * served keys file in the store before it opens the port.
 */
#include "server/AnalyticsServer.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "orvane/formats/AnalyticsEndpoints.h"
#include "server/HealthHandler.h"
#include "server/http/ErrorStatus.h"
#include "server/http/OneLine.h"
#include "server/read/ApiJson.h"
#include "server/read/ReadSide.h"
#include "server/read/SnapshotCursorText.h"
#include "server/read/SnapshotPageText.h"

namespace Orvane::Server {
namespace {

using Formats::AnalyticsEndpoints;

// Player ids and labels come from devices; logs get them as printable ASCII only.
std::string LogLabel(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 64)) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    return out;
}

HttpResponse Json(const nlohmann::json& json) {
    HttpResponse response;
    response.contentType = "application/json";
    response.body = ApiJson::Text(json);
    return response;
}

// A page of the players the store holds (not a device endpoint: the devices never ask for it).
constexpr const char* kPlayersPath = "/api/players";

HttpResponse Bytes(const std::vector<std::uint8_t>& bytes) {
    HttpResponse response;
    response.contentType = "application/octet-stream";
    // The string is only a byte container here; assigning by range keeps zero bytes in the file.
    response.body.assign(bytes.begin(), bytes.end());
    return response;
}

// A positive decimal count, or nothing. A count too large to hold is more than any page: the
// largest one.
std::optional<std::size_t> ParseLimit(const std::string& text) {
    // from_chars stops at the first non-digit without an error, so "10x" would pass as 10 without
    // this check.
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    if (!digits) return std::nullopt;
    std::size_t value = 0;
    const std::errc error = std::from_chars(text.data(), text.data() + text.size(), value).ec;
    // Must come before the zero test: on overflow from_chars leaves value at 0, and a number of 30
    // digits would be refused instead of taken as the largest page.
    if (error == std::errc::result_out_of_range) return SnapshotStorage::kMaxPageRows;
    // "0" and "000" end here.
    if (error != std::errc{} || value == 0) return std::nullopt;
    return value;
}

HttpServerOptions ConnectionOptions(const ServerOptions& options, ServerLog& log, UploadTally& tally) {
    HttpServerOptions connection;
    connection.maxBodyBytes = options.maxUploadBytes;
    // A setting of 0 becomes 1 for the threads and both connection caps; it does not mean
    // unlimited.
    connection.handlerThreads = std::max<std::size_t>(1, options.threads);
    connection.maxConnections = std::max<std::size_t>(1, options.maxConnections);
    connection.maxConnectionsPerAddress = std::max<std::size_t>(1, options.maxConnectionsPerAddress);
    connection.trustedProxies = options.trustedProxies;
    connection.requestTimeout = options.requestTimeout;
    connection.idleTimeout = options.idleTimeout;
    connection.stopGrace = options.stopGrace;
    connection.log = options.log;
    // Both callbacks hold references to the log and the tally, so these must outlive the HTTP
    // server that calls them.
    connection.answered = [&log](int status) { log.Answered(status); };
    connection.overAddressCap = [&log, &tally] {
        log.Limited(ServerLog::kOverAddressCap);
        tally.CountLater(UploadAnswer::OverAddressCap);
    };
    return connection;
}

}  // namespace

// The options are moved into options_, so the later initializers read options_ and not the emptied
// parameter. A read token decides how reading is guarded; without one, loopback clients may read
// if the options allow it, and otherwise nobody may.
AnalyticsServer::AnalyticsServer(const ServedFiles& files, SnapshotStorage& store, ServerOptions options)
    : files_(files),
      store_(store),
      options_(std::move(options)),
      log_(std::make_unique<ServerLog>(options_.log)),
      tally_(std::make_unique<UploadTally>(store)),
      uploads_(files.keys, store, options_.key, options_.iv, options_.uploadLimits),
      access_(
          options_.readToken
              ? std::make_unique<ReadAccess>(*options_.readToken, ReadAccessOptions{.secureCookie = options_.behindTls,
                                                                                    .log = log_->TroubleLog()})
              : std::make_unique<ReadAccess>(options_.loopbackMayRead ? ReadAccess::WithoutToken::LoopbackReads
                                                                      : ReadAccess::WithoutToken::NobodyReads)),
      readSide_(std::make_unique<ReadSide>(options_.dashboard, tally_.get(), files.keys, *access_, log_->TroubleLog())),
      http_(router_, ConnectionOptions(options_, *log_, *tally_)) {
    // Has to wait until access_ has been built from the token.
    options_.readToken.reset();  // the access keeps only digests of it
    router_.SetLog(log_->TroubleLog());
    Route();
}

AnalyticsServer::~AnalyticsServer() = default;

void AnalyticsServer::Log(const std::string& line) const { log_->Trouble(line); }

// The handlers capture this or a reference to the read side, so the server must stay at the
// address where it was built for as long as the router can call them.
void AnalyticsServer::Route() {
    router_.Add("GET", AnalyticsEndpoints::CONTROL_PARAMETERS,
                [this](const HttpRequest&) { return Bytes(files_.controlParameters); });
    router_.Add("GET", AnalyticsEndpoints::KEYS_INDICES,
                [this](const HttpRequest&) { return Bytes(files_.keysIndices); });
    router_.Add("POST", AnalyticsEndpoints::UPLOAD, [this](const HttpRequest& request) { return Upload(request); });
    router_.Add("GET", AnalyticsEndpoints::STATS, [this](const HttpRequest& request) {
        // The gate runs before the store is touched, so a refused request costs no query. The two
        // other JSON read routes below do the same.
        if (auto refusal = readSide_->ApiRefusal(request)) return *refusal;
        return Stats();
    });
    router_.Add("GET", kPlayersPath, [this](const HttpRequest& request) {
        if (auto refusal = readSide_->ApiRefusal(request)) return *refusal;
        return Players(request);
    });
    router_.Add("GET", AnalyticsEndpoints::SNAPSHOTS, [this](const HttpRequest& request) {
        if (auto refusal = readSide_->ApiRefusal(request)) return *refusal;
        return Snapshots(request);
    });
    // Unhealthy too while the store fails to write what it is given, though it still answers.
    router_.Add("GET", AnalyticsEndpoints::HEALTH,
                [this, health = MakeHealthHandler(store_)](const HttpRequest& request) {
                    // The write state is asked anew on each request, while the wrapped health
                    // handler is made once, at registration.
                    if (!uploads_.WriteFailing()) return health(request);
                    HttpResponse failing = HttpRouter::Text(503, "the snapshot store cannot write");
                    // Keeps a cache from repeating this failure after writes work again.
                    failing.headers.emplace_back("Cache-Control", "no-store");
                    return failing;
                });
    // The dashboard's pages gate themselves.
    const ReadSide& read = *readSide_;
    // Capturing the reference binds to the ReadSide object itself, not to the local name, so these
    // handlers stay valid after Route returns.
    router_.Add("GET", "/", [&read](const HttpRequest& request) { return read.Dashboard(request); });
    router_.Add("GET", "/player", [&read](const HttpRequest& request) { return read.Player(request); });
    router_.Add("GET", "/players", [&read](const HttpRequest& request) { return read.Players(request); });
    for (const char* table : {"daily", "retention", "levels", "placements", "refusals"}) {
        // Each handler owns a copy of its table name: "daily" is served at /export/daily.csv and
        // passed to ExportTable as "daily".
        router_.Add("GET", std::string("/export/") + table + ".csv",
                    [&read, table = std::string(table)](const HttpRequest& request) {
                        return read.ExportTable(request, table);
                    });
    }
    // The flag picks the format: false for CSV here, true for JSON lines below.
    router_.Add("GET", "/export/snapshots.csv",
                [&read](const HttpRequest& request) { return read.ExportSnapshots(request, false); });
    router_.Add("GET", "/export/snapshots.jsonl",
                [&read](const HttpRequest& request) { return read.ExportSnapshots(request, true); });
    router_.Add("GET", "/login", [&read](const HttpRequest& request) { return read.LoginForm(request); });
    router_.Add("POST", "/login", [&read](const HttpRequest& request) { return read.Login(request); });
}

// Counted before the answer goes out. An accepted upload was counted with it; a store that
// does not answer (503) cannot count either.
void AnalyticsServer::CountUpload(const UploadReply& reply) const {
    // The limits are logged here, ahead of the early return, so they reach the log whatever the
    // status is.
    if (reply.answer == UploadAnswer::OverUploadRate) log_->Limited(ServerLog::kOverUploadRate);
    if (reply.answer == UploadAnswer::OverNewPlayerRate) log_->Limited(ServerLog::kOverNewPlayerRate);
    if (reply.answer == UploadAnswer::Accepted || reply.status == 503) return;
    // A failed count is only logged; the device still gets the reply already decided.
    if (auto counted = tally_->Count(reply.answer); !counted) Log("upload count: " + counted.error().Describe());
}

HttpResponse AnalyticsServer::Upload(const HttpRequest& request) const {
    if (request.Query("type") != AnalyticsEndpoints::UPLOAD_TYPE ||
        request.Query("game") != AnalyticsEndpoints::UPLOAD_GAME) {
        Log("upload 400: unknown upload type or game from " + request.remoteAddress);
        // This request never reaches the upload handler, so its refusal is counted here with a
        // reply made on the spot.
        CountUpload(UploadReply{400});
        return HttpRouter::Text(400, std::string("unknown upload: expected type=") + AnalyticsEndpoints::UPLOAD_TYPE +
                                         "&game=" + AnalyticsEndpoints::UPLOAD_GAME);
    }
    UploadReply reply = uploads_.Handle(request.Header("content-type"), request.body, request.remoteAddress);
    CountUpload(reply);
    // A refusal or failure is also trouble; an outage is logged by the store, and the limits are
    // counted on the dashboard and in the minute's summary.
    const bool trouble = reply.status != 200 && reply.status != 503 && reply.status != 429;
    // With the access log off, a 200, 429 or 503 writes no line here, while a 400 goes to both the
    // access and the trouble log.
    if (trouble || log_->KeepsAccessLog()) {
        // The message and the player id are each cleaned for the log in their own way, so the
        // entry stays on one line.
        const std::string line = "upload " + std::to_string(reply.status) + ": " + OneLine(reply.message) +
                                 (reply.playerId.empty() ? "" : " for player " + LogLabel(reply.playerId)) + " from " +
                                 request.remoteAddress;
        log_->Access(line);
        if (trouble) Log(line);
    }
    // The device gets the message as the handler wrote it, not the one-line form used for the log.
    HttpResponse answer = HttpRouter::Text(reply.status, reply.message);
    // Zero means there is no wait to suggest, and the header is left out.
    if (reply.retryAfterSeconds > 0)
        answer.headers.emplace_back("Retry-After", std::to_string(reply.retryAfterSeconds));
    return answer;
}

HttpResponse AnalyticsServer::StoreFailure(const char* what, const Platform::Error& error) const {
    // The status comes from the kind of error. A 503 gets a fixed text and no log line here;
    // others give the client the error's description and log it after the name in what, as in
    // "players 500: ...".
    const int status = StatusFor(error);
    if (status == 503) return HttpRouter::Text(503, kStoreUnavailable);  // the store logs its outages
    Log(std::string(what) + " " + std::to_string(status) + ": " + error.Describe());
    return HttpRouter::Text(status, error.Describe());
}

HttpResponse AnalyticsServer::Stats() const {
    auto stats = store_.ReadTotals();
    if (!stats) return StoreFailure("stats", stats.error());
    return Json(ApiJson::Stats(*stats));
}

HttpResponse AnalyticsServer::Players(const HttpRequest& request) const {
    std::size_t limit = SnapshotStorage::kMaxPlayersPage;
    if (request.HasQuery("limit")) {
        auto parsed = ParseLimit(request.Query("limit"));
        if (!parsed) return HttpRouter::Text(400, "the limit parameter must be a positive whole number");
        // An oversized limit is lowered, not refused. A count too large to hold comes back from
        // ParseLimit as kMaxPageRows and passes through this cap as well.
        limit = std::min(*parsed, SnapshotStorage::kMaxPlayersPage);
    }
    std::optional<std::string> after;
    // Presence is tested apart from the value, so "after=" with nothing behind it is refused below
    // instead of being taken as a request for the first page.
    if (request.HasQuery("after")) {
        after = request.Query("after");
        if (after->empty() || after->size() > ReadSide::kMaxPlayerIdLength) {
            return HttpRouter::Text(400, "the after parameter must be a player id, as in \"next\"");
        }
    }
    auto page = store_.ReadPlayers(after, limit);
    if (!page) return StoreFailure("players", page.error());
    return Json(ApiJson::Players(*page));
}

HttpResponse AnalyticsServer::Snapshots(const HttpRequest& request) const {
    if (!request.HasQuery("player")) return HttpRouter::Text(400, "the player parameter is missing");
    std::size_t limit = SnapshotStorage::kMaxPageRows;
    if (request.HasQuery("limit")) {
        auto parsed = ParseLimit(request.Query("limit"));
        if (!parsed) return HttpRouter::Text(400, "the limit parameter must be a positive whole number");
        limit = std::min(*parsed, SnapshotStorage::kMaxPageRows);
    }
    std::optional<SnapshotCursor> after;
    if (request.HasQuery("after")) {
        after = SnapshotCursorText::Parse(request.Query("after"));
        // A cursor that does not parse is refused; ignoring it would send a paging client back to
        // the start.
        if (!after) return HttpRouter::Text(400, "the after parameter must be SEQ or SEQ.DIGEST, as in \"next\"");
    }
    const std::string player = request.Query("player");
    auto page = store_.ReadStoredPage(player, after, limit);
    if (!page) return StoreFailure("snapshots", page.error());
    auto text = SnapshotPageText::Of(player, *page);
    // The page is turned into text before any answer is built, so a row that cannot be rendered
    // gives an error status and never half a JSON body.
    if (!text) return StoreFailure("snapshots", text.error());
    HttpResponse answer;
    answer.contentType = "application/json";
    answer.body = std::move(*text);
    return answer;
}

Platform::Result<int> AnalyticsServer::Bind(const std::string& host, int port) {
    // Done before the port opens, so no upload can arrive while the store lacks the keys file
    // being served. If it fails, the port stays unbound and the caller gets the error.
    if (auto kept = uploads_.KeepServedKeysFile(files_.keysIndices); !kept) {
        return Platform::MakeError("cannot keep the served keys file in the store: " + kept.error().Describe());
    }
    return http_.Bind(host, port);
}

Platform::Status AnalyticsServer::Run() { return http_.Run(); }

void AnalyticsServer::Stop() { http_.Stop(); }

}  // namespace Orvane::Server
