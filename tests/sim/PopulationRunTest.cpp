// orvane-sim population as a program: a small population against the embedded server stores
// every snapshot its sessions registered exactly once and the store's players per day are the
// truth's; the same seed gives the same truth, timelines and stored snapshots with one job and
// with four on a busy machine; bad input is one line and exit 2 before anything starts; Ctrl-C
// stops the children and keeps what was done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/BuiltInServerFolder.h"
#include "support/FileBytes.h"
#include "support/RunProgram.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string kSim = ORVANE_BINARY_DIR "/orvane-sim";

CommandResult RunPopulation(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"population"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram(kSim, all);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Short sessions, one a day, that upload every snapshot as it is written and never lose the
// network, so that at the end the server holds every snapshot the sessions registered.
std::string EverySnapshotUploaded(const fs::path& folder) {
    const std::string path = (folder / "population.json").string();
    std::ofstream(path) << R"({"pipeline": {"uploadThresholdBytes": 0},
        "population": {"sessionMinutes": {"median": 1, "spread": 0.2, "min": 1, "max": 1.5},
                       "retention": {"1": 0.4, "3": 0.2, "7": 0.1}, "sessionsPerActiveDay": [1],
                       "offline": {"chance": 0}, "appVersions": {"1.1.8": 0.5, "1.1.9": 0.5}}})";
    return path;
}

// What a finished run's embedded server stored, read back through orvane-server's own read API
// on the run's store.
struct Stored {
    std::int64_t total = 0;                             // the store's count (/api/stats)
    std::map<std::string, std::vector<json>> byPlayer;  // every row of /api/snapshots
};

Stored ReadStore(const fs::path& out, const fs::path& scratch) {
    Stored stored;
    fs::create_directories(scratch);
    OrvaneServerOptions options = BuiltInServerFolder(scratch);
    options.dataFolder = out / "embedded-server";
    OrvaneServerProcess server(options);
    EXPECT_TRUE(server.Start()) << server.StartFailure();
    httplib::Client client(server.BaseUrl());
    auto statsAnswer = client.Get("/api/stats");
    EXPECT_TRUE(statsAnswer && statsAnswer->status == 200);
    if (!statsAnswer) return stored;
    const json stats = json::parse(statsAnswer->body);
    stored.total = stats["total"].get<std::int64_t>();
    for (const auto& [player, count] : stats["per_player"].items()) {
        std::string after;
        while (true) {
            auto page = client.Get("/api/snapshots?player=" + player + (after.empty() ? "" : "&after=" + after));
            EXPECT_TRUE(page && page->status == 200);
            if (!page) break;
            const json body = json::parse(page->body);
            for (const auto& snapshot : body["snapshots"]) stored.byPlayer[player].push_back(snapshot);
            if (!body.contains("next")) break;
            after = body["next"].get<std::string>();
        }
    }
    return stored;
}

json ReadJson(const fs::path& path) { return json::parse(ReadText(path)); }

// The summary's "N registered, M stored ..., W waiting" figures.
struct SnapshotLine {
    long long registered = -1, stored = -1, waiting = -1;
};
SnapshotLine SnapshotsIn(const std::string& summary) {
    SnapshotLine line;
    auto at = summary.find("  snapshots ");
    if (at != std::string::npos)
        std::sscanf(summary.c_str() + at, "  snapshots %lld registered, %lld stored on the server this run, %lld",
                    &line.registered, &line.stored, &line.waiting);
    return line;
}

