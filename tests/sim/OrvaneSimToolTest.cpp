// orvane-sim as a program: its help, its one-line refusals, what it writes of a session, a
// default session of thirty minutes followed by a second start of the same installation, and
// the same session for the same seed; the sessions run while other threads keep the machine's
// cores busy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <httplib.h>

#include "orvane/platform/settings/SqliteSettings.h"
#include "support/BuiltInServerFolder.h"
#include "support/BusyCores.h"
#include "support/RunProgram.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

// Runs orvane-sim with these arguments, stdout and stderr together.
CommandResult RunSim(const std::vector<std::string>& arguments) {
    return RunProgram(ORVANE_BINARY_DIR "/orvane-sim", arguments, {.errorIntoOutput = true});
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The summary line starting with `label`.
std::string Line(const std::string& text, const std::string& label) {
    auto at = text.find("  " + label);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

TEST(OrvaneSimToolTest, HelpAndRefusals) {
    auto help = RunSim({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Has(help.out, "--scenario")) << help.out;
    EXPECT_TRUE(Has(help.out, "--events-out"));

    TempFolder folder;
    const std::string bad = folder.str() + "/bad.json";
    std::ofstream(bad) << R"({"player": {"winChance": 2}})";
    auto refused = RunSim({"--scenario", bad, "--data", folder.str() + "/data"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(refused.out, "orvane-sim: " + bad + ": scenario: player.winChance must be between 0 and 1\n");

    auto missing = RunSim({"--scenario", "/nonexistent.json"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_EQ(missing.out, "orvane-sim: cannot read scenario file /nonexistent.json\n");

    auto unknown = RunSim({"--frobnicate"});
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_EQ(std::count(unknown.out.begin(), unknown.out.end(), '\n'), 1) << unknown.out;
    EXPECT_EQ(unknown.out.rfind("orvane-sim: ", 0), 0u) << unknown.out;

    auto mistyped = RunSim({"--sever", "http://127.0.0.1:1"});
    EXPECT_EQ(mistyped.exitCode, 2);
    EXPECT_EQ(mistyped.out,
              "orvane-sim: unexpected --sever (did you mean --server?), http://127.0.0.1:1 (see --help)\n");
}

// Values the session cannot use are refused in one line that says what is expected, exit 2,
// before anything of the session happens.
TEST(OrvaneSimToolTest, UnusableOptionValuesAreRefusedBeforeTheSession) {
    TempFolder folder;
    const std::string data = folder.str() + "/device";
    const std::string minutes = "expects a whole number of minutes from 1 to 1440";
    const std::string levels = "expects a whole number of levels from 0 to 100000 (0: no limit)";
    const std::string seed = "expects a whole number from 0 to 9223372036854775807";
    const std::string server = "expects http://host[:port] or https://host[:port]";
    const std::string installation = "expects a whole number from 1 to 9223372036854775807";
    const std::string start = "expects a UTC time YYYY-MM-DDTHH:MM:SSZ";
    const std::string noDir = folder.str() + "/missing/events.jsonl";
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"--minutes", "abc"}, "--minutes " + minutes + ", not \"abc\""},
        {{"--minutes", "0"}, "--minutes " + minutes + ", not \"0\""},
        {{"--minutes", "2.5"}, "--minutes " + minutes + ", not \"2.5\""},
        {{"--minutes", "1441"}, "--minutes " + minutes + ", not \"1441\""},
        {{"--levels", "-3"}, "--levels " + levels + ", not \"-3\""},
        {{"--levels", "100001"}, "--levels " + levels + ", not \"100001\""},
        {{"--seed", "-1"}, "--seed " + seed + ", not \"-1\""},
        {{"--seed", "9223372036854775808"}, "--seed " + seed + ", not \"9223372036854775808\""},
        {{"--seed", "7x"}, "--seed " + seed + ", not \"7x\""},
        {{"--install", "0"}, "--install " + installation + ", not \"0\""},
        {{"--install", "two"}, "--install " + installation + ", not \"two\""},
        {{"--start", "2026-03-02 14:03:00"}, "--start " + start + ", not \"2026-03-02 14:03:00\""},
        {{"--start", "2026-02-30T10:00:00Z"}, "--start " + start + ", not \"2026-02-30T10:00:00Z\""},
        {{"--server", "ftp://127.0.0.1:21"}, "--server " + server + ", not \"ftp://127.0.0.1:21\""},
        {{"--server", "ws://x"}, "--server " + server + ", not \"ws://x\""},
        {{"--server", "127.0.0.1:8080"}, "--server " + server + ", not \"127.0.0.1:8080\""},
        {{"--server", "http://127.0.0.1:70000"}, "--server " + server + ", not \"http://127.0.0.1:70000\""},
        {{"--server", "http://host/api"}, "--server " + server + ", not \"http://host/api\""},
        {{"--events-out", noDir, "--live"}, "cannot write --events-out " + noDir + ": No such file or directory"},
        {{"--events-out", folder.str()}, "cannot write --events-out " + folder.str() + ": Is a directory"},
    };
    for (const Case& c : cases) {
        auto arguments = c.arguments;
        arguments.insert(arguments.end(), {"--data", data});
        auto refused = RunSim(arguments);
        EXPECT_EQ(refused.exitCode, 2) << c.arguments[0] << " " << c.arguments[1];
        EXPECT_EQ(refused.out, "orvane-sim: " + c.line + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(data)) << "no session started";
}

// The values at the edges of the ranges, and an https server, start a session.
TEST(OrvaneSimToolTest, UsableEdgeValuesStartTheSession) {
    TempFolder folder;
    auto shown = RunSim({"--minutes", "1440", "--levels", "0", "--seed", "9223372036854775807", "--server",
                         "https://example.com:8443/", "--show-scenario"});
    ASSERT_EQ(shown.exitCode, 0) << shown.out;
    auto scenario = nlohmann::json::parse(shown.out);
    EXPECT_EQ(scenario["minutes"], 1440);
    EXPECT_EQ(scenario["levels"], 0);
    EXPECT_EQ(scenario["seed"], 9223372036854775807ULL);

    // An https server this host cannot reach: the session runs and its stored count is unknown.
    auto run =
        RunSim({"--minutes", "1", "--quiet", "--server", "https://127.0.0.1:1", "--data", folder.str() + "/device"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "server         not reachable")) << run.out;
}

// A server whose read side asks for a token: the summary asks with the token it was given, and
// without one says the count is unknown because of the token, not that the server is away.
TEST(OrvaneSimToolTest, TheSummaryAsksAServerWithAReadTokenWithThatToken) {
    TempFolder folder;
    const auto tokenFile = folder.path() / "read-token";
    std::ofstream(tokenFile) << "a-read-token-of-the-operator\n";
    OrvaneServerOptions options = BuiltInServerFolder(folder.path());
    options.extraArgs = {"--read-token-file", tokenFile.string()};
    OrvaneServerProcess server(options);
    ASSERT_TRUE(server.Start()) << server.StartFailure();

    auto without = RunSim({"--minutes", "3", "--quiet", "--server", server.BaseUrl(), "--data", folder.str() + "/one"});
    ASSERT_EQ(without.exitCode, 0) << without.out;
    EXPECT_EQ(Line(without.out, "server"),
              "  server         asks for a read token (give orvane-sim --read-token-file): the snapshots it stored are "
              "unknown")
        << without.out;

    auto with = RunSim({"--minutes", "3", "--quiet", "--server", server.BaseUrl(), "--read-token-file",
                        tokenFile.string(), "--data", folder.str() + "/two"});
    ASSERT_EQ(with.exitCode, 0) << with.out;
    EXPECT_TRUE(Has(Line(with.out, "server"), "stored this run")) << with.out;

    std::ofstream(folder.path() / "wrong-token") << "not-the-token\n";
    auto wrong = RunSim({"--minutes", "1", "--quiet", "--server", server.BaseUrl(), "--read-token-file",
                         (folder.path() / "wrong-token").string(), "--data", folder.str() + "/three"});
    ASSERT_EQ(wrong.exitCode, 0) << wrong.out;
    EXPECT_TRUE(Has(Line(wrong.out, "server"), "refused the read token (answered 401)")) << wrong.out;

    auto alone = RunSim({"--read-token-file", tokenFile.string()});
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_EQ(alone.out, "orvane-sim: --read-token-file is the token of a --server; the embedded server needs none\n");
    EXPECT_EQ(server.Stop(), 0);
}

// Text recorded from stored settings is not always UTF-8: a bad byte in the persisted push id
// is written as U+FFFD, and the session and its events file are whole.
TEST(OrvaneSimToolTest, BadByteInTheStoredPushIdIsWrittenReplaced) {
    TempFolder folder;
    const std::string data = folder.str() + "/device";
    std::filesystem::create_directories(data);
    {
        auto settings = Platform::SqliteSettings::Open(data + "/settings.db");
        ASSERT_TRUE(settings.ok());
        EXPECT_TRUE((*settings)->SetString("playerID", "id\xffz").ok());
    }
    const std::string events = folder.str() + "/events.jsonl";
    auto run = RunSim({"--minutes", "1", "--quiet", "--data", data, "--events-out", events});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "summary")) << run.out;
    std::ifstream eventsFile(events);
    std::string line;
    int lines = 0, replaced = 0;
    while (std::getline(eventsFile, line)) {
        ++lines;
        EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
        replaced += Has(line, "\"id\xEF\xBF\xBDz\"");
    }
    EXPECT_GT(lines, 10);
    EXPECT_GT(replaced, 0) << "the id is recorded, its bad byte replaced";
}

// The session's first event carries the player's own values: "FirstRun" is "True" on a fresh
// installation and "False" on its next start.
TEST(OrvaneSimToolTest, SessionStartCarriesTheRefreshedFirstRun) {
    TempFolder folder;
    const std::string data = folder.str() + "/device";
    const std::string events = folder.str() + "/events.jsonl";
    auto firstRunOfFirstSessionStart = [&] {
        std::ifstream eventsFile(events);
        std::string line;
        while (std::getline(eventsFile, line)) {
            auto event = nlohmann::json::parse(line);
            if (event.value("name", "") != "SessionStart" || event["backend"] != "firebase") continue;
            for (const auto& parameter : event["parameters"])
                if (parameter["name"] == "FirstRun") return parameter["value"].get<std::string>();
        }
        return std::string("no SessionStart");
    };
    for (const char* expected : {"True", "False"}) {
        auto run = RunSim({"--minutes", "1", "--quiet", "--data", data, "--events-out", events});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(firstRunOfFirstSessionStart(), expected);
    }
}

// A scripted outage of the analytics server shows in the timeline where it starts and ends.
TEST(OrvaneSimToolTest, ServerOutageIsInTheTimeline) {
    TempFolder folder;
    const std::string scenario = folder.str() + "/outage.json";
    std::ofstream(scenario) << R"({"minutes": 3, "server": {"outages": [{"from": 60, "to": 125.5}]}})";
    auto run = RunSim({"--scenario", scenario, "--data", folder.str() + "/device"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(Has(run.out, "  01:00.0  server  analytics server down (scripted outage): requests are refused\n"))
        << run.out;
    EXPECT_TRUE(Has(run.out, "  02:05.5  server  analytics server back up (scripted outage over)\n")) << run.out;
}

TEST(OrvaneSimToolTest, DefaultHalfHourThenASecondStartOfTheSameInstallation) {
    BusyCores busy;
    TempFolder folder;
    const std::string data = folder.str() + "/device";
    const std::string events = folder.str() + "/events.jsonl";
    auto first = RunSim({"--minutes", "30", "--quiet", "--data", data, "--events-out", events});
    ASSERT_EQ(first.exitCode, 0) << first.out;
    EXPECT_TRUE(Has(first.out, "first start of the installation")) << first.out;
    EXPECT_FALSE(Has(Line(first.out, "ads shown"), "ads shown      0")) << first.out;
    EXPECT_FALSE(Has(Line(first.out, "ads refused"), "ads refused    0")) << first.out;
    for (const char* backEnd : {"AdQuality", "AppMetrica", "Crashlytics", "EngineAnalytics", "Firebase", "IronSource"})
        EXPECT_FALSE(Has(Line(first.out, "events"), std::string(backEnd) + " 0")) << backEnd << ": " << first.out;
    EXPECT_TRUE(Has(Line(first.out, "control files"), "ControlParameters.dat 1")) << first.out;
    EXPECT_FALSE(Has(Line(first.out, "server"), "server         0 snapshots")) << first.out;

    std::ifstream eventsFile(events);
    std::string line;
    int lines = 0;
    while (std::getline(eventsFile, line)) {
        ++lines;
        ASSERT_EQ(line.front(), '{') << line;
    }
    EXPECT_GT(lines, 100);

    auto second = RunSim({"--minutes", "5", "--data", data});
    ASSERT_EQ(second.exitCode, 0) << second.out;
    EXPECT_TRUE(Has(second.out, "a later start of the installation")) << second.out;
    EXPECT_TRUE(Has(Line(second.out, "control files"), "downloaded: none")) << second.out;
    EXPECT_FALSE(Has(second.out, "notification permission prompt shown"));
}

// The player id printed with the data store.
std::string PlayerIdIn(const std::string& output) {
    const std::string label = "player id \"";
    auto at = output.find(label);
    if (at == std::string::npos) return "";
    at += label.size();
    return output.substr(at, output.find('"', at) - at);
}

// The seed and the installation's number make the push player id: another installation of the
// same seed is another player, and the same pair is the same player in any data folder.
TEST(OrvaneSimToolTest, SeedAndInstallationMakeThePushPlayerId) {
    TempFolder folder;
    const std::vector<std::vector<std::string>> cases = {{"--seed", "1"},
                                                         {"--seed", "1", "--install", "2"},
                                                         {"--seed", "2"},
                                                         {"--seed", "2", "--install", "2"}};
    std::set<std::string> ids;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto arguments = cases[i];
        arguments.insert(arguments.end(),
                         {"--minutes", "1", "--quiet", "--data", folder.str() + "/" + std::to_string(i)});
        auto run = RunSim(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(PlayerIdIn(run.out).size(), 36u) << run.out;
        EXPECT_TRUE(ids.insert(PlayerIdIn(run.out)).second) << "another player for case " << i;
    }
    auto again =
        RunSim({"--seed", "1", "--install", "2", "--minutes", "1", "--quiet", "--data", folder.str() + "/again"});
    ASSERT_EQ(again.exitCode, 0) << again.out;
    EXPECT_EQ(ids.count(PlayerIdIn(again.out)), 1u) << again.out;
}

// --start sets the session's wall clock: the snapshots the server stores carry that day and
// time, and a later start of the same installation can be on another day.
TEST(OrvaneSimToolTest, StartTimeDatesTheStoredSnapshots) {
    TempFolder folder;
    OrvaneServerProcess server(BuiltInServerFolder(folder.path()));
    ASSERT_TRUE(server.Start()) << server.StartFailure();
    const std::string data = folder.str() + "/device";
    const std::string scenario = folder.str() + "/every-snapshot-uploaded.json";
    std::ofstream(scenario) << R"({"minutes": 2, "pipeline": {"uploadThresholdBytes": 0}})";
    std::string player;
    for (const char* start : {"2026-03-02T14:03:00Z", "2026-03-09T08:30:00Z"}) {
        auto run =
            RunSim({"--scenario", scenario, "--quiet", "--data", data, "--server", server.BaseUrl(), "--start", start});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        player = PlayerIdIn(run.out);
    }
    httplib::Client client(server.BaseUrl());
    auto answer = client.Get("/api/snapshots?player=" + player);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    std::set<std::string> minutes;
    const auto page = nlohmann::json::parse(answer->body);
    for (const auto& snapshot : page["snapshots"]) minutes.insert(snapshot["time"].get<std::string>().substr(0, 15));
    EXPECT_EQ(minutes, (std::set<std::string>{"2026-03-02T14:0", "2026-03-09T08:3"}));
}

// The same seed plays the same session, on a busy machine too: every line after the header
// (which names the server's port and the data folder) is the same.
TEST(OrvaneSimToolTest, SameSeedSameSession) {
    BusyCores busy;
    TempFolder folder;
    auto body = [](const std::string& output) {
        auto first = output.find('\n');
        auto second = output.find('\n', first + 1);
        return output.substr(second + 1);
    };
    auto one = RunSim({"--minutes", "8", "--data", folder.str() + "/one"});
    auto two = RunSim({"--minutes", "8", "--data", folder.str() + "/two"});
    ASSERT_EQ(one.exitCode, 0);
    ASSERT_EQ(two.exitCode, 0);
    EXPECT_EQ(body(one.out), body(two.out));
}

}  // namespace
}  // namespace Orvane::Testing
