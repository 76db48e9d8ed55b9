// orvane-sim population as a program: a small population against the embedded server stores
// every snapshot its sessions registered exactly once, and the store's players, sessions, level
// attempts and ads per day are the truth's; the same seed gives the same truth, timelines and
// stored snapshots with one job and with four on a busy machine; bad input is one line and exit
// 2 before anything starts; Ctrl-C stops the children and keeps what was done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "PopulationRuns.h"
#include "support/BusyCores.h"

namespace Orvane::Testing {
namespace {

// A key's value in a snapshot of /api/snapshots; null when it has none.
json KeyOf(const json& snapshot, int id) {
    // The first key with the id wins. The const operator[] inserts nothing, so the snapshot must
    // have "keys"; a caller that calls get<int>() on the null of an absent key gets an exception,
    // which fails the test.
    for (const auto& key : snapshot["keys"])
        if (key["id"] == id) return key["value"];
    return nullptr;
}

// The figures of one day as the truth writes them, counted from the stored snapshots instead:
// level starts (Level_Started, 58), wins and losses (Level_Finished, 59), ads watched (62) and
// refused (63), and the sessions' summed length (Session_End, 70).
struct StoredDay {
    // Level number as text, then "starts", "wins" or "losses", then the attempts and the distinct
    // players who made them. Three starts of level 4 by one player are kept as {3, {player}}.
    std::map<std::string, std::map<std::string, std::pair<int, std::set<std::string>>>> levels;
    std::map<std::string, int> watched;
    // Counts by the text of key 11, then by the text of key 12, nested the way the truth's
    // "adsRefused" is.
    std::map<std::string, std::map<std::string, int>> refused;
    double seconds = 0;
    // Compared with the day's session count, and also scales the tolerance allowed on the summed
    // seconds.
    int sessionEnds = 0;

