#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "FormatTestHelpers.h"
#include "analytics_pipeline/Analytics_File.h"
#include "analytics_pipeline/DurableFile.h"
#include "analytics_pipeline/UploadFileDecoder.h"
#include "platform/settings/MemorySettings.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using Services::Analytics_File;
using Services::KeyInfo;
using Services::KeyInfoPtr;
using T = Services::KeyValueTypes;

const KeyInfoPtr kFlag = std::make_shared<const KeyInfo>(KeyInfo{.ID = 1, .EventID = 58, .ValueTypeID = 1});
const KeyInfoPtr kText = std::make_shared<const KeyInfo>(KeyInfo{.ID = 2, .EventID = 58, .ValueTypeID = 9});

// The child: appends snapshots for ever and reports each sequence number once its write returned.
[[noreturn]] void WriteUntilKilled(const std::filesystem::path& path, std::int32_t firstSeq, int reportFd) {
    Platform::MemorySettings settings;
    settings.SetInt("LastEventID", firstSeq);
    const Analytics_File::Target target{
        .path = path, .settings = &settings, .playerId = kFormatPlayerId, .key = kTestKey, .iv = kTestIv};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
        Services::Analytics_Snapshot snapshot;
        snapshot.EventID = 58;
        snapshot.KeysValues.Add(kFlag, Platform::Value{i % 2 == 0});
        snapshot.KeysValues.Add(kText, Platform::Value{std::string(static_cast<std::size_t>(i % 23), 'x')});
        const std::int32_t seq = settings.GetInt("LastEventID");
        if (!Analytics_File::GenerateBytes({snapshot}, true, target)) _exit(3);
        if (::write(reportFd, &seq, sizeof seq) != sizeof seq) _exit(4);
    }
    _exit(0);
}

TEST(FormatUploadCrashTest, KilledWritesLeaveAWholeFileWithEveryReturnedRecord) {
    TempFolder folder;
    const auto path = folder.path() / "analytics.dat";
    const Services::KeysIndices_File keys(0, {kFlag, kText});
    std::mt19937 random(20261223);
    std::set<std::int32_t> returned;
    std::int32_t nextSeq = 1;
    int killedMidWrite = 0;

    for (int kill = 0; kill < 120; ++kill) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            WriteUntilKilled(path, nextSeq, report[1]);
        }
        ::close(report[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
        std::int32_t seq = 0;
        while (::read(report[0], &seq, sizeof seq) == sizeof seq) returned.insert(seq);
        ::close(report[0]);

        std::filesystem::path temporary = path;
        temporary += ".tmp";
        if (std::filesystem::exists(temporary)) ++killedMidWrite;
        if (!std::filesystem::exists(path)) {
            ASSERT_TRUE(returned.empty()) << "kill " << kill << ": the file is gone";
            continue;
        }
        auto bytes = Services::ReadWholeFile(path);
        ASSERT_TRUE(bytes);
        auto upload = Services::DecodeUploadFile(*bytes, keys, kTestKey, kTestIv);
        ASSERT_TRUE(upload) << "kill " << kill << ": " << upload.error().Describe();
        std::set<std::int32_t> stored;
        for (const auto& snapshot : upload->snapshots) stored.insert(static_cast<std::int32_t>(snapshot.seq));
        for (std::int32_t expected : returned) ASSERT_TRUE(stored.count(expected)) << "kill " << kill << ": lost " << expected;
        if (!stored.empty()) nextSeq = *stored.rbegin() + 1;
        // Start afresh now and then, as an accepted upload would, so the file never fills up.
        if (bytes->size() > 100000) {
            std::filesystem::remove(path);
            returned.clear();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "analytics.dat.corrupt"));
    std::cout << "120 kills, " << killedMidWrite << " of them during a write (temporary file left)\n";
}

}  // namespace
}  // namespace Orvane::Testing
