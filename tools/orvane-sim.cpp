// orvane-sim: one simulated session of the game on the services layer, on a virtual clock
// (or live), printing the timeline of the moments that matter and a summary. With
// --keep-server the embedded analytics server stays up afterwards for its dashboard.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <pthread.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "core/DataManager.h"
#include "platform/engine/Engine.h"
#include "sim/Scenario.h"
#include "sim/SimHost.h"

using namespace Orvane;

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

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs one simulated session of Plumdrop Patisserie on the services layer and prints what happened."};
    std::string scenarioFile;
    std::string dataDir = "orvane-data";
    std::optional<double> minutes;
    std::optional<int> levels;
    std::optional<std::uint64_t> seed;
    std::string serverUrl;
    std::string eventsOut;
    bool live = false;
    bool quiet = false;
    bool showScenario = false;
    bool keepServer = false;
    app.add_option("--scenario", scenarioFile, "scenario JSON file (default: the built-in session)");
    app.add_option("--data", dataDir, "persistent data folder of the installation; a second run is a second start")
        ->capture_default_str();
    app.add_option("--minutes", minutes, "session length in minutes (overrides the scenario)")->check(CLI::Range(0.0, 1440.0));
    app.add_option("--levels", levels, "stop after this many levels (overrides the scenario)")->check(CLI::NonNegativeNumber);
    app.add_option("--seed", seed, "seed of the player's and the SDKs' choices (overrides the scenario)");
    app.add_option("--server", serverUrl, "analytics server base URL (default: an embedded server on a free port)");
    app.add_option("--events-out", eventsOut, "write every analytics back-end call to FILE as JSON lines");
    app.add_flag("--live", live, "pace frames on the wall clock instead of the virtual clock");
    app.add_flag("--quiet", quiet, "print the summary only");
    app.add_flag("--show-scenario", showScenario, "print the effective scenario as JSON and exit");
    app.add_flag("--keep-server", keepServer,
                 "after the session keep the embedded server running for its dashboard, until Ctrl-C; "
                 "prints the dashboard's address with a one-time sign-in code");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        std::cerr << "orvane-sim: " << e.what() << '\n';
        return 1;
    }

    auto scenario = scenarioFile.empty() ? Platform::Result<Sim::Scenario>(Sim::Scenario::Default())
                                         : Sim::Scenario::Load(scenarioFile);
    if (!scenario) {
        std::cerr << "orvane-sim: " << scenario.error().Describe() << '\n';
        return 1;
    }
    if (minutes) scenario->minutes = *minutes;
    if (levels) scenario->levels = *levels;
    if (seed) scenario->seed = *seed;
    if (showScenario) {
        std::cout << scenario->ToJson() << '\n';
        return 0;
    }
    if (keepServer && !serverUrl.empty()) {
        std::cerr << "orvane-sim: --keep-server keeps the embedded server; it cannot go with --server\n";
        return 1;
    }
    const sigset_t stopSignals = StopSignals();
    if (keepServer) pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts

    Sim::SimOptions options;
    options.scenario = std::move(scenario.value());
    options.dataDir = dataDir;
    options.serverUrl = serverUrl;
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
    if (!eventsOut.empty()) {
        if (auto written = (*host)->WriteEvents(eventsOut); !written) {
            std::cerr << "orvane-sim: " << written.error().Describe() << '\n';
            return 1;
        }
    }
    if (keepServer) {
        std::cout << "orvane-sim: dashboard at " << *(*host)->DashboardLink()
                  << " (the link signs in once); Ctrl-C stops the server" << std::endl;
        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::cout << "orvane-sim: server stopped" << std::endl;
    }
    return 0;
}
