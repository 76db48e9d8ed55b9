#include "server/read/ReadSide.h"

#include "orvane/formats/AnalyticsEvents.h"
#include "server/read/DashboardPages.h"
#include "server/read/HtmlPage.h"

namespace Orvane::Server {
namespace {

using Event = Services::AnalyticsEvents;

std::int32_t IdOf(Event event) { return Services::ServerEventId(event); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One field of an application/x-www-form-urlencoded body, decoded; nullopt when absent.
std::optional<std::string> FormField(std::string_view body, std::string_view name) {
    while (!body.empty()) {
        const std::size_t end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == name) {
            const std::string_view raw =
                equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
            std::string value;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '+') {
                    value.push_back(' ');
                } else if (raw[i] == '%' && i + 2 < raw.size() && HexDigit(raw[i + 1]) >= 0 &&
                           HexDigit(raw[i + 2]) >= 0) {
                    value.push_back(static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2])));
                    i += 2;
                } else {
                    value.push_back(raw[i]);
                }
            }
            return value;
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

constexpr const char* kLoopbackOnly =
    "the read side answers only on this machine's loopback address unless the server has a read token";

constexpr const char* kClosed =
    "the read side is closed: this server listens beyond loopback or shares a database, and has no read token "
    "(--read-token-file)";
constexpr const char* kTooMany = "too many wrong sign-in attempts from this address; try again in a minute";

HttpResponse TooManyFailures(HttpResponse answer) {
    answer.headers.emplace_back("Retry-After", "60");
    return answer;
}

}  // namespace

ReadSide::ReadSide(const DashboardSource* source, const UploadTally* uploads, const Services::KeysIndices_File& keys,
                   ReadAccess& access, std::function<void(const std::string&)> log)
    : source_(source), uploads_(uploads), catalog_(keys), access_(access), log_(std::move(log)) {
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
    refusal.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"orvane\"");
    return refusal;
}

HttpResponse ReadSide::Dashboard(const HttpRequest& request) const {
    if (auto refusal = PageRefusal(request)) return *refusal;
    if (!source_) return NoDashboard();
    auto figures = source_->ReadFigures(keyIds_);
    std::map<std::int64_t, HourFigures> hours;
    Platform::Status uploadsRead = Platform::Ok();
    if (figures && uploads_) {
        auto perHour = uploads_->PerHour();
        if (perHour) {
            hours = std::move(*perHour);
        } else {
            uploadsRead = perHour.error();
        }
    }
    if (!figures || !uploadsRead) {
        Log("dashboard 500: " + (!figures ? figures.error() : uploadsRead.error()).Describe());
        return HtmlPage::Answer(500, DashboardPages::Message("The store could not be read", "see the server's log"));
    }
    return HtmlPage::Answer(200, DashboardPages::Overview(*figures, hours, catalog_));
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
    if (!source_) return NoDashboard();
    auto snapshots = source_->ReadPlayer(id, kPlayerRows);
    if (!snapshots) {
        Log("player page 500: " + snapshots.error().Describe());
        return HtmlPage::Answer(500, DashboardPages::Message("The store could not be read", "see the server's log"));
    }
    const int status = snapshots->total == 0 ? 404 : 200;
    return HtmlPage::Answer(status, DashboardPages::Player(id, *snapshots, catalog_, kPlayerRows));
}

HttpResponse ReadSide::LoggedIn() const {
    HttpResponse response = HtmlPage::Answer(303, DashboardPages::Message("Signed in", "go to the dashboard"));
    response.headers.emplace_back("Location", "/");
    if (access_.HasToken()) response.headers.emplace_back("Set-Cookie", access_.SessionCookie());
    return response;
}

HttpResponse ReadSide::LoginForm(const HttpRequest& request) const {
    if (!access_.HasToken()) {
        if (auto refusal = PageRefusal(request)) return *refusal;
        return LoggedIn();
    }
    if (request.HasQuery("code")) {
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
    if (!token || !access_.Matches(*token)) {
        access_.CountFailure(request);
        return HtmlPage::Answer(401, DashboardPages::Login("That token is not the read token."));
    }
    return LoggedIn();
}

}  // namespace Orvane::Server
