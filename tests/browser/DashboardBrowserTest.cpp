// The dashboard in a real browser: a server with a read token holds two simulated sessions of
// fixed seeds; headless Chromium (driven by tests/browser/dashboard_browser.py) signs in, checks
// the totals, a funnel row and a placement row against /api/stats and the store's files, opens
// one player's page and saves screenshots, which must not be blank, in the build folder.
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

TEST(DashboardBrowserTest, SignedInTheBrowserShowsWhatTheStoreHolds) {
    TempFolder folder;
    OrvaneServerOptions options = BuiltInServerFolder(folder.path());
    const auto tokenFile = folder.path() / "read-token";
    std::ofstream(tokenFile) << "browser-test-token-5b1e\n";
    options.extraArgs = {"--read-token-file", tokenFile.string()};
    OrvaneServerProcess server(options);
    ASSERT_TRUE(server.Start()) << server.StartFailure();

    for (const char* seed : {"7", "11"}) {
        const auto device = folder.path() / (std::string("device-") + seed);
        auto session = RunProgram(ORVANE_BINARY_DIR "/orvane-sim",
                                  {"--quiet", "--minutes", "8", "--seed", seed, "--data", device.string(), "--server",
                                   server.BaseUrl()},
                                  {.errorIntoOutput = true});
        ASSERT_EQ(session.exitCode, 0) << session.out;
    }

    const std::filesystem::path shots = ORVANE_BINARY_DIR "/screenshots";
    std::filesystem::create_directories(shots);
    auto browser =
        RunProgram("/usr/bin/python3",
                   {ORVANE_SOURCE_DIR "/tests/browser/dashboard_browser.py", server.BaseUrl(), tokenFile.string(),
                    options.dataFolder.string(), options.keysFile.string(), shots.string()},
                   {.errorIntoOutput = true});
    EXPECT_EQ(browser.exitCode, 0) << browser.out;
    for (const char* shot : {"dashboard.png", "player.png"}) {
        EXPECT_GT(std::filesystem::exists(shots / shot) ? std::filesystem::file_size(shots / shot) : 0u, 1000u) << shot;
    }
    server.Stop();
    EXPECT_EQ(server.Log().find("browser-test-token-5b1e"), std::string::npos) << server.Log();
}

}  // namespace
}  // namespace Orvane::Testing