    void Add(const std::string& player, const json& s) {
        auto count = [&](const json& level, const char* what) {
            // Binds references into the map, creating a zero entry at first use, so the two
            // changes below land in levels itself.
            auto& [attempts, players] = levels[std::to_string(level.get<int>())][what];
            ++attempts;
            players.insert(player);
        };
        const int event = s["event_id"].get<int>();
        // The level is under key 1 in a start but under key 5 in a finish, where key 6 says
        // whether it was won.
        if (event == 58) count(KeyOf(s, 1), "starts");
        if (event == 59) count(KeyOf(s, 5), KeyOf(s, 6).get<bool>() ? "wins" : "losses");
        if (event == 62) ++watched[KeyOf(s, 9).get<std::string>()];
        if (event == 63) ++refused[KeyOf(s, 11).get<std::string>()][KeyOf(s, 12).get<std::string>()];
        if (event == 70) {
            seconds += KeyOf(s, 19).get<double>();
            ++sessionEnds;
        }
    }
    json Levels() const {
        // Starts as an empty object because a default json is null, and null would not equal the
        // {} of a day without level attempts.
        json out = json::object();
        for (const auto& [level, kinds] : levels)
            for (const char* what : {"starts", "wins", "losses"}) {
                // Looks up without inserting, as kinds is const here. A kind that never happened
                // is still written with zeros: a level started but not finished gets wins and
                // losses of 0 attempts and 0 players.
                auto found = kinds.find(what);
                out[level][what] = {{"attempts", found == kinds.end() ? 0 : found->second.first},
                                    {"players", found == kinds.end() ? 0 : found->second.second.size()}};
            }
        return out;
    }
};

// Counts the same snapshots along separate paths: the truth file, the printed summary and the rows
// read back from the store. The scenario uploads each snapshot at once and never goes offline,
// which is what lets the test ask for equality with nothing waiting.
TEST(PopulationRunTest, EverySnapshotStoredOnceAndTheStoredFiguresAreTheTruths) {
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
    // SnapshotsIn leaves its figures at -1 when the summary has no such line, so a missing line
    // fails the checks below instead of passing as zero.
    const SnapshotLine line = SnapshotsIn(run.out);
    EXPECT_EQ(line.registered, registered) << run.out;
    EXPECT_EQ(line.waiting, 0) << run.out;
    EXPECT_EQ(line.stored, registered) << run.out;

    const Stored stored = ReadStore(out, folder.path() / "reader");
    EXPECT_EQ(stored.total, registered);
    // Counted row by row while reading the pages, apart from the total of /api/stats, so a row
    // that paging skips or repeats shows up as a difference.
    std::size_t rows = 0;
    std::map<std::string, std::set<std::string>> playersPerDay;
    std::map<std::string, StoredDay> storedDays;
    std::set<std::string> versions;
    for (const auto& [player, snapshots] : stored.byPlayer) {
        // One set per player, because a sequence number has to be unique only within its player;
        // insert().second is false when the number was already there.
        std::set<std::int64_t> sequences;
        for (const auto& snapshot : snapshots) {
            ++rows;
            EXPECT_TRUE(sequences.insert(snapshot["seq"].get<std::int64_t>()).second)
                << player << " has snapshot " << snapshot["seq"] << " twice";
            // The first ten characters of the time are its YYYY-MM-DD date, the same form as the
            // truth's "date".
            const std::string date = snapshot["time"].get<std::string>().substr(0, 10);
            playersPerDay[date].insert(player);
            storedDays[date].Add(player, snapshot);
            if (snapshot["event_id"] == 69)  // Session_Start: its first key is "Version"
                for (const auto& key : snapshot["keys"])
                    if (key["id"] == 15) versions.insert(key["value"].get<std::string>());
        }
    }
    EXPECT_EQ(rows, static_cast<std::size_t>(registered));
    EXPECT_EQ(stored.byPlayer.size(), 40u) << "every installation played on its install day";
    for (const auto& day : truth["days"]) {
        const std::string date = day["date"].get<std::string>();
        // operator[] gives an empty set or StoredDay for a date without snapshots, so an idle day
        // is compared as zeros and not skipped.
        EXPECT_EQ(day["activeInstallations"].get<std::size_t>(), playersPerDay[date].size()) << date;
        // The truth, from the sessions' own records, is what the server got.
        const StoredDay& stored = storedDays[date];
        // Whole objects are compared, so a level that only one side knows fails as surely as a
        // wrong count.
        EXPECT_EQ(day["levels"], stored.Levels()) << date;
        EXPECT_EQ(day["adsWatched"], json(stored.watched)) << date;
        EXPECT_EQ(day["adsRefused"], json(stored.refused)) << date;
        EXPECT_EQ(day["sessions"].get<int>(), stored.sessionEnds) << date;
        // Allows a thousandth of a second for each session: 12 sessions may differ by 0.012 s,
        // while a day without sessions must match exactly.
        EXPECT_NEAR(day["sessionSeconds"].get<double>(), stored.seconds, 0.001 * stored.sessionEnds) << date;
    }
    EXPECT_EQ(versions, (std::set<std::string>{"1.1.8", "1.1.9"}));

    // Every installation's own folder and timeline, and the cohorts add up to the installs.
    int installed = 0;
    for (const auto& cohort : truth["installDays"]) installed += cohort["installations"].get<int>();
    EXPECT_EQ(installed, 40);
    const std::string timeline = ReadText(out / "installs" / "000001" / "timeline.txt");
    // rfind from position 0 can match only at the very start, so a result of 0 means the timeline
    // begins with this text.
    EXPECT_EQ(timeline.rfind("session 1 of installation 1: day 0, 2026-03-02T", 0), 0u) << timeline;
    EXPECT_TRUE(Has(timeline, "first start of the installation in data, app 1.1.")) << timeline;
}

// Every installation's timeline file, by folder name.
std::map<std::string, std::string> Timelines(const fs::path& out) {
    std::map<std::string, std::string> timelines;
    // Keyed by the folder's name and not its path, so the maps of two runs in different output
    // folders can be equal.
    for (const auto& entry : fs::directory_iterator(out / "installs"))
        timelines[entry.path().filename().string()] = ReadText(entry.path() / "timeline.txt");
    return timelines;
}

// Runs the same seed twice, changing only the number of jobs, while BusyCores is alive to disturb
// the timing. Any result that depended on which session finished first could then differ between
// the two output folders.
TEST(PopulationRunTest, SameSeedSamePopulationWithOneJobOrFourOnABusyMachine) {
    TempFolder folder;
    const std::string scenario = EverySnapshotUploaded(folder.path());
    std::vector<fs::path> outs;
    {
        BusyCores busy;
        for (const char* jobs : {"1", "4"}) {
            // Each run needs a folder of its own, since a folder that already holds a run is
            // refused.
            outs.push_back(folder.path() / (std::string("jobs-") + jobs));
            auto run = RunPopulation({"--installs", "8", "--days", "4", "--jobs", jobs, "--seed", "3", "--scenario",
                                      scenario, "--out", outs.back().string()});
            ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        }
    }
    // Compared as text, so the order of keys and the way numbers are written must match too, not
    // only the values.
    EXPECT_EQ(ReadText(outs[0] / "truth.json"), ReadText(outs[1] / "truth.json"));
    EXPECT_EQ(Timelines(outs[0]), Timelines(outs[1]));
    const Stored one = ReadStore(outs[0], folder.path() / "reader-1");
    const Stored four = ReadStore(outs[1], folder.path() / "reader-4");
    // Without this, two empty stores would count as equal and the test would prove nothing.
    EXPECT_GT(one.total, 0);
    EXPECT_EQ(one.total, four.total);
    EXPECT_EQ(one.byPlayer, four.byPlayer);
}

TEST(PopulationRunTest, BadInputIsOneLineAndExitTwoBeforeAnythingStarts) {
    TempFolder folder;
    // Shared by all the refused cases, so a single check after the loop shows whether any of them
    // created it.
    const fs::path out = folder.path() / "never";
    auto scenarioWith = [&](const std::string& name, const std::string& population) {
        const std::string path = (folder.path() / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed to the program.
        std::ofstream(path) << R"({"population": )" + population + "}";
        return path;
    };
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    // Each line is a part of the expected message. A single installsPerDay must be at least 1,
    // while an entry of a list may be 0; [0, 0, 5] is valid by itself and is refused only because
    // a run of 2 days never reaches the 5. The server case stops at the colon, before the reason
    // the connection failed.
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
        // The case is const, so a copy takes the added --out.
        auto arguments = c.arguments;
        arguments.insert(arguments.end(), {"--out", out.string()});
        auto refused = RunPopulation(arguments);
        EXPECT_EQ(refused.exitCode, 2) << c.line;
        EXPECT_EQ(refused.out, "");
        // Exactly one newline on the error stream, and nothing on the other, is what makes the
        // refusal one line.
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

// On a terminal the progress is one line that updates in place, ended once the run is over.
TEST(PopulationRunTest, ProgressOnATerminalIsOneUpdatingLine) {
    TempFolder folder;
    const std::string out = (folder.path() / "run").string();
    const std::string scenario = EverySnapshotUploaded(folder.path());
    int terminal = -1;
    // The child gets a pseudo-terminal as its input, output and error, so the program sees a
    // terminal; the parent reads what it draws through the other end.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execl(kSim.c_str(), kSim.c_str(), "population", "--installs", "6", "--days", "2", "--jobs", "2", "--scenario",
              scenario.c_str(), "--out", out.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and buffered output that
        // the child copied from the test process.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string screen;
    char buffer[4096];
    // Reads until the child's side closes, which Linux reports as an error and not as end of file;
    // both end the loop. Reading has to come before waitpid, or a child that filled the terminal's
    // buffer would block and never exit.
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
        screen.append(buffer, static_cast<std::size_t>(n));
    close(terminal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    const auto first = screen.find("\rpopulation: ");
    ASSERT_NE(first, std::string::npos) << screen;
    const auto last = screen.rfind("\rpopulation: ");
    // Takes the text from the last redraw up to its newline; if no newline follows, the length is
    // huge and substr stops at the end of the screen text.
    const std::string finalLine = screen.substr(last, screen.find('\n', last) - last);
    EXPECT_TRUE(Has(finalLine, "2 of 2 days simulated")) << finalLine;
    // This escape sequence erases to the end of the line, so a shorter update leaves no tail of a
    // longer one.
    EXPECT_TRUE(Has(finalLine, "\x1b[K")) << "each update clears what the last left";
    EXPECT_EQ(std::count(screen.begin() + static_cast<std::ptrdiff_t>(first),
                         screen.begin() + static_cast<std::ptrdiff_t>(last), '\n'),
              0)
        << "no new line until the run is over";
}

// Processes whose working folder lies under `folder`: the sessions a run left behind.
std::vector<int> ProcessesUnder(const fs::path& folder) {
    std::vector<int> found;
    // The cwd links in /proc hold resolved paths, so symbolic links in the folder's own path are
    // resolved before comparing. canonical throws if the folder does not exist.
    const std::string prefix = fs::canonical(folder).string();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the entries of /proc named by digits alone are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        const auto cwd = fs::read_symlink(entry.path() / "cwd", unreadable);
        // A process may have ended since the listing or belong to another user; its link then
        // cannot be read and it is passed over.
        if (!unreadable && cwd.string().rfind(prefix, 0) == 0) found.push_back(std::stoi(name));
    }
    return found;
}

TEST(PopulationRunTest, InterruptStopsTheSessionsAndKeepsWhatWasDone) {
    TempFolder folder;
    const fs::path out = folder.path() / "run";
    // Far more work than the test waits for, so the run is still going when the signal arrives.
    BackgroundPopulation run({"--installs", "200", "--days", "30", "--jobs", "2", "--scenario",
                              EverySnapshotUploaded(folder.path()), "--out", out.string()},
                             folder.path() / "run.log");
    // Waiting for the first progress line means that sessions are already done, which the counts
    // above zero below rely on.
    ASSERT_TRUE(run.AwaitInLog("days simulated")) << run.Log();
    const int exitCode = run.Stop(SIGINT);
    const std::string output = run.Log();
    // 130 is 128 plus SIGINT's 2, returned by a program that handled the signal and exited by
    // itself; dying from the signal would give -2.
    EXPECT_EQ(exitCode, 130) << output;
    EXPECT_TRUE(Has(output, "summary (stopped before the end)")) << output;
    EXPECT_TRUE(ProcessesUnder(out).empty()) << "sessions left running";
    const json truth = ReadJson(out / "truth.json");
    long long sessions = 0;
    for (const auto& day : truth["days"]) sessions += day["sessions"].get<long long>();
    EXPECT_GT(sessions, 0);
    const Stored stored = ReadStore(out, folder.path() / "reader");
    // Only more than zero is asked for, since sessions cut short need not have uploaded
    // everything.
    EXPECT_GT(stored.total, 0) << "what was stored stays";
}

}  // namespace
}  // namespace Orvane::Testing
