// orvane-sim: one simulated session of the game on the services layer, on a virtual clock
// (or live), printing the timeline of the moments that matter and a summary. With
// --keep-server the embedded analytics server stays up afterwards for its dashboard.
// `orvane-sim population ...` plays many installations over days, each session a run of this
// program's single-session form.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <pthread.h>
#include <unistd.h>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "NearestName.h"

#include "orvane/core/DataManager.h"
#include "orvane/platform/engine/Engine.h"
#include "server/read/ReadAccess.h"
#include "sim/host/CommandLineValues.h"
#include "sim/host/Scenario.h"
#include "sim/host/SimHost.h"
#include "sim/host/UtcTime.h"
#include "sim/host/population/PopulationCommand.h"

using namespace Orvane;
using Sim::kUsageExit;
using Sim::ReadOptionalNumber;

namespace {

void PrintDataStore() {
    using Services::DataManager;
    DataManager::UpdateData();
    std::cout << fmt::format(
        "data store: {} {} ({}), level {}, {} {}, {} {}, XP {}, character {}, first run {}, player id \"{}\"\n",
        DataManager::GameName(), DataManager::version, DataManager::AndroidBundleVersionCode,
        DataManager::GetLevelNumber(), DataManager::GetPlayerVC1(), DataManager::NameVirtualCurrency1,
        DataManager::GetPlayerVC2(), DataManager::NameVirtualCurrency2, DataManager::GetLevelXp(),
        DataManager::CurrentCharacterName(), DataManager::IsFirstRun() ? "yes" : "no",
        DataManager::OneSignalPlayerId());
}

// Signals that end the wait of --keep-server; blocked in every thread from the start, so the
// server's threads never take them, and waited for once the session is over.
sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// This program's own file, which a population run starts again for each session.
const char* SelfPath() {
    static char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "/proc/self/exe";
    path[n] = '\0';
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "population") return Sim::PopulationCommand(argc - 1, argv + 1, SelfPath());
    CLI::App app{
        "Runs one simulated session of Plumdrop Patisserie on the services layer and prints what happened. "
        "`orvane-sim population --help`: many installations over days."};
    std::string scenarioFile;
    std::string dataDir = "orvane-data";
    std::string minutesText;
    std::string levelsText;
    std::string seedText;
    std::string installText;
    std::string startText;
    std::string serverUrl;
    std::string eventsOut;
    std::string recordOut;
    bool live = false;
    bool quiet = false;
    bool showScenario = false;
    bool keepServer = false;
    std::string readTokenFile;
    app.add_option("--scenario", scenarioFile, "scenario JSON file (default: the built-in session)");
    app.add_option("--data", dataDir, "persistent data folder of the installation; a second run is a second start")
        ->capture_default_str();
    app.add_option("--minutes", minutesText, "session length, 1 to 1440 minutes (overrides the scenario)")
        ->type_name("MINUTES");
    app.add_option("--levels", levelsText,
                   "stop after this many finished levels, 0 to 100000, 0 for no limit (overrides the scenario)")
        ->type_name("LEVELS");
    app.add_option("--seed", seedText, "seed of the player's and the SDKs' choices, 0 or more (overrides the scenario)")
        ->type_name("SEED");
    app.add_option("--install", installText,
                   "number of the installation, 1 or more; with the seed it makes the push player id (default 1)")
        ->type_name("N");
    app.add_option("--start", startText,
                   "wall-clock start of the session in UTC, YYYY-MM-DDTHH:MM:SSZ (default: now); snapshot times "
                   "follow it")
        ->type_name("TIME");
    app.add_option("--server", serverUrl,
                   "analytics server base URL, http(s)://host[:port] (default: an embedded server on a free port)")
        ->type_name("URL");
    app.add_option("--read-token-file", readTokenFile,
                   "with --server: the file of the server's read token, for the summary's count of stored snapshots")
        ->type_name("FILE");
    app.add_option("--events-out", eventsOut, "write every analytics back-end call to FILE as JSON lines")
        ->type_name("FILE");
    app.add_option("--record", recordOut,
                   "write what the session played (levels, ads, snapshots written, its timeline) to FILE as JSON")
        ->type_name("FILE");
    app.add_flag("--live", live, "pace frames on the wall clock instead of the virtual clock");
    app.add_flag("--quiet", quiet, "print the summary only");
    app.add_flag("--show-scenario", showScenario, "print the effective scenario as JSON and exit");
    app.add_flag("--keep-server", keepServer,
                 "after the session keep the embedded server running for its dashboard, until Ctrl-C; "
                 "prints the dashboard's address with a one-time sign-in code and the file in the data folder "
                 "holding the read token for the sign-in form");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError& e) {
        const std::vector<std::string> known = Tools::LongFlags(app);
        std::string why;
        for (const std::string& extra : app.remaining()) {
            const std::string word = extra.substr(0, extra.find('='));
            why += (why.empty() ? "" : ", ") + word +
                   (word.rfind('-', 0) == 0 ? Tools::DidYouMean(word, known, {{"--url", "--server"}})
                                            : Tools::DidYouMean(word, {"population"}));
        }
        std::cerr << "orvane-sim: unexpected " << why << " (see --help)\n";
        return kUsageExit;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        std::cerr << "orvane-sim: " << e.what() << '\n';
        return kUsageExit;
    }
    std::optional<std::int64_t> minutes, levels, seed, installation;
    if (!ReadOptionalNumber({"--minutes", minutesText, 1, 24 * 60, "a whole number of minutes from 1 to 1440"},
                            minutes) ||
        !ReadOptionalNumber({"--levels", levelsText, 0, 100000,
                             "a whole number of levels from 0 to 100000 (0: no limit)"},
                            levels) ||
        !Sim::ReadSeed(seedText, seed) ||
        !ReadOptionalNumber({"--install", installText, 1, std::numeric_limits<std::int64_t>::max(),
                             "a whole number from 1 to 9223372036854775807"},
                            installation))
        return kUsageExit;
    std::optional<Sim::UtcSeconds> start;
    if (!startText.empty() && !(start = Sim::ParseUtc(startText))) {
        std::cerr << fmt::format("orvane-sim: --start expects a UTC time YYYY-MM-DDTHH:MM:SSZ, not \"{}\"\n",
                                 startText);
        return kUsageExit;
    }
    if (!Sim::CheckServerUrl(serverUrl)) return kUsageExit;
    std::optional<std::string> serverReadToken;
    if (!readTokenFile.empty()) {
        if (serverUrl.empty()) {
            std::cerr << "orvane-sim: --read-token-file is the token of a --server; the embedded server needs none\n";
            return kUsageExit;
        }
        auto token = Server::ReadAccess::LoadTokenFile(readTokenFile);
        if (!token) {
            std::cerr << "orvane-sim: --read-token-file: " << token.error().Describe() << '\n';
            return kUsageExit;
        }
        serverReadToken = std::move(*token);
    }
    if (keepServer && !serverUrl.empty()) {
        std::cerr << "orvane-sim: --keep-server keeps the embedded server; it cannot go with --server\n";
        return kUsageExit;
    }

    auto scenario = scenarioFile.empty() ? Platform::Result<Sim::Scenario>(Sim::Scenario::Default())
                                         : Sim::Scenario::Load(scenarioFile);
    if (!scenario) {
        std::cerr << "orvane-sim: " << scenario.error().Describe() << '\n';
        return 1;
    }
    if (minutes) scenario->minutes = static_cast<double>(*minutes);
    if (levels) scenario->levels = static_cast<int>(*levels);
    if (seed) scenario->seed = static_cast<std::uint64_t>(*seed);
    if (showScenario) {
        std::cout << scenario->ToJson() << '\n';
        return 0;
    }
    // Opened before the session, so a path that cannot be written is refused at once.
    std::ofstream events;
    if (!eventsOut.empty()) {
        events.open(eventsOut, std::ios::binary | std::ios::trunc);
        if (!events) {
            std::cerr << fmt::format("orvane-sim: cannot write --events-out {}: {}\n", eventsOut, std::strerror(errno));
            return kUsageExit;
        }
    }

    std::ofstream record;
    if (!recordOut.empty()) {
        record.open(recordOut, std::ios::binary | std::ios::trunc);
        if (!record) {
            std::cerr << fmt::format("orvane-sim: cannot write --record {}: {}\n", recordOut, std::strerror(errno));
            return kUsageExit;
        }
    }

    const sigset_t stopSignals = StopSignals();
    if (keepServer) pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts

    Sim::SimOptions options;
    options.scenario = std::move(scenario.value());
    options.dataDir = dataDir;
    options.serverUrl = serverUrl;
    options.serverReadToken = serverReadToken;
    if (installation) options.installation = static_cast<std::uint64_t>(*installation);
    if (start) options.start = *start;
    options.live = live;
    options.tokenForDashboard = keepServer;
    if (!quiet) options.timelineOut = &std::cout;
    if (isatty(STDERR_FILENO)) options.progressOut = &std::cerr;

    auto host = Sim::SimHost::Create(std::move(options));
    if (!host) {
        std::cerr << "orvane-sim: " << host.error().Describe() << '\n';
        return 1;
    }
    std::cout << fmt::format("orvane-sim: scenario \"{}\", seed {}, {} min{}, analytics server {}\n",
                             (*host)->options().scenario.name, (*host)->options().scenario.seed,
                             (*host)->options().scenario.minutes, live ? ", live" : ", virtual clock",
                             (*host)->ServerUrl());
    (*host)->Run();
    PrintDataStore();
    std::cout << (*host)->Summary().Format();
    if (events.is_open()) {
        if (auto written = (*host)->WriteEvents(events, eventsOut); !written) {
            std::cerr << "orvane-sim: " << written.error().Describe() << '\n';
            return 1;
        }
    }
    if (record.is_open()) {
        record << (*host)->Record().ToJson() << '\n';
        if (!record.flush()) {
            std::cerr << fmt::format("orvane-sim: cannot write --record {}: {}\n", recordOut, std::strerror(errno));
            return 1;
        }
    }
    if (keepServer) {
        std::cout << "orvane-sim: dashboard at " << *(*host)->DashboardLink()
                  << " (the link signs in once); Ctrl-C stops the server" << std::endl;
        if (const auto& file = (*host)->TokenFile()) {
            std::cout << "orvane-sim: read token in " << file->string() << " (type it into the sign-in form)"
                      << std::endl;
        }
        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::cout << "orvane-sim: server stopped" << std::endl;
    }
    return 0;
}
