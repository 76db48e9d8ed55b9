#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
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

Services::Analytics_Snapshot TextSnapshot(const std::string& text) {
    Services::Analytics_Snapshot made;
    made.EventID = 58;
    made.KeysValues.Add(kFlag, Platform::Value{true});
    made.KeysValues.Add(kText, Platform::Value{text});
    return made;
}

// The texts of the snapshots in an encrypted upload file, in file order.
std::vector<std::string> TextsIn(const std::vector<std::uint8_t>& encrypted) {
    auto decoded =
        Services::DecodeUploadFile(encrypted, Services::KeysIndices_File(0, {kFlag, kText}), kTestKey, kTestIv);
    EXPECT_TRUE(decoded) << decoded.error().Describe();
    std::vector<std::string> texts;
    if (decoded)
        for (const auto& written : decoded->snapshots) texts.push_back(std::get<std::string>(written.keys.at(1).value));
    return texts;
}

// The system calls `work` makes on the upload file's target in `folder`, counted in a clean run.
std::vector<std::string> CallsOf(const std::filesystem::path& folder,
                                 const std::function<void(Analytics_File::Target&)>& work) {
    auto settings = Platform::SqliteSettings::Open((folder / "settings.db").string());
    EXPECT_TRUE(settings) << settings.error().Describe();
    if (!settings) return {};
    FaultyFileSystem counting;
    Analytics_File::Target target = TargetIn(folder, **settings);
    target.files = &counting;
    work(target);
    return counting.calls;
}

// Runs `work` inside a frame in a child process that is killed at its `at`-th system call.
void RunKilledAtCall(std::size_t at, const std::filesystem::path& folder,
                     const std::function<void(Analytics_File::Target&)>& work) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto settings = Platform::SqliteSettings::Open((folder / "settings.db").string());
        if (!settings) _exit(2);
        FaultyFileSystem files;
        files.faultAt = static_cast<int>(at);
        files.crash = [] { ::kill(::getpid(), SIGKILL); };
        Analytics_File::Target target = TargetIn(folder, **settings);
        target.files = &files;
        (*settings)->BeginFrame();
        work(target);
        _exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);
}

// The making of a new file killed at each of its system calls, once its number and redo record
// are committed: the next write makes the file again from the record, so the snapshot is never
// lost (before its commit, its number was not taken).
TEST(FormatUploadCrashTest, AKillAtAnyCallOfMakingANewFileLosesNoSnapshotWhoseNumberWasTaken) {
    Services::KeysIndices_File::Keys = {kFlag, kText};
    auto makeFirst = [](Analytics_File::Target& target) {
        (void)Analytics_File::GenerateBytes({TextSnapshot("first")}, true, target);
    };
    std::vector<std::string> calls;
    {
        TempFolder folder;
        calls = CallsOf(folder.path(), makeFirst);
    }
    ASSERT_GE(calls.size(), 5u);
    for (std::size_t at = 1; at <= calls.size(); ++at) {
        SCOPED_TRACE("killed at call " + std::to_string(at) + " (" + calls[at - 1] + ")");
        TempFolder folder;
        RunKilledAtCall(at, folder.path(), makeFirst);

        auto settings = Platform::SqliteSettings::Open((folder.path() / "settings.db").string());
        ASSERT_TRUE(settings) << settings.error().Describe();
        const bool numberTaken = (*settings)->GetInt("LastEventID", 1) > 1;
        auto next = Analytics_File::GenerateBytes({TextSnapshot("next")}, true, TargetIn(folder.path(), **settings));
        ASSERT_TRUE(next) << next.error().Describe();
        const std::vector<std::string> expected =
            numberTaken ? std::vector<std::string>{"first", "next"} : std::vector<std::string>{"next"};
        EXPECT_EQ(TextsIn(*next), expected);
    }
    Services::KeysIndices_File::Keys.clear();
}

// The snapshots that waited for the push player id moved into the upload file, killed at each
// system call of the move: the next try finishes it, and each of them is there once.
TEST(FormatUploadCrashTest, AKillAtAnyCallOfMovingTheWaitingSnapshotsLosesNoneAndRepeatsNone) {
    Services::KeysIndices_File::Keys = {kFlag, kText};
    // Three snapshots waiting, in a folder of their own.
    auto prepare = [](const std::filesystem::path& folder) {
        auto settings = Platform::SqliteSettings::Open((folder / "settings.db").string());
        ASSERT_TRUE(settings) << settings.error().Describe();
        const auto awaiting = Analytics_File::AwaitingTarget(TargetIn(folder, **settings));
        for (const char* text : {"w0", "w1", "w2"})
            ASSERT_TRUE(Analytics_File::GenerateBytes({TextSnapshot(text)}, true, awaiting));
    };
    auto move = [](Analytics_File::Target& upload) { (void)Analytics_File::AdoptAwaiting(upload); };
    std::vector<std::string> calls;
    {
        TempFolder folder;
        prepare(folder.path());
        calls = CallsOf(folder.path(), move);
    }
    ASSERT_GE(calls.size(), 8u);
    for (std::size_t at = 1; at <= calls.size(); ++at) {
        SCOPED_TRACE("killed at call " + std::to_string(at) + " (" + calls[at - 1] + ")");
        TempFolder folder;
        prepare(folder.path());
        RunKilledAtCall(at, folder.path(), move);

        auto settings = Platform::SqliteSettings::Open((folder.path() / "settings.db").string());
        ASSERT_TRUE(settings) << settings.error().Describe();
        const auto upload = TargetIn(folder.path(), **settings);
        ASSERT_TRUE(Analytics_File::AdoptAwaiting(upload).ok());
        auto next = Analytics_File::GenerateBytes({TextSnapshot("next")}, true, upload);
        ASSERT_TRUE(next) << next.error().Describe();
        EXPECT_EQ(TextsIn(*next), (std::vector<std::string>{"w0", "w1", "w2", "next"}));
        EXPECT_FALSE(std::filesystem::exists(Analytics_File::AwaitingTarget(upload).path));
    }
    Services::KeysIndices_File::Keys.clear();
}

}  // namespace
}  // namespace Orvane::Testing
