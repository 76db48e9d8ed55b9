/*
 * Answers the dashboard, export, player and login requests: a gate check, then validated input, a
 * store read, and a rendered page or file. The gate and ReadFiltered return an optional answer,
 * where nullopt means the request may go on and a filled one is sent as it is. When a token is
 * configured, the two login handlers skip the gate and limit attempts through access_ instead,
 * because they are how a reader gets past it. The key ids resolved in the constructor are handed
 * to the store reads that need them, and a store error before an answer starts ends in
 * StoreFailed.
 */
#include "server/read/ReadSide.h"

#include <algorithm>

#include "orvane/formats/AnalyticsEvents.h"
#include "server/http/ErrorStatus.h"
#include "server/http/FormText.h"
#include "server/read/DashboardPages.h"
#include "server/read/FigureCsv.h"
#include "server/read/HtmlPage.h"
#include "server/read/PlayerPages.h"
#include "server/read/SnapshotExport.h"

namespace Orvane::Server {
namespace {

using Event = Formats::AnalyticsEvents;

std::int32_t IdOf(Event event) { return Formats::ServerEventId(event); }

// One field of an application/x-www-form-urlencoded body, decoded; nullopt when absent.
std::optional<std::string> FormField(std::string_view body, std::string_view name) {
    // Takes one pair per turn and returns the first whose name matches. For "a=1&token=x%20y" and
    // the name "token", "a=1" is dropped with its "&", and "x%20y" goes to the decoder. Names are
    // compared undecoded.
    while (!body.empty()) {
        const std::size_t end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == name) {
            // A bare "token" without "=" counts as present with an empty value, not as absent.
            const std::string_view raw =
                equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
            return DecodeFormText(raw);
        }
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
    return std::nullopt;
}

HttpResponse TextAnswer(int status, const std::string& line) {
    HttpResponse response;
    response.status = status;
    response.body = line + "\n";
    return response;
}

HttpResponse NoDashboard() {
    return HtmlPage::Answer(503,
                            DashboardPages::Message("No dashboard", "this server was started without a dashboard"));
}

HttpResponse BadQuery(const std::string& why) {
    return HtmlPage::Answer(400, DashboardPages::Message("That filter does not read", why));
}

// The file name goes between the quotes unescaped, so a caller must pass only a name known to be
// plain: here a literal, or a table name that FigureCsv::Table has already accepted.
HttpResponse CsvAnswer(std::string body, const std::string& fileName) {
    HttpResponse response;
    response.contentType = "text/csv; charset=utf-8";
    response.body = std::move(body);
    response.headers = {{"Cache-Control", "no-store"},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Content-Disposition", "attachment; filename=\"" + fileName + "\""}};
    return response;
}

// "1.0, 2.0" of the names a store holds, for a refusal.
std::string Listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        // An empty name is skipped, so a set of "", "1.0" and "2.0" reads "1.0, 2.0", and a set
        // with nothing but the empty name reads "none".
        if (!name.empty()) text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "none" : text;
}

// A whole number of at most `largest`, or nullopt.
std::optional<std::size_t> Count(const std::string& text, std::size_t largest) {
    // The length limit comes before the arithmetic: twelve digits reach at most 999,999,999,999,
    // which cannot overflow a 64-bit size_t. Leading zeros count towards the twelve. Signs and
    // spaces fail the digit check below.
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value > largest) return std::nullopt;
    return value;
}

// The three refusal texts are shared by the pages and the JSON gate, so a change here shows in
// both.
constexpr const char* kLoopbackOnly =
    "the read side answers only on this machine's loopback address unless the server has a read token";

constexpr const char* kClosed =
    "the read side is closed: this server listens beyond loopback or shares a database, and has no read token "
    "(--read-token-file)";
constexpr const char* kTooMany = "too many wrong sign-in attempts from this address; try again in a minute";

// The 60 seconds match the "try again in a minute" in kTooMany; change the two together.
HttpResponse TooManyFailures(HttpResponse answer) {
    answer.headers.emplace_back("Retry-After", "60");
    return answer;
}

}  // namespace

