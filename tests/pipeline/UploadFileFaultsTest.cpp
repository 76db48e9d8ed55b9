// The upload file's writes failing at an exact system call (through the file-system seam): a
// write that fails says so and leaves a file the next write can go on from, and no snapshot
// whose write returned is lost.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "UploadFileFixture.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/files/DurableFile.h"
#include "support/FaultyFileSystem.h"

namespace Orvane::Testing {
namespace {

using Formats::Analytics_Snapshot;
using Formats::KeyInfoPtr;
using Services::Analytics_File;

const KeyInfoPtr kFlag = kFileFlag;
const KeyInfoPtr kText = kFileText;

Analytics_Snapshot Snapshot(int i) {
    Analytics_Snapshot snapshot;
    snapshot.EventID = 58;
    snapshot.KeysValues.Add(kFlag, Platform::Value{i % 2 == 0});
    snapshot.KeysValues.Add(kText, Platform::Value{std::string(static_cast<std::size_t>(5 + i % 40), 'k')});
    return snapshot;
}

// The calls a clean run of `work` makes through a counting file system.
template <typename Work>
std::vector<std::string> CallsOf(Work&& work) {
    FaultyFileSystem counting;
    work(counting);
    return counting.calls;
}

TEST(DurableFileFaultsTest, AReplacementFailingAtAnyCallLeavesTheOldFileOrTheNewOneAndSaysWhich) {
    TempFolder folder;
    const auto path = folder.path() / "file.dat";
    const Bytes oldBytes(300, 0x11);
    const Bytes newBytes(500, 0x22);
    const auto calls = CallsOf([&](FaultyFileSystem& fs) {
        ASSERT_TRUE(Platform::ReplaceFileDurably(path, oldBytes).ok());
        ASSERT_TRUE(Platform::ReplaceFileDurably(path, newBytes, fs).ok());
    });
    // Create, write, flush, close, rename, then the folder opened, flushed and closed.
    ASSERT_EQ(calls, (std::vector<std::string>{"Open", "Write", "Sync", "Close", "Rename", "Open", "Sync", "Close"}));
    for (std::size_t at = 1; at <= calls.size(); ++at) {
        SCOPED_TRACE("fault at call " + std::to_string(at) + " (" + calls[at - 1] + ")");
        ASSERT_TRUE(Platform::ReplaceFileDurably(path, oldBytes).ok());
        FaultyFileSystem fs;
        fs.faultAt = static_cast<int>(at);
        const auto status = Platform::ReplaceFileDurably(path, newBytes, fs);
        const bool renamed = at > 5;
        // Once the new file is in place the replacement has happened, whatever the folder's flush says.
        EXPECT_EQ(status.ok(), renamed) << (status ? "" : status.error().Describe());
        EXPECT_EQ(ReadBytes(path), renamed ? newBytes : oldBytes);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "file.dat.tmp"));
    }
}

TEST(DurableFileFaultsTest, EachFailureNamesTheCallAndTheSystemsReason) {
    TempFolder folder;
    const auto path = folder.path() / "file.dat";
    ASSERT_TRUE(Platform::ReplaceFileDurably(path, Bytes(64, 1)).ok());
    struct Case {
        const char* name;
        const char* kind;
        int error;
        std::function<Platform::Status(FaultyFileSystem&)> run;
        const char* reason;
    };
    const Case cases[] = {
        {"sync of a write in place", "SyncData", EIO,
         [&](FaultyFileSystem& fs) { return Platform::WriteInPlace(path, 8, Bytes(16, 2), true, fs); }, "cannot flush"},
        {"write in place on a full disk", "WriteAt", ENOSPC,
         [&](FaultyFileSystem& fs) { return Platform::WriteInPlace(path, 8, Bytes(16, 2), false, fs); },
         "cannot write"},
        {"sync of a whole file", "SyncData", EIO, [&](FaultyFileSystem& fs) { return Platform::SyncFile(path, fs); },
         "cannot flush"},
        {"read", "Read", EIO,
         [&](FaultyFileSystem& fs) {
             auto read = Platform::ReadWholeFile(path, fs);
             return read ? Platform::Ok() : Platform::Status(read.error());
         },
         "cannot read"},
        {"removal", "Unlink", EACCES, [&](FaultyFileSystem& fs) { return Platform::RemoveFileDurably(path, fs); },
         "cannot remove"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFileSystem fs;
        fs.onlyKind = c.kind;
        fs.faultAt = 1;
        fs.faultErrno = c.error;
        const auto status = c.run(fs);
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.error().message.find(c.reason), std::string::npos) << status.error().message;
        EXPECT_NE(status.error().message.find(std::strerror(c.error)), std::string::npos) << status.error().message;
        EXPECT_TRUE(std::filesystem::exists(path));
    }
}

// A file with records, written through a file system that fails one call of one write; the
// next write (with nothing to add, as at a new start) mends what the failure left.
class UploadFileFaultsTest : public UploadFileFixture {
protected:
    // Writes the snapshot; its number is kept when the write returned success.
    bool Write(int i, Platform::FileSystem* fs) {
        const std::int32_t seq = settings.GetInt("LastEventID", 1);
        const bool written = Analytics_File::GenerateBytes({Snapshot(i)}, true, Target(fs)).ok();
        if (written) returned.insert(seq);
        return written;
    }
    std::set<std::int64_t> Stored() {
        auto mended = Analytics_File::GenerateBytes({Analytics_Snapshot{}}, true, Target(nullptr));
        EXPECT_TRUE(mended) << mended.error().Describe();
        std::set<std::int64_t> seqs;
        if (!mended) return seqs;
        auto decoded =
            Formats::DecodeUploadFile(*mended, Formats::KeysIndices_File(0, {kFlag, kText}), kTestKey, kTestIv);
        EXPECT_TRUE(decoded) << decoded.error().Describe();
        if (!decoded) return seqs;
        for (const auto& snapshot : decoded->snapshots) EXPECT_TRUE(seqs.insert(snapshot.seq).second) << snapshot.seq;
        return seqs;
    }

    std::set<std::int64_t> returned;
};

TEST_F(UploadFileFaultsTest, AnAppendFailingAtAnyCallLosesNoSnapshotWhoseWriteReturned) {
    // Enough records that some appends flush the file before starting a new redo record.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Write(i, nullptr));
    std::set<std::string> kindsFailed;
    for (int round = 0; round < 30; ++round) {
        FaultyFileSystem counting;
        ASSERT_TRUE(Write(100 + round, &counting));
        for (std::size_t at = 1; at <= counting.calls.size(); ++at) {
            SCOPED_TRACE("round " + std::to_string(round) + ", fault at " + counting.calls[at - 1]);
            FaultyFileSystem fs;
            fs.faultAt = static_cast<int>(at);
            Write(round * 100 + static_cast<int>(at), &fs);
            kindsFailed.insert(counting.calls[at - 1]);
            const auto stored = Stored();
            for (std::int64_t seq : returned) ASSERT_TRUE(stored.count(seq)) << "lost " << seq;
        }
    }
    EXPECT_TRUE(kindsFailed.count("SyncData")) << "no append flushed the file";
    EXPECT_TRUE(kindsFailed.count("WriteAt"));
}

}  // namespace
}  // namespace Orvane::Testing
