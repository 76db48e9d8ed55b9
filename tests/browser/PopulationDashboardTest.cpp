// The dashboard in a real browser over a population: orvane-sim population plays 240
// installations over 30 days on two app versions, every snapshot uploaded; an
// orvane-server serves its store behind a read token, and headless Chromium (driven by
// tests/browser/population_dashboard.py) signs in with the token and checks every figure of the
// page, over every day, a week, one day and each version, against what the run played. The
// screenshots stay in the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/BuiltInServerFolder.h"
#include "support/OrvaneServerProcess.h"
#include "support/RunProgram.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

namespace fs = std::filesystem;

TEST(PopulationDashboardTest, EveryFigureOnThePageIsWhatThePopulationPlayed) {
    TempFolder folder;
    const fs::path scenario = folder.path() / "population.json";
    // Short sessions that upload every snapshot as it is written and never lose the network, so
    // the store holds all the run played.
    std::ofstream(scenario) << R"({"pipeline": {"uploadThresholdBytes": 0},
        "population": {"sessionMinutes": {"median": 1, "spread": 0.2, "min": 1, "max": 1.5},
                       "retention": {"1": 0.45, "7": 0.2, "14": 0.12, "30": 0.08},
                       "sessionsPerActiveDay": [0.7, 0.3], "offline": {"chance": 0},
                       "appVersions": {"1.1.8": 0.4, "1.1.9": 0.6}}})";
    const fs::path run = folder.path() / "run";
    auto population = RunProgram(ORVANE_BINARY_DIR "/orvane-sim",
                                 {"population", "--installs", "240", "--days", "30", "--jobs", "6", "--seed", "11",
                                  "--scenario", scenario.string(), "--out", run.string()},
                                 {.errorIntoOutput = true});
    ASSERT_EQ(population.exitCode, 0) << population.out;

    fs::create_directories(folder.path() / "server");
    OrvaneServerOptions options = BuiltInServerFolder(folder.path() / "server");
    options.dataFolder = run / "embedded-server";
    const auto tokenFile = folder.path() / "read-token";
    std::ofstream(tokenFile) << "population-browser-7c2d\n";
    options.extraArgs = {"--read-token-file", tokenFile.string()};
    OrvaneServerProcess server(options);
    ASSERT_TRUE(server.Start()) << server.StartFailure();

    const fs::path shots = ORVANE_BINARY_DIR "/screenshots";
    fs::create_directories(shots);
    auto browser = RunProgram("/usr/bin/python3",
                              {ORVANE_SOURCE_DIR "/tests/browser/population_dashboard.py", server.BaseUrl(),
                               tokenFile.string(), run.string(), shots.string()},
                              {.errorIntoOutput = true});
    EXPECT_EQ(browser.exitCode, 0) << browser.out;
    for (const char* shot : {"population-dashboard.png", "population-version.png", "population-player.png"}) {
        EXPECT_GT(fs::exists(shots / shot) ? fs::file_size(shots / shot) : 0u, 1000u) << shot;
    }
}

}  // namespace
}  // namespace Orvane::Testing
