#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "FormatTestHelpers.h"
#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/files/DurableFile.h"
#include "orvane/platform/settings/SqliteSettings.h"
#include "support/DeclaredKey.h"
#include "support/FaultyFileSystem.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using Services::Analytics_File;
using Services::KeyInfoPtr;

const KeyInfoPtr kFlag = Key(1, Services::KeyValueTypes::Bool);
const KeyInfoPtr kText = Key(2, Services::KeyValueTypes::String);

// ORVANE_CRASH_KILLS sets the number of kills for a long run by hand; ctest runs a short one.
int KillCount() {
    const char* text = std::getenv("ORVANE_CRASH_KILLS");
    return text ? std::atoi(text) : 60;
}

Analytics_File::Target TargetIn(const std::filesystem::path& folder, Platform::Settings& settings) {
    return {.path = folder / "analytics.dat",
            .settings = &settings,
            .playerId = kFormatPlayerId,
            .key = kTestKey,
            .iv = kTestIv};
}

// The child: one frame per snapshot, as on the device, for ever; it reports each sequence
// number once its write returned. With `stopAfterRedo` it kills itself on its third write,
// once the redo record is durable and before the file is written.
[[noreturn]] void WriteUntilKilled(const std::filesystem::path& folder, bool stopAfterRedo, int reportFd) {
    auto settings = Platform::SqliteSettings::Open((folder / "settings.db").string());
    if (!settings) _exit(2);
    Analytics_File::Target target = TargetIn(folder, **settings);
    int writes = 0;
    // The write in place follows the redo record's commit.
    FaultyFileSystem files;
    files.onlyKind = "WriteAt";
    files.faultAt = 1;
    files.crash = [&writes, &files] {
        if (writes == 2) ::kill(::getpid(), SIGKILL);
        files.calls.clear();
    };
    if (stopAfterRedo) target.files = &files;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i, ++writes) {
        Services::Analytics_Snapshot snapshot;
        snapshot.EventID = 58;
        snapshot.KeysValues.Add(kFlag, Platform::Value{i % 2 == 0});
        snapshot.KeysValues.Add(kText, Platform::Value{std::string(static_cast<std::size_t>(i % 23), 'x')});
        (*settings)->BeginFrame();
        const std::int32_t seq = (*settings)->GetInt("LastEventID", 1);
        if (!Analytics_File::GenerateBytes({snapshot}, true, target)) _exit(3);
        (*settings)->EndFrame();
        if (::write(reportFd, &seq, sizeof seq) != sizeof seq) _exit(4);
    }
    _exit(0);
}

// Killed at random moments, a share of them between the redo record and the write in place,
// the writer always leaves, at the next start, a file that decrypts and holds every snapshot
// whose write returned, and a counter past every number it handed out.
TEST(FormatUploadCrashTest, KilledWritesLeaveAWholeFileWithEveryReturnedRecord) {
    TempFolder folder;
    const auto path = folder.path() / "analytics.dat";
    Services::KeysIndices_File::Keys = {kFlag, kText};
    const Services::KeysIndices_File keys(0, {kFlag, kText});
    std::mt19937 random(20261224);
    std::set<std::int32_t> returned;
    std::int32_t highestReturned = 0;
    const int kills = KillCount();
    int killedAfterRedo = 0;

    for (int kill = 0; kill < kills; ++kill) {
        const bool stopAfterRedo = kill % 4 == 3;
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            WriteUntilKilled(folder.path(), stopAfterRedo, report[1]);
        }
        ::close(report[1]);
        if (stopAfterRedo) {
            killedAfterRedo += 1;  // it stops itself
        } else {
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
        std::int32_t seq = 0;
        while (::read(report[0], &seq, sizeof seq) == sizeof seq) {
            returned.insert(seq);
            highestReturned = std::max(highestReturned, seq);
        }
        ::close(report[0]);

        // The next start: its first write (with nothing to add) repairs the file.
        auto settings = Platform::SqliteSettings::Open((folder.path() / "settings.db").string());
        ASSERT_TRUE(settings) << settings.error().Describe();
        EXPECT_GT((*settings)->GetInt("LastEventID", 1), highestReturned)
            << "kill " << kill << ": the counter went back";
        if (!std::filesystem::exists(path)) {
            ASSERT_TRUE(returned.empty()) << "kill " << kill << ": the file is gone";
            continue;
        }
        auto repaired =
            Analytics_File::GenerateBytes({Services::Analytics_Snapshot{}}, true, TargetIn(folder.path(), **settings));
        ASSERT_TRUE(repaired) << "kill " << kill << ": " << repaired.error().Describe();
        auto upload = Services::DecodeUploadFile(*repaired, keys, kTestKey, kTestIv);
        ASSERT_TRUE(upload) << "kill " << kill << ": " << upload.error().Describe();
        std::set<std::int32_t> stored;
        for (const auto& snapshot : upload->snapshots) {
            EXPECT_TRUE(stored.insert(static_cast<std::int32_t>(snapshot.seq)).second)
                << "kill " << kill << ": twice " << snapshot.seq;
        }
        for (std::int32_t expected : returned)
            ASSERT_TRUE(stored.count(expected)) << "kill " << kill << ": lost " << expected;
        // Start afresh now and then, as an accepted upload would, so the file never fills up.
        if (repaired->size() > 100000) {
            std::filesystem::remove(path);
            returned.clear();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "analytics.dat.corrupt"));
    Services::KeysIndices_File::Keys.clear();
    std::cout << kills << " kills, " << killedAfterRedo << " of them between the redo record and the write in place\n";
}

}  // namespace
}  // namespace Orvane::Testing