ReadSide::ReadSide(const DashboardSource* source, const UploadTally* uploads, const Formats::KeysIndices_File& keys,
                   ReadAccess& access, std::function<void(const std::string&)> log)
    : source_(source), uploads_(uploads), keys_(keys), catalog_(keys), access_(access), log_(std::move(log)) {
    // Ids are looked up by event and name together, which is why "LevelNumber" is resolved three
    // times and "Type" twice. No handler refreshes them, so they stay as they were at
    // construction.
    keyIds_.startedLevel = catalog_.IdOf(IdOf(Event::Level_Started), "LevelNumber");
    keyIds_.finishedLevel = catalog_.IdOf(IdOf(Event::Level_Finished), "LevelNumber");
    keyIds_.endState = catalog_.IdOf(IdOf(Event::Level_Finished), "EndState");
    keyIds_.restartedLevel = catalog_.IdOf(IdOf(Event::Level_Restarted), "LevelNumber");
    keyIds_.watchedPlacement = catalog_.IdOf(IdOf(Event::Ad_Watched), "Type");
    keyIds_.refusedPlacement = catalog_.IdOf(IdOf(Event::No_Ad), "Type");
    keyIds_.refusedReason = catalog_.IdOf(IdOf(Event::No_Ad), "Reason");
    keyIds_.sessionVersion = catalog_.IdOf(IdOf(Event::Session_Start), "Version");
    keyIds_.sessionOs = catalog_.IdOf(IdOf(Event::Session_Start), "Os");
    keyIds_.sessionLength = catalog_.IdOf(IdOf(Event::Session_End), "Length");
}

void ReadSide::Log(const std::string& line) const {
    if (log_) log_(line);
}

std::optional<HttpResponse> ReadSide::PageRefusal(const HttpRequest& request) const {
    return PageRefusalFor(access_.Check(request));
}

// Kept apart from PageRefusal so that the login handlers can build the 429 page from a verdict of
// their own. Only Allowed gives nullopt, so dereferencing the result for any other verdict is
// valid.
std::optional<HttpResponse> ReadSide::PageRefusalFor(ReadVerdict verdict) const {
    switch (verdict) {
        case ReadVerdict::Allowed:
            return std::nullopt;
        case ReadVerdict::NoCredentials:
            return HtmlPage::Answer(401, DashboardPages::Login(""));
        case ReadVerdict::WrongToken:
            return HtmlPage::Answer(401, DashboardPages::Login("That token is not the read token."));
        case ReadVerdict::NotLoopback:
            return HtmlPage::Answer(403, DashboardPages::Message("Not on this machine", kLoopbackOnly));
        case ReadVerdict::Closed:
            return HtmlPage::Answer(403, DashboardPages::Message("The read side is closed", kClosed));
        case ReadVerdict::TooManyFailures:
            return TooManyFailures(HtmlPage::Answer(429, DashboardPages::Message("Too many attempts", kTooMany)));
    }
    // Reached only by a verdict that no case handles; it is refused, so a new enumerator does not
    // open the pages by accident.
    return HtmlPage::Answer(403, DashboardPages::Message("Refused", "refused"));
}

std::optional<HttpResponse> ReadSide::ApiRefusal(const HttpRequest& request) const {
    HttpResponse refusal;
    switch (access_.Check(request)) {
        case ReadVerdict::Allowed:
            return std::nullopt;
        case ReadVerdict::NoCredentials:
            refusal = TextAnswer(401, "a read token is needed: Authorization: Bearer TOKEN");
            break;
        case ReadVerdict::WrongToken:
            refusal = TextAnswer(401, "the read token is wrong");
            break;
        case ReadVerdict::NotLoopback:
            return TextAnswer(403, kLoopbackOnly);
        case ReadVerdict::Closed:
            return TextAnswer(403, kClosed);
        case ReadVerdict::TooManyFailures:
            return TooManyFailures(TextAnswer(429, kTooMany));
    }
    // Only the two 401 cases break out of the switch to get here, because HTTP requires a
    // challenge header with a 401. The 403 and 429 answers return directly without one.
    refusal.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"orvane\"");
    return refusal;
}

HttpResponse ReadSide::StoreFailed(const std::string& what, const Platform::Error& error) const {
    // Only the store can fail here, so even a kind of bad input is the store's fault, not the reader's.
    const int status = std::max(StatusFor(error), 500);
    // The error's details go to the log alone; the reader's page only points there.
    Log(what + " " + std::to_string(status) + ": " + error.Describe());
    return HtmlPage::Answer(status, DashboardPages::Message("The store could not be read", "see the server's log"));
}

std::optional<HttpResponse> ReadSide::ReadFiltered(const HttpRequest& request, DashboardQuery& query,
                                                   DashboardFigures& figures) const {
    auto parsed = DashboardQuery::Parse(request);
    // The filter is parsed before the source is looked at, so a malformed one gets 400 even on a
    // server without a dashboard.
    if (!parsed) return BadQuery(parsed.error().message);
    query = std::move(*parsed);
    if (!source_) return NoDashboard();
    auto read = source_->ReadFigures(keyIds_, query.filter);
    if (!read) return StoreFailed("dashboard", read.error());
    const StoreSpan& span = read->span;
    // This check has to follow the read, because the known names arrive in the span. An empty
    // version or OS means no filter and is not looked up. An unknown one is refused with the list
    // of names, and figures is left untouched.
    if (!query.filter.version.empty() && span.versions.count(query.filter.version) == 0) {
        return BadQuery("no session in the store names the version \"" + query.filter.version +
                        "\"; the versions are: " + Listed(span.versions));
    }
    if (!query.filter.os.empty() && span.oses.count(query.filter.os) == 0) {
        return BadQuery("no session in the store names the OS \"" + query.filter.os +
                        "\"; the OSes are: " + Listed(span.oses));
    }
    figures = std::move(*read);
    return std::nullopt;
}

