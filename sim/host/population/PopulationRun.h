// Plays a population plan: every session is a run of orvane-sim's single-session form in a
// child process, in its installation's own folder with its own data folder, its wall clock at
// the session's start, against one analytics server for the whole run (the embedded one, started
// here, or --server). Up to `jobs` sessions run at once, an installation's sessions one after
// another in time order. Each session's record goes into the truth and its timeline into the
// installation's timeline file. SIGINT or SIGTERM stops the children and keeps what was done.
//
// The output folder:
//   truth.json                      what was played (see PopulationTruth)
//   installs/000001/data/           the installation's data folder
//   installs/000001/timeline.txt    every session's timeline, in order
//   embedded-server/                the embedded server's store, when no --server was given
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "sim/host/Scenario.h"
#include "sim/host/population/PopulationPlan.h"

namespace Orvane::Sim {

struct PopulationRunOptions {
    std::string program;  // orvane-sim itself
    Scenario session;     // what every session plays, bar its seed, length, network and device
    int jobs = 1;
    std::string serverUrl;                 // empty: the embedded server
    std::optional<std::string> readToken;  // the server's read token, for the count it stored
    std::filesystem::path out;
    std::ostream* progress = nullptr;
    bool progressOnTerminal = false;
    std::ostream* summary = nullptr;
};

// Exit codes beyond 0 and the usage error.
constexpr int kPopulationFailed = 1;
constexpr int kPopulationInterrupted = 130;

int RunPopulation(const PopulationRunOptions& options, const PopulationPlan& plan);

// The scenario one planned session plays.
Scenario SessionScenario(const Scenario& base, const PlannedInstallation& installation, const PlannedSession& session);

}  // namespace Orvane::Sim