TEST(PopulationRunTest, EverySnapshotStoredOnceAndThePlayersPerDayAreTheTruths) {
    TempFolder folder;
    const fs::path out = folder.path() / "run";
    auto run = RunPopulation({"--installs", "40", "--days", "10", "--jobs", "2", "--seed", "7", "--scenario",
                              EverySnapshotUploaded(folder.path()), "--out", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "  installations  40\n")) << run.out;
    // Not a terminal: a plain progress line as each day is complete, the last with every session.
    EXPECT_TRUE(Has(run.err, " of 10 days simulated")) << run.err;
    EXPECT_TRUE(Has(run.err, "10 of 10 days simulated")) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);

    const json truth = ReadJson(out / "truth.json");
    ASSERT_EQ(truth["days"].size(), 10u);
    long long registered = 0;
    for (const auto& day : truth["days"]) registered += day["snapshotsRegistered"].get<long long>();
    const SnapshotLine line = SnapshotsIn(run.out);
    EXPECT_EQ(line.registered, registered) << run.out;
    EXPECT_EQ(line.waiting, 0) << run.out;
    EXPECT_EQ(line.stored, registered) << run.out;

    const Stored stored = ReadStore(out, folder.path() / "reader");
    EXPECT_EQ(stored.total, registered);
    std::size_t rows = 0;
    std::map<std::string, std::set<std::string>> playersPerDay;
    std::set<std::string> versions;
    for (const auto& [player, snapshots] : stored.byPlayer) {
        std::set<std::int64_t> sequences;
        for (const auto& snapshot : snapshots) {
            ++rows;
            EXPECT_TRUE(sequences.insert(snapshot["seq"].get<std::int64_t>()).second)
                << player << " has snapshot " << snapshot["seq"] << " twice";
            playersPerDay[snapshot["time"].get<std::string>().substr(0, 10)].insert(player);
            if (snapshot["event_id"] == 69)  // Session_Start: its first key is "Version"
                for (const auto& key : snapshot["keys"])
                    if (key["id"] == 15) versions.insert(key["value"].get<std::string>());
        }
    }
    EXPECT_EQ(rows, static_cast<std::size_t>(registered));
    EXPECT_EQ(stored.byPlayer.size(), 40u) << "every installation played on its install day";
    for (const auto& day : truth["days"]) {
        const std::string date = day["date"].get<std::string>();
        EXPECT_EQ(day["activeInstallations"].get<std::size_t>(), playersPerDay[date].size()) << date;
    }
    EXPECT_EQ(versions, (std::set<std::string>{"1.1.8", "1.1.9"}));

    // Every installation's own folder and timeline, and the cohorts add up to the installs.
    int installed = 0;
    for (const auto& cohort : truth["installDays"]) installed += cohort["installations"].get<int>();
    EXPECT_EQ(installed, 40);
    const std::string timeline = ReadText(out / "installs" / "000001" / "timeline.txt");
    EXPECT_EQ(timeline.rfind("session 1 of installation 1: day 0, 2026-03-02T", 0), 0u) << timeline;
    EXPECT_TRUE(Has(timeline, "first start of the installation in data, app 1.1.")) << timeline;
}

