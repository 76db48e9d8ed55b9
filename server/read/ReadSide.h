// The read side's handlers: the dashboard at "/" (filtered by from, to, version and os; a table
// as CSV with format=csv&table=NAME), the same tables and the raw snapshots at "/export/...",
// the player list at "/players?prefix=", one player's page at "/player?id=", the login form at
// "/login", and the gate in front of them and of the JSON read endpoints. A request the
// gate refuses gets the login form (pages) or a one-line text (JSON), never a figure.
// Thread-safe; the source, the tally, the keys file and the access rule must outlive it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "orvane/formats/KeysIndices_File.h"
#include "server/http/HttpMessage.h"
#include "server/read/DashboardQuery.h"
#include "server/read/DashboardSource.h"
#include "server/read/KeyCatalog.h"
#include "server/read/ReadAccess.h"
#include "server/store/UploadTally.h"

namespace Orvane::Server {

class ReadSide {
public:
    static constexpr std::size_t kMaxPlayerIdLength = 256;   // longer ids are refused unread
    static constexpr std::size_t kPlayerRows = 1000;         // rows shown on one player page
    static constexpr std::size_t kListedPlayers = 50;        // players on one page of the list
    static constexpr std::size_t kDeepestRow = 100'000'000;  // the furthest a player page starts

    // Without a source the pages answer 503; `uploads` may be null (no upload counts are shown);
    // `log` gets one line per store error.
    ReadSide(const DashboardSource* source, const UploadTally* uploads, const Formats::KeysIndices_File& keys,
             ReadAccess& access, std::function<void(const std::string&)> log = {});

    HttpResponse Dashboard(const HttpRequest& request) const;  // GET /
    HttpResponse Player(const HttpRequest& request) const;     // GET /player?id=ID[&start=N]
    HttpResponse Players(const HttpRequest& request) const;    // GET /players?prefix=P[&after=ID]
    // GET /export/NAME.csv for NAME daily, retention, levels, placements or refusals.
    HttpResponse ExportTable(const HttpRequest& request, const std::string& table) const;
    // GET /export/snapshots.csv or .jsonl.
    HttpResponse ExportSnapshots(const HttpRequest& request, bool jsonLines) const;
    HttpResponse LoginForm(const HttpRequest& request) const;  // GET /login, or /login?code= once
    HttpResponse Login(const HttpRequest& request) const;      // POST /login with token=TOKEN

    // The gate for a read endpoint answering JSON: its refusal, or nullopt when the request may read.
    std::optional<HttpResponse> ApiRefusal(const HttpRequest& request) const;

private:
    std::optional<HttpResponse> PageRefusal(const HttpRequest& request) const;
    std::optional<HttpResponse> PageRefusalFor(ReadVerdict verdict) const;
    // Reads the figures the request asks for into `figures`; else the answer that says why not.
    std::optional<HttpResponse> ReadFiltered(const HttpRequest& request, DashboardQuery& query,
                                             DashboardFigures& figures) const;
    // The page that answers a store that failed a read: its kind's status (5xx), the reason logged.
    HttpResponse StoreFailed(const std::string& what, const Platform::Error& error) const;
    HttpResponse LoggedIn() const;
    void Log(const std::string& line) const;

    const DashboardSource* source_;
    const UploadTally* uploads_;
    const Formats::KeysIndices_File& keys_;
    KeyCatalog catalog_;
    DashboardKeyIds keyIds_;
    ReadAccess& access_;
    std::function<void(const std::string&)> log_;
};

}  // namespace Orvane::Server