HttpResponse ReadSide::Dashboard(const HttpRequest& request) const {
    if (auto refusal = PageRefusal(request)) return *refusal;
    DashboardQuery query;
    DashboardFigures figures;
    if (auto refusal = ReadFiltered(request, query, figures)) return *refusal;
    // The CSV branch returns before the upload tally is read, so a failing tally cannot stop a CSV
    // download.
    if (query.csv) {
        // A table name is checked only here, after the figures are read; Table gives an empty
        // result for a name it does not know.
        auto csv = FigureCsv::Table(query.table, figures);
        if (!csv)
            return BadQuery("there is no table \"" + query.table +
                            "\": the tables are daily, retention, levels, placements and refusals");
        return CsvAnswer(std::move(*csv), query.table + ".csv");
    }
    // Stays empty when there is no tally. A tally that exists but fails takes the whole page down
    // with it, rather than showing the figures without upload counts.
    std::map<std::int64_t, HourFigures> hours;
    if (uploads_) {
        auto perHour = uploads_->PerHour();
        if (!perHour) return StoreFailed("dashboard", perHour.error());
        hours = std::move(*perHour);
    }
    return HtmlPage::Answer(200, DashboardPages::Overview(figures, hours, catalog_, query));
}

// The table argument alone picks the table: query.table and query.csv, which Dashboard obeys, are
// not looked at here.
HttpResponse ReadSide::ExportTable(const HttpRequest& request, const std::string& table) const {
    if (auto refusal = PageRefusal(request)) return *refusal;
    DashboardQuery query;
    DashboardFigures figures;
    if (auto refusal = ReadFiltered(request, query, figures)) return *refusal;
    auto csv = FigureCsv::Table(table, figures);
    if (!csv) return BadQuery("there is no table \"" + table + "\"");
    return CsvAnswer(std::move(*csv), table + ".csv");
}

HttpResponse ReadSide::ExportSnapshots(const HttpRequest& request, bool jsonLines) const {
    if (auto refusal = PageRefusal(request)) return *refusal;
    // Parses the filter itself instead of calling ReadFiltered, since no figures are needed. A
    // version or OS is therefore not compared with the names in the store, and an unknown one is
    // not refused here.
    auto query = DashboardQuery::Parse(request);
    if (!query) return BadQuery(query.error().message);
    if (!source_) return NoDashboard();
    std::vector<std::string> names;
    for (const auto& key : keys_.ParsedKeys()) names.push_back(key->Name);
    // Shared ownership lets the streaming callback hold the writer after this method has returned,
    // and keeps that callback copyable, as std::function requires.
    auto writer =
        std::make_shared<const SnapshotExport>(catalog_, std::move(names),
                                               jsonLines ? SnapshotExport::Form::JsonLines : SnapshotExport::Form::Csv);
    // Borrows the download headers of CsvAnswer with an empty body; the content type is then
    // replaced by the writer's, which differs for JSON Lines.
    HttpResponse response = CsvAnswer("", jsonLines ? "snapshots.jsonl" : "snapshots.csv");
    response.contentType = writer->ContentType();
    // Sent as it is read, a player at a time: an export of any length holds one player's rows.
    response.streamBody = [this, writer, filter = query->filter](const std::function<bool(std::string_view)>& send) {
        if (!send(writer->Header())) return false;
        // Remembers whether the last send worked. Returning false asks the source to stop, and the
        // source's status need not show that as an error, so the final result needs both read.ok()
        // and going. With no rows at all, going stays true.
        bool going = true;
        const Platform::Status read =
            source_->ReadSnapshots(keyIds_, filter, [&](const std::string& player, const SnapshotRecord& record) {
                going = send(writer->Line(player, record));
                return going;
            });
        // Part of the body may be out already, so a store error can no longer become an error
        // page: it is logged, and false reports the body as incomplete.
        if (!read) Log("snapshot export cut short: " + read.error().Describe());
        return read.ok() && going;
    };
    return response;
}

