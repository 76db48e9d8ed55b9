// A session that fails stops the population run: no other session starts, the run exits 1 and
// says in one line which session failed and why, whether the session's program failed or ended
// without leaving its record.
#include <gtest/gtest.h>

#include "sim/host/population/PopulationRun.h"
#include "support/ServicesTest.h"

namespace Orvane::Sim {
namespace {

TEST(PopulationFailureTest, AFailedSessionStopsTheRunWithItsReason) {
    struct Case {
        const char* program;
        const char* line;
    };
    const Case cases[] = {
        {"/bin/false", "session 1 of installation 1 failed (exit 1): no message"},
        {"/bin/true", "session 1 of installation 1 left no readable record"},
    };
    for (const auto& c : cases) {
        Testing::TempFolder folder;
        PopulationSettings settings;
        settings.days = 2;
        const auto plan = PopulationPlan::Make(1, settings, {1, 3});
        PopulationRunOptions options;
        options.program = c.program;
        options.jobs = 1;
        options.serverUrl = "http://127.0.0.1:1";  // never reached: no session gets that far
        options.out = folder.path();
        testing::internal::CaptureStderr();
        const int exitCode = RunPopulation(options, plan);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(exitCode, kPopulationFailed) << c.program;
        EXPECT_EQ(err.rfind(std::string("orvane-sim: ") + c.line, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "installs" / "000002")) << "no session after it";
    }
}

}  // namespace
}  // namespace Orvane::Sim