// Threads that spin for as long as the object lives, keeping other cores busy.
class BusyCores {
public:
    BusyCores() {
        for (unsigned i = 0; i < 4; ++i)
            threads_.emplace_back([this] {
                while (!stop_) {
                }
            });
    }
    ~BusyCores() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Every installation's timeline file, by folder name.
std::map<std::string, std::string> Timelines(const fs::path& out) {
    std::map<std::string, std::string> timelines;
    for (const auto& entry : fs::directory_iterator(out / "installs"))
        timelines[entry.path().filename().string()] = ReadText(entry.path() / "timeline.txt");
    return timelines;
}

TEST(PopulationRunTest, SameSeedSamePopulationWithOneJobOrFourOnABusyMachine) {
    TempFolder folder;
    const std::string scenario = EverySnapshotUploaded(folder.path());
    std::vector<fs::path> outs;
    {
        BusyCores busy;
        for (const char* jobs : {"1", "4"}) {
            outs.push_back(folder.path() / (std::string("jobs-") + jobs));
            auto run = RunPopulation({"--installs", "8", "--days", "4", "--jobs", jobs, "--seed", "3", "--scenario",
                                      scenario, "--out", outs.back().string()});
            ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        }
    }
    EXPECT_EQ(ReadText(outs[0] / "truth.json"), ReadText(outs[1] / "truth.json"));
    EXPECT_EQ(Timelines(outs[0]), Timelines(outs[1]));
    const Stored one = ReadStore(outs[0], folder.path() / "reader-1");
    const Stored four = ReadStore(outs[1], folder.path() / "reader-4");
    EXPECT_GT(one.total, 0);
    EXPECT_EQ(one.total, four.total);
    EXPECT_EQ(one.byPlayer, four.byPlayer);
}

TEST(PopulationRunTest, BadInputIsOneLineAndExitTwoBeforeAnythingStarts) {
    TempFolder folder;
    const fs::path out = folder.path() / "never";
    auto scenarioWith = [&](const std::string& name, const std::string& population) {
        const std::string path = (folder.path() / name).string();
        std::ofstream(path) << R"({"population": )" + population + "}";
        return path;
    };
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"--installs", "0"}, "--installs expects a whole number of installations from 1 to 1000000, not \"0\""},
        {{"--installs", "-5"}, "--installs expects a whole number of installations from 1 to 1000000, not \"-5\""},
        {{"--days", "0"}, "--days expects a whole number of days from 1 to 3650, not \"0\""},
        {{"--jobs", "0"}, "--jobs expects a whole number of jobs from 1 to 1024, not \"0\""},
        {{"--scenario", scenarioWith("unknown.json", R"({"installsPerWeek": 3})")},
         "unknown key 'installsPerWeek' in population"},
        {{"--scenario", scenarioWith("above.json", R"({"retention": {"1": 1.2}})")},
         "population.retention.1 must be a chance between 0 and 1"},
        {{"--scenario", scenarioWith("below.json", R"({"offline": {"chance": -0.1}})")},
         "population.offline.chance must be between 0 and 1"},
        {{"--scenario", scenarioWith("mix.json", R"({"osVersions": {"Android 14": 0.5, "Android 13": 0.6}})")},
         "population.osVersions chances must add up to 1"},
        {{"--scenario", scenarioWith("zero.json", R"({"installsPerDay": 0})")},
         "population.installsPerDay must be a whole number from 1 to 1000000"},
        {{"--scenario", scenarioWith("negative.json", R"({"installsPerDay": [3, -1]})")},
         "population.installsPerDay[1] must be a whole number from 0 to 1000000"},
        {{"--scenario", scenarioWith("nodays.json", R"({"days": -2})")}, "population.days must be between 1 and 3650"},
        {{"--scenario", scenarioWith("late.json", R"({"installsPerDay": [0, 0, 5]})"), "--days", "2"},
         "population.installsPerDay has no installations in the run's 2 days"},
        {{"--server", "http://127.0.0.1:1"}, "the analytics server http://127.0.0.1:1 does not answer: "},
    };
    for (const Case& c : cases) {
        auto arguments = c.arguments;
        arguments.insert(arguments.end(), {"--out", out.string()});
        auto refused = RunPopulation(arguments);
        EXPECT_EQ(refused.exitCode, 2) << c.line;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_TRUE(Has(refused.err, c.line)) << refused.err;
        EXPECT_EQ(refused.err.rfind("orvane-sim", 0), 0u) << refused.err;
    }
    EXPECT_FALSE(fs::exists(out)) << "nothing started";

    // A folder that already holds a run is not played into again.
    fs::create_directories(out / "installs");
    auto again = RunPopulation({"--installs", "1", "--days", "1", "--out", out.string()});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_TRUE(Has(again.err, "already holds a population run")) << again.err;

    auto help = RunPopulation({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--installs", "--days", "--jobs", "--seed", "--scenario", "--server", "--out"})
        EXPECT_TRUE(Has(help.out, option)) << option;
}

// Processes whose working folder lies under `folder`: the sessions a run left behind.
std::vector<int> ProcessesUnder(const fs::path& folder) {
    std::vector<int> found;
    const std::string prefix = fs::canonical(folder).string();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        const auto cwd = fs::read_symlink(entry.path() / "cwd", unreadable);
        if (!unreadable && cwd.string().rfind(prefix, 0) == 0) found.push_back(std::stoi(name));
    }
    return found;
}

TEST(PopulationRunTest, InterruptStopsTheSessionsAndKeepsWhatWasDone) {
    TempFolder folder;
    const fs::path out = folder.path() / "run";
    const std::string log = (folder.path() / "run.log").string();
    const std::string scenario = EverySnapshotUploaded(folder.path());
    const pid_t pid = fork();
    if (pid == 0) {
        const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, STDOUT_FILENO);
        dup2(file, STDERR_FILENO);
        execl(kSim.c_str(), kSim.c_str(), "population", "--installs", "200", "--days", "30", "--jobs", "2",
              "--scenario", scenario.c_str(), "--out", out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Until some sessions are done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Has(ReadText(log), "days simulated") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string output = ReadText(log);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 130) << output;
    EXPECT_TRUE(Has(output, "summary (stopped before the end)")) << output;
    EXPECT_TRUE(ProcessesUnder(out).empty()) << "sessions left running";
    const json truth = ReadJson(out / "truth.json");
    long long sessions = 0;
    for (const auto& day : truth["days"]) sessions += day["sessions"].get<long long>();
    EXPECT_GT(sessions, 0);
    const Stored stored = ReadStore(out, folder.path() / "reader");
    EXPECT_GT(stored.total, 0) << "what was stored stays";
}

}  // namespace
}  // namespace Orvane::Testing
