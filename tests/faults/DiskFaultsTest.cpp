// The device's disk failing under the pipeline: bytes of the upload file damaged where the
// device's own checks cannot see it, the file cut short between two writes, and the whole data
// folder gone for a while. Whatever the damage, the snapshots written afterwards still reach the
// server, and none written before the fault is dropped while its bytes are intact.
#include <filesystem>

#include "faults/SessionFaultsFixture.h"
#include "orvane/analytics_pipeline/UploadFileRedo.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Testing {
namespace {

using DiskFaultsTest = SessionFaultsFixture;

void FlipByte(const std::filesystem::path& path, std::size_t offset) {
    auto bytes = ReadBytes(path);
    ASSERT_GT(bytes.size(), offset);
    bytes[offset] ^= 0x5A;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::int64_t> StoredSeqs(const nlohmann::json& stored) {
    std::set<std::int64_t> seqs;
    if (stored.is_object())
        for (const auto& s : stored["snapshots"]) seqs.insert(s["seq"].get<std::int64_t>());
    return seqs;
}

// A byte of the file's middle damaged on disk: the tail still decrypts, so the device goes on
// appending, but the server refuses the file as malformed, every time it is sent again.
TEST_F(DiskFaultsTest, UploadFileDamagedInTheMiddleDoesNotBlockLaterSnapshots) {
    auto host = Host(BusyScenario(40, 800), server.BaseUrl());
    ASSERT_TRUE(host);
    const auto file = deviceFolder.path() / "analytics.dat";
    auto bigEnough = [&] {
        std::error_code ec;
        return std::filesystem::exists(file, ec) && std::filesystem::file_size(file, ec) >= 160;
    };
    ASSERT_TRUE(host->RunUntil(bigEnough, 600)) << "the upload file never grew";
    // Past the 73-byte header and clear of the last two blocks, which the device reads back.
    FlipByte(file, 84);
    // Without its redo record the device cannot mend the damage.
    EXPECT_TRUE(Services::Context().settings->DeleteKey(Services::UploadFileRedo::SETTING_KEY).ok());
    const std::int64_t lastBeforeDamage = Services::Context().settings->GetInt("LastEventID") - 1;

    const int acceptedBefore = host->Http().Tally().postsOk;
    ASSERT_TRUE(host->RunUntil([&] { return host->Http().Tally().postsOk >= acceptedBefore + 2; }, 1500))
        << "no upload was accepted after the damage: " << host->Http().Tally().posts - acceptedBefore
        << " uploads tried";

    const auto stored = StoredSeqs(Get("/api/snapshots?player=" + Services::DataManager::OneSignalPlayerId()));
    EXPECT_TRUE(!stored.empty() && *stored.rbegin() > lastBeforeDamage)
        << "no snapshot written after the damage was stored";
    EXPECT_TRUE(std::filesystem::exists(deviceFolder.path() / "analytics.dat.refused")) << "the refused file is kept";
}

// The file cut short between two starts (a lost tail of the last write): the next write sets
// the unreadable file aside and starts a new one whose sequence numbers go on from the old ones,
// so the server cannot mistake them for snapshots it already holds.
// A file cut short in its last blocks (a crash while it grew) is finished from its redo record:
// every snapshot in it stays; a file with nothing left goes aside and numbering goes on.
TEST_F(DiskFaultsTest, UploadFileCutShortIsFinishedOrGoesAsideAndNumbersGoOn) {
    auto host = Host(BusyScenario(40, 100000), server.BaseUrl());
    ASSERT_TRUE(host);
    const auto file = deviceFolder.path() / "analytics.dat";
    auto bigEnough = [&] {
        std::error_code ec;
        return std::filesystem::exists(file, ec) && std::filesystem::file_size(file, ec) >= 160;
    };
    ASSERT_TRUE(host->RunUntil(bigEnough, 600));
    auto nextSnapshotWritten = [&] {
        const std::int64_t lastBefore = Services::Context().settings->GetInt("LastEventID") - 1;
        return host->RunUntil([&] { return Services::Context().settings->GetInt("LastEventID") - 1 > lastBefore; },
                              300);
    };
    for (const std::size_t cut : {1, 8}) {
        SCOPED_TRACE("cut " + std::to_string(cut) + " bytes");
        const auto before = PendingSeqs();
        std::filesystem::resize_file(file, std::filesystem::file_size(file) - cut);
        ASSERT_TRUE(nextSnapshotWritten());
        const auto pending = PendingSeqs();
        ASSERT_GT(pending.size(), before.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), pending.begin())) << "a snapshot of the cut file was lost";
    }

    const std::int64_t lastBefore = Services::Context().settings->GetInt("LastEventID") - 1;
    std::filesystem::resize_file(file, 0);
    ASSERT_TRUE(nextSnapshotWritten());
    const auto pending = PendingSeqs();
    ASSERT_FALSE(pending.empty()) << "the next snapshot went into a readable file";
    EXPECT_GT(pending.front(), lastBefore);
    std::size_t aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(deviceFolder.path()))
        aside += entry.path().filename().string().starts_with("analytics.dat.corrupt");
    EXPECT_EQ(aside, 1u) << "the unreadable file is kept aside";
}

// The data folder unavailable for a while (storage unmounted): snapshots of that time cannot be
// written, but the ones already in the file survive and go out with the later ones.
TEST_F(DiskFaultsTest, DataFolderGoneForAWhileKeepsTheFileWrittenBefore) {
    auto host = Host(BusyScenario(40, 100000), server.BaseUrl());
    ASSERT_TRUE(host);
    const auto file = deviceFolder.path() / "analytics.dat";
    ASSERT_TRUE(host->RunUntil([&] { return PendingSeqs().size() >= 3; }, 600));
    const auto before = PendingSeqs();

    const auto away = deviceFolder.path().string() + ".away";
    std::filesystem::rename(deviceFolder.path(), away);
    std::ofstream(deviceFolder.path()) << "not a folder";
    const std::int64_t lastBefore = Services::Context().settings->GetInt("LastEventID") - 1;
    host->RunUntil([&] { return Services::Context().settings->GetInt("LastEventID") - 1 >= lastBefore + 2; }, 300);
    std::filesystem::remove(deviceFolder.path());
    std::filesystem::rename(away, deviceFolder.path());

    const std::int64_t lastDuring = Services::Context().settings->GetInt("LastEventID") - 1;
    ASSERT_TRUE(
        host->RunUntil([&] { return Services::Context().settings->GetInt("LastEventID") - 1 > lastDuring; }, 300));
    const auto after = PendingSeqs();
    ASSERT_GE(after.size(), before.size() + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "snapshots written before were lost";
    EXPECT_GT(after.back(), lastDuring);
}

}  // namespace
}  // namespace Orvane::Testing