HttpResponse ReadSide::Players(const HttpRequest& request) const {
    if (auto refusal = PageRefusal(request)) return *refusal;
    const std::string prefix = request.Query("prefix");
    const std::string after = request.Query("after");
    // The limit counts bytes and covers both values before the store sees them. Both may be empty,
    // in which case they are passed on as they are.
    if (prefix.size() > kMaxPlayerIdLength || after.size() > kMaxPlayerIdLength) {
        return HtmlPage::Answer(400, DashboardPages::Message("No such player", "a player id is at most " +
                                                                                   std::to_string(kMaxPlayerIdLength) +
                                                                                   " characters long"));
    }
    if (!source_) return NoDashboard();
    auto players = source_->ReadPlayers(keyIds_, prefix, after, kListedPlayers);
    if (!players) return StoreFailed("player list", players.error());
    return HtmlPage::Answer(200, PlayerPages::List(prefix, *players));
}

HttpResponse ReadSide::Player(const HttpRequest& request) const {
    if (auto refusal = PageRefusal(request)) return *refusal;
    const std::string id = request.Query("id");
    if (id.empty())
        return HtmlPage::Answer(400, DashboardPages::Message("No player id", "paste a player id into the form"));
    if (id.size() > kMaxPlayerIdLength) {
        return HtmlPage::Answer(400, DashboardPages::Message("No such player", "a player id is at most " +
                                                                                   std::to_string(kMaxPlayerIdLength) +
                                                                                   " characters long"));
    }
    std::size_t start = 0;
    // An absent start means row 0, but a present and empty "start=" is refused, because Count
    // rejects empty text. With kDeepestRow at 100,000,000, that number is accepted and 100,000,001
    // is not.
    if (request.HasQuery("start")) {
        const auto parsed = Count(request.Query("start"), kDeepestRow);
        if (!parsed) {
            return HtmlPage::Answer(400, DashboardPages::Message("No such page", "start is a whole number of at most " +
                                                                                     std::to_string(kDeepestRow)));
        }
        start = *parsed;
    }
    if (!source_) return NoDashboard();
    auto snapshots = source_->ReadPlayerPage(id, start, kPlayerRows);
    if (!snapshots) return StoreFailed("player page", snapshots.error());
    std::optional<PlayerSummary> summary;
    // The summary is read only for a player with snapshots. For an unknown id it stays nullopt,
    // and the page is still rendered, with status 404.
    if (snapshots->total > 0) {
        auto read = source_->ReadSummary(keyIds_, id);
        if (!read) return StoreFailed("player page", read.error());
        summary = std::move(*read);
    }
    // The status follows the total, not the rows on this page, so a start that leaves the page
    // empty does not by itself make a 404.
    const int status = snapshots->total == 0 ? 404 : 200;
    return HtmlPage::Answer(status, PlayerPages::Player(id, summary, *snapshots, catalog_, start, kPlayerRows));
}

// Hands out the session cookie without checking anything, so call it only once the gate, a
// one-time code or the token has been accepted. Status 303 makes the browser fetch "/" with GET,
// even after the POST of the login form.
HttpResponse ReadSide::LoggedIn() const {
    HttpResponse response = HtmlPage::Answer(303, DashboardPages::Message("Signed in", "go to the dashboard"));
    response.headers.emplace_back("Location", "/");
    if (access_.HasToken()) response.headers.emplace_back("Set-Cookie", access_.SessionCookie());
    return response;
}

HttpResponse ReadSide::LoginForm(const HttpRequest& request) const {
    // Without a token there is nothing to sign in with: the gate alone decides, and a request it
    // allows goes straight to the dashboard.
    if (!access_.HasToken()) {
        if (auto refusal = PageRefusal(request)) return *refusal;
        return LoggedIn();
    }
    if (request.HasQuery("code")) {
        // Asked before the code is redeemed, so a request that is over the limit neither tests a
        // code nor uses one up.
        if (!access_.MayTry(request)) return *PageRefusalFor(ReadVerdict::TooManyFailures);
        if (access_.RedeemOneTimeCode(request.Query("code"))) return LoggedIn();
        access_.CountFailure(request);
        return HtmlPage::Answer(401, DashboardPages::Login("That link has been used already or is not valid."));
    }
    return HtmlPage::Answer(200, DashboardPages::Login(""));
}

HttpResponse ReadSide::Login(const HttpRequest& request) const {
    if (!access_.HasToken()) {
        if (auto refusal = PageRefusal(request)) return *refusal;
        return LoggedIn();
    }
    if (!access_.MayTry(request)) return *PageRefusalFor(ReadVerdict::TooManyFailures);
    const auto token = FormField(request.body, "token");
    // A body without a token field counts as a failed attempt, just like a wrong token.
    if (!token || !access_.Matches(*token)) {
        access_.CountFailure(request);
        return HtmlPage::Answer(401, DashboardPages::Login("That token is not the read token."));
    }
    return LoggedIn();
}

}  // namespace Orvane::Server
