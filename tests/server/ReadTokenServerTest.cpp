// The read side of the real server program: --read-token-file closes the dashboard and the JSON
// read endpoints to anyone without the token, the device endpoints stay open, uploads are
// counted for the dashboard, and the token never reaches the log or an answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "UploadFixture.h"

namespace Orvane::Testing {
namespace {

// Starts the server program with a token file, uploads through the device endpoint and reads back
// over HTTP with no token, a wrong one and the right one. The fixture's base class supplies the
// folder, the client and the start and stop of the server; StartWithToken must run before the
// first request. What the uploads stored is what the later checks count, so the numbers expected
// in the pages and exports follow from the uploads at the top of each test.
constexpr const char* kToken = "9f1c-read-token-for-tests";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ReadTokenServerTest : public ServerTest {
protected:
    // The file must exist before the start, because the server reads it then. The newline after
    // the token is not part of it.
    void StartWithToken() {
        std::ofstream(folder.path() / "read-token") << kToken << "\n";
        StartServer({"--read-token-file", (folder.path() / "read-token").string()});
    }
    httplib::Headers Bearer(const std::string& token) const { return {{"Authorization", "Bearer " + token}}; }
};

TEST_F(ReadTokenServerTest, TheTokenOpensTheReadSideAndNothingElseDoes) {
    StartWithToken();
    auto client = Client();
    // One upload of three snapshots is accepted and one of three stray bytes is refused. Neither
    // carries a token, and together they give the 3, 1 and 1 expected on the dashboard below.
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 3)))->status, 200);
    ASSERT_EQ(PostUpload(Bytes{1, 2, 3})->status, 400);
    EXPECT_EQ(client.Get(kControlPath)->status, 200);

    for (const char* path : {"/api/stats", "/api/snapshots?player=x", "/", "/player?id=x"}) {
        auto none = client.Get(path);
        // The result is empty when the connection failed, so it is checked before the status is
        // read through it.
        ASSERT_TRUE(none) << path;
        EXPECT_EQ(none->status, 401) << path;
        // The token without its last character: a prefix must not be enough.
        auto wrong = client.Get(path, Bearer("9f1c-read-token-for-test"));
        EXPECT_EQ(wrong->status, 401) << path;
        // "total" occurs in both the JSON answer and the dashboard when access is given, so its
        // absence shows that no figures leaked.
        EXPECT_FALSE(Has(wrong->body, "total")) << path << ": " << wrong->body;
        EXPECT_FALSE(Has(wrong->body, PlayerId(1))) << path;
    }
    auto form = client.Get("/");
    EXPECT_TRUE(Has(form->body, "<form id=\"login\" method=\"post\" action=\"/login\">")) << form->body;

    auto stats = client.Get("/api/stats", Bearer(kToken));
    ASSERT_EQ(stats->status, 200);
    // Counts snapshots, not uploads: the single accepted upload held three.
    EXPECT_EQ(nlohmann::json::parse(stats->body)["total"], 3);
    auto dashboard = client.Get("/", Bearer(kToken));
    ASSERT_EQ(dashboard->status, 200);
    EXPECT_TRUE(Has(dashboard->body, "<td id=\"total-snapshots\">3</td>")) << dashboard->body;
    EXPECT_TRUE(Has(dashboard->body, "<td id=\"total-uploads-accepted\">1</td>"));
    EXPECT_TRUE(Has(dashboard->body, "<td id=\"total-uploads-refused\">1</td>"));

    auto login = client.Post("/login", std::string("token=") + kToken, "application/x-www-form-urlencoded");
    ASSERT_EQ(login->status, 303);
    const std::string cookie = login->get_header_value("Set-Cookie");
    EXPECT_TRUE(Has(cookie, "HttpOnly") && Has(cookie, "SameSite=Strict")) << cookie;
    // Sends back only name=value, as a browser would, and no bearer header, so the cookie alone
    // opens the page.
    auto player = client.Get(("/player?id=" + PlayerId(1)).c_str(), {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    ASSERT_EQ(player->status, 200);
    EXPECT_TRUE(Has(player->body, "3 snapshots")) << player->body;

    // The log is read after the stop, so that it also covers what was written while the server
    // shut down.
    StopServer();
    EXPECT_FALSE(Has(server->Log(), kToken)) << server->Log();
    for (const auto& answer : {stats->body, dashboard->body, cookie, player->body}) EXPECT_FALSE(Has(answer, kToken));
}

TEST_F(ReadTokenServerTest, WithoutATokenFileLoopbackReads) {
    StartServer();
    auto client = Client();
    EXPECT_EQ(client.Get("/api/stats")->status, 200);
    auto dashboard = client.Get("/");
    ASSERT_EQ(dashboard->status, 200);
    EXPECT_TRUE(Has(dashboard->body, "<td id=\"total-snapshots\">0</td>")) << dashboard->body;
}

TEST_F(ReadTokenServerTest, AnUnreadableOrEmptyTokenFileStopsTheStart) {
    std::ofstream(folder.path() / "empty-token") << "\n";
    // The program has to make this length check itself, as ReadAccess::LoadTokenFile accepts a
    // token as short as "abc123".
    std::ofstream(folder.path() / "short-token") << "0123456789abcde\n";  // 15 bytes: guessable
    for (const std::string& file : {(folder.path() / "empty-token").string(), (folder.path() / "missing").string(),
                                    (folder.path() / "short-token").string()}) {
        // Runs the program directly and waits for its exit code, since a server that refuses to
        // start cannot be reached by a client. Port 0 lets the system pick a free port, so a port
        // in use cannot be the cause of the failure.
        auto run =
            RunProgram(OrvaneServerBinary(), {"--data", dataDir.string(), "--control", controlFile.string(), "--keys",
                                              keysFile.string(), "--listen", "127.0.0.1:0", "--read-token-file", file});
        EXPECT_NE(run.exitCode, 0) << file;
        // The message must start with the program and the option at fault, and the newline count
        // below holds it to a single line.
        EXPECT_EQ(run.err.rfind("orvane-server: --read-token-file: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST_F(ReadTokenServerTest, TheRawExportIsStreamedInChunksBehindTheToken) {
    StartWithToken();
    auto client = Client();
    // More than one chunk of CSV.
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 1500)))->status, 200);
    // A second player with two snapshots brings the total to 1500 + 2 = 1502, the number of rows
    // both exports must give.
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(2), 1, 2)))->status, 200);

    for (const char* path : {"/export/snapshots.csv", "/export/snapshots.jsonl", "/export/daily.csv", "/players"}) {
        auto none = client.Get(path);
        ASSERT_TRUE(none) << path;
        EXPECT_EQ(none->status, 401) << path;
        EXPECT_FALSE(Has(none->body, PlayerId(1))) << path;
    }
    auto csv = client.Get("/export/snapshots.csv", Bearer(kToken));
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->status, 200);
    EXPECT_EQ(csv->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_EQ(csv->get_header_value("Content-Type"), "text/csv; charset=utf-8");
    // Larger than 64 KiB, so the body cannot have fitted into one chunk of that size.
    EXPECT_GT(csv->body.size(), 64u * 1024u);
    EXPECT_EQ(csv->body.rfind("player,seq,time,time_ms,event,event_id,Coins,Won,other_keys\r\n", 0), 0u)
        << csv->body.substr(0, 200);
    // One header line and 1502 rows, each ending in exactly one newline; a row lost or doubled
    // where two chunks meet would change the count.
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv->body.begin(), csv->body.end(), '\n')), 1u + 1502u);
    // The last snapshot of the second player. The line ends in a comma because other_keys is empty
    // when every key has a column of its own.
    EXPECT_TRUE(Has(csv->body, PlayerId(2) + ",2,2018-11-20T00:00:01.000,1000,Level_Started,58,20,true,\r\n"))
        << csv->body.substr(csv->body.size() - 400);

    // Both bounds name the same day and all rows still come, so the "to" day is included. JSON
    // lines have no header, hence 1502 and not 1503.
    auto lines = client.Get("/export/snapshots.jsonl?from=2018-11-20&to=2018-11-20", Bearer(kToken));
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->status, 200);
    EXPECT_EQ(static_cast<std::size_t>(std::count(lines->body.begin(), lines->body.end(), '\n')), 1502u);
    auto none = client.Get("/export/snapshots.jsonl?from=2018-11-21", Bearer(kToken));
    ASSERT_TRUE(none);
    // A range without snapshots is a valid answer with an empty body, not an error.
    EXPECT_EQ(none->status, 200);
    EXPECT_EQ(none->body, "");
    // The connection a streamed answer was on is closed; the next request gets a fresh one.
    EXPECT_EQ(client.Get("/export/daily.csv", Bearer(kToken))->status, 200);
}

}  // namespace
}  // namespace Orvane::Testing
