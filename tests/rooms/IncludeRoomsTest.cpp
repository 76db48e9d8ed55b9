// The room check holds each folder of src/, server/ and sim/ to the include rules cmake writes
// from the libraries' declared dependencies: a header planted in a scratch tree that includes a
// room its library does not link is refused, naming the line; a downward include passes.
#include <gtest/gtest.h>

#include <fstream>

#include "support/RunProgram.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

// Runs the check-rooms script as a child process on scratch trees and judges it by its exit code
// and printed text, with the error stream folded into the output. CheckRooms gives the script the
// include-rules.txt of the build directory and the root to scan. The table test writes one probe
// per case and expects exit code 1 with the probe named, or 0 without its name. The last test
// calls the script directly, since it needs a rules path where nothing exists.
CommandResult CheckRooms(const std::filesystem::path& root) {
    return RunProgram(ORVANE_SOURCE_DIR "/scripts/check-rooms.sh", {ORVANE_BINARY_DIR "/include-rules.txt", root},
                      {.errorIntoOutput = true});
}

TEST(IncludeRoomsTest, AnIncludeOfARoomTheLibraryDoesNotLinkIsRefusedAndADownwardOnePasses) {
    struct Case {
        const char* file;
        const char* include;
        bool refused;
    };
    // The second and fourth cases vary the spelling: angle brackets, and spaces around the hash.
    // server/newroom is refused for the very include that server/http may make, so a folder the
    // rules do not know gets no pass by default.
    const Case cases[] = {
        {"src/core/ProbeUp.h", "#include \"orvane/ads/AdsHelper.h\"", true},
        {"src/core/ProbeUp.cpp", "#include <orvane/ads/AdsHelper.h>", true},
        {"src/formats/ProbeUp.h", "#include \"orvane/core/OrvaneManager.h\"", true},
        {"src/platform/common/ProbeUp.h", "  #  include \"orvane/platform/engine/Engine.h\"", true},
        {"src/core/ProbeServer.h", "#include \"server/AnalyticsServer.h\"", true},
        {"server/ProbeUp.h", "#include \"sim/host/SimHost.h\"", true},
        {"server/http/ProbeUp.h", "#include \"server/store/SnapshotStorage.h\"", true},
        {"server/store/ProbeUp.h", "#include \"server/store/sqlite/SnapshotShard.h\"", true},
        {"server/ingest/ProbeUp.h", "#include \"server/read/ReadSide.h\"", true},
        {"sim/sdk/ProbeUp.h", "#include \"sim/game/MainScene.h\"", true},
        {"sim/game/ProbeUp.h", "#include \"sim/host/SimHost.h\"", true},
        {"server/newroom/Probe.h", "#include \"orvane/platform/common/Result.h\"", true},
        {"src/core/ProbeDown.h", "#include \"orvane/platform/engine/Engine.h\"", false},
        {"server/http/ProbeDown.h", "#include \"orvane/platform/common/Result.h\"", false},
        {"server/store/sqlite/ProbeDown.h", "#include \"server/store/SnapshotStorage.h\"", false},
        {"server/ProbeDown.h", "#include \"server/read/ReadSide.h\"", false},
        {"sim/host/ProbeDown.h", "#include \"server/AnalyticsServer.h\"", false},
        {"src/core/ProbeOther.h", "#include <nlohmann/json.hpp>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new tree for each case, so a refused probe cannot make the next case fail.
        TempFolder root;
        const std::filesystem::path file = root.path() / c.file;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the probe is complete on
        // disk before the script reads it.
        std::ofstream(file) << "#pragma once\n" << c.include << "\n";
        const CommandResult checked = CheckRooms(root.path());
        EXPECT_EQ(checked.exitCode, c.refused ? 1 : 0) << checked.out;
        // The exit code alone would not do: the script also ends with 1 when its rules file is
        // absent, so a refusal must name the probe too.
        const bool named = checked.out.find(c.file) != std::string::npos;
        EXPECT_EQ(named, c.refused) << checked.out;
    }
}

TEST(IncludeRoomsTest, WithoutTheRulesFileItFailsSayingSo) {
    TempFolder root;
    const CommandResult checked =
        RunProgram(ORVANE_SOURCE_DIR "/scripts/check-rooms.sh", {(root.path() / "none.txt").string(), root.path()},
                   {.errorIntoOutput = true});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_NE(checked.out.find("no rules file"), std::string::npos) << checked.out;
}

}  // namespace
}  // namespace Orvane::Testing
