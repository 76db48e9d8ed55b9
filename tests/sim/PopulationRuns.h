// What the population tests share: running orvane-sim population to its end or in the
// background, a scenario whose sessions upload every snapshot at once, the summary's snapshot
// figures, and every snapshot a server stored, read back through its read API.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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

namespace fs = std::filesystem;
using json = nlohmann::json;

inline const std::string kSim = ORVANE_BINARY_DIR "/orvane-sim";

inline CommandResult RunPopulation(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"population"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram(kSim, all);
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Short sessions, one a day, that upload every snapshot as it is written and never lose the
// network, so that at the end the server holds every snapshot the sessions registered.
inline std::string EverySnapshotUploaded(const fs::path& folder) {
    const std::string path = (folder / "population.json").string();
    std::ofstream(path) << R"({"pipeline": {"uploadThresholdBytes": 0},
        "population": {"sessionMinutes": {"median": 1, "spread": 0.2, "min": 1, "max": 1.5},
                       "retention": {"1": 0.4, "3": 0.2, "7": 0.1}, "sessionsPerActiveDay": [1],
                       "offline": {"chance": 0}, "appVersions": {"1.1.8": 0.5, "1.1.9": 0.5}}})";
    return path;
}

// What a server stored, read back through its read API.
struct Stored {
    std::int64_t total = 0;                             // the store's count (/api/stats)
    std::map<std::string, std::vector<json>> byPlayer;  // every row of /api/snapshots
};

// `readToken`: the server's, when it has one.
inline Stored ReadStored(const std::string& baseUrl, const std::string& readToken = "") {
    Stored stored;
    httplib::Client client(baseUrl);
    if (!readToken.empty()) client.set_bearer_token_auth(readToken);
    auto statsAnswer = client.Get("/api/stats");
    EXPECT_TRUE(statsAnswer && statsAnswer->status == 200);
    if (!statsAnswer) return stored;
    const json stats = json::parse(statsAnswer->body);
    stored.total = stats["total"].get<std::int64_t>();
    std::vector<std::string> players;
    for (std::string after;;) {
        auto page = client.Get("/api/players" + (after.empty() ? "" : "?after=" + after));
        EXPECT_TRUE(page && page->status == 200);
        if (!page) break;
        const json body = json::parse(page->body);
        for (const auto& entry : body["players"]) players.push_back(entry["player"].get<std::string>());
        if (!body.contains("next")) break;
        after = body["next"].get<std::string>();
    }
    for (const std::string& player : players) {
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

// What a finished run's embedded server stored, through orvane-server on the run's store.
inline Stored ReadStore(const fs::path& out, const fs::path& scratch) {
    fs::create_directories(scratch);
    OrvaneServerOptions options = BuiltInServerFolder(scratch);
    options.dataFolder = out / "embedded-server";
    OrvaneServerProcess server(options);
    EXPECT_TRUE(server.Start()) << server.StartFailure();
    return ReadStored(server.BaseUrl());
}

inline json ReadJson(const fs::path& path) { return json::parse(ReadText(path)); }

// The summary's "N registered, M stored ..., W waiting" figures.
struct SnapshotLine {
    long long registered = -1, stored = -1, waiting = -1;
};
inline SnapshotLine SnapshotsIn(const std::string& summary) {
    SnapshotLine line;
    auto at = summary.find("  snapshots ");
    if (at != std::string::npos)
        std::sscanf(summary.c_str() + at, "  snapshots %lld registered, %lld stored on the server this run, %lld",
                    &line.registered, &line.stored, &line.waiting);
    return line;
}

// orvane-sim population running while the test goes on, its output in a log file.
class BackgroundPopulation {
public:
    BackgroundPopulation(const std::vector<std::string>& arguments, fs::path log) : log_(std::move(log)) {
        std::vector<std::string> all{kSim, "population"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& argument : all) argv.push_back(argument.data());
            argv.push_back(nullptr);
            const int file = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(file, STDOUT_FILENO);
            dup2(file, STDERR_FILENO);
            execv(kSim.c_str(), argv.data());
            _exit(127);
        }
    }
    ~BackgroundPopulation() {
        if (pid_ > 0) Stop(SIGKILL);
    }
    BackgroundPopulation(const BackgroundPopulation&) = delete;
    BackgroundPopulation& operator=(const BackgroundPopulation&) = delete;

    std::string Log() const { return ReadText(log_); }
    // Waits until the log holds `text`; false when the run ended or a minute passed first.
    bool AwaitInLog(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Has(Log(), text)) {
            if (std::chrono::steady_clock::now() > deadline || Reap(WNOHANG)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // The exit code once it ended by itself (-N for signal N).
    int Wait() {
        Reap(0);
        return exitCode_;
    }
    int Stop(int signal) {
        if (pid_ > 0) kill(pid_, signal);
        return Wait();
    }

private:
    // Whether it has ended (and its exit code is kept).
    bool Reap(int options) {
        if (pid_ <= 0) return true;
        int status = 0;
        const pid_t ended = waitpid(pid_, &status, options);
        if (ended == 0) return false;
        exitCode_ = ended == pid_ ? ExitCodeOf(status) : -1;
        pid_ = -1;
        return true;
    }

    fs::path log_;
    pid_t pid_ = -1;
    int exitCode_ = -1;
};

}  // namespace Orvane::Testing
