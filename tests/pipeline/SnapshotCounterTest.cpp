// The sequence counter's recovery at a process's first write, and its high-water mark file.
#include <gtest/gtest.h>

#include <optional>

#include "FormatTestHelpers.h"
#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/analytics_pipeline/SnapshotCounter.h"
#include "orvane/formats/KeyValueTypes.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/engine/Log.h"
#include "orvane/platform/files/DurableFile.h"
#include "support/DeclaredKey.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using Platform::Value;
using Services::Analytics_File;
using Services::Analytics_Snapshot;
using Services::SnapshotCounter;

// The counter's state lives in the "LastEventID" setting and in two files of one data folder, the
// upload file and the mark. Tests arrange these three first and then create a SnapshotCounter,
// which stands for a newly started process.
class SnapshotCounterTest : public ServicesTest {
protected:
    // The target points at the fixture's own settings and log without owning them, so it must not
    // outlive the test. Each call names the same places, which lets a second counter find what the
    // first one left.
    Analytics_File::Target Target() {
        return Analytics_File::Target{.path = dataFolder.path() / "analytics.dat",
                                      .settings = settings.get(),
                                      .playerId = kFormatPlayerId,
                                      .key = kTestKey,
                                      .iv = kTestIv,
                                      .log = &log()};
    }
    // The counter is never given this path, so the name here must match the one it uses itself.
    // Otherwise saved marks would go unseen and the marks read back would not be the counter's.
    std::filesystem::path MarkPath() const { return dataFolder.path() / "snapshotSequence.dat"; }
    // ASSERT_TRUE returns from this helper only. The test is marked as failed but runs on.
    void SaveMark(const Bytes& bytes) { ASSERT_TRUE(Platform::ReplaceFileDurably(MarkPath(), bytes).ok()); }
    // An upload file whose records carry `first` .. `last`.
    void WriteFile(std::int32_t first, std::int32_t last) {
        auto key = Key(1, Services::KeyValueTypes::Bool, 58, "k1");
        // This replaces the shared key table, and the change outlasts the call.
        Services::KeysIndices_File::Keys = {key};
        Analytics_Snapshot snapshot;
        snapshot.EventID = 58;
        snapshot.KeysValues.Add(key, Value{true});
        // The snapshots carry no numbers of their own; writing numbers them from this setting, so
        // it must be set before GenerateBytes. The call therefore disturbs "LastEventID", and a
        // test that needs another value has to set it afterwards.
        EXPECT_TRUE(settings->SetInt("LastEventID", first).ok());
        // `last` must not be more than one below `first`, or the negative count would turn into a
        // huge size. 1 to 74 gives 74 equal copies.
        std::vector<Analytics_Snapshot> snapshots(static_cast<std::size_t>(last - first + 1), snapshot);
        ASSERT_TRUE(Analytics_File::GenerateBytes(snapshots, true, Target()).ok());
    }
    // The fallback of -1 is not a number any test expects, so an absent setting cannot pass for a
    // recovered one.
    std::int32_t Next() const { return settings->GetInt("LastEventID", -1); }
};

// A mark is 8 bytes: the number and its bitwise complement, both with the lowest byte first. 74 is
// 0x4A, and its complement 0xFFFFFFB5 is stored as b5ffffff. The second number has four different
// bytes, which pins the place of each one.
TEST_F(SnapshotCounterTest, MarkIsTheHighestNumberAndItsComplement) {
    EXPECT_EQ(SnapshotCounter::EncodeMark(74), Hex("4a000000 b5ffffff"));
    EXPECT_EQ(SnapshotCounter::EncodeMark(0x01020304), Hex("04030201 fbfcfdfe"));
    auto decoded = SnapshotCounter::DecodeMark(Hex("4a000000 b5ffffff"));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, 74);
}

// Each source alone can hold the highest number; the largest wins.
struct RecoveryCase {
    const char* name;
    std::optional<std::int32_t> setting;   // "LastEventID": the next number; absent when emptied
    std::optional<std::int32_t> mark;      // the highest number handed out, per the mark file
    std::optional<std::int32_t> fileLast;  // the upload file holds 1 .. fileLast
    // The setting already is the next number, while the mark and the file give the last one used,
    // so one is added to those two. Setting 40 with mark 75 gives max(40, 76) = 76, and setting 90
    // with mark 75 and file 74 stays at 90. With no source at all, counting starts at 1.
    std::int32_t next;
};

class SnapshotCounterRecoveryTest : public SnapshotCounterTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(SnapshotCounterRecoveryTest, NextNumberIsPastEverySource) {
    const RecoveryCase& c = GetParam();
    // The file is written first because WriteFile changes "LastEventID"; deleting the setting
    // afterwards leaves just what the case asks for.
    if (c.fileLast) WriteFile(1, *c.fileLast);
    if (c.mark) SaveMark(SnapshotCounter::EncodeMark(*c.mark));
    EXPECT_TRUE(settings->DeleteKey("LastEventID").ok());
    if (c.setting) {
        EXPECT_TRUE(settings->SetInt("LastEventID", *c.setting).ok());
    }

    SnapshotCounter counter;
    EXPECT_TRUE(counter.RecoverOnce(Target()).ok());
    EXPECT_EQ(Next(), c.next);
    // Only the first write of a process recovers: later settings changes are the counter's own.
    EXPECT_TRUE(settings->SetInt("LastEventID", c.next + 5).ok());
    EXPECT_TRUE(counter.RecoverOnce(Target()).ok());
    EXPECT_EQ(Next(), c.next + 5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotCounterRecoveryTest,
    ::testing::Values(RecoveryCase{"FreshInstallStartsAtOne", std::nullopt, std::nullopt, std::nullopt, 1},
                      RecoveryCase{"SettingAlone", 12, std::nullopt, std::nullopt, 12},
                      RecoveryCase{"EmptiedSettingsAfterAnAcceptedFile", std::nullopt, 31, std::nullopt, 32},
                      RecoveryCase{"EmptiedSettingsWithAFileWaiting", std::nullopt, 20, 26, 27},
                      RecoveryCase{"SetBackBelowTheFile", 40, std::nullopt, 74, 75},
                      RecoveryCase{"SetBackBelowTheMark", 40, 75, std::nullopt, 76},
                      RecoveryCase{"SettingAboveTheOthers", 90, 75, 74, 90}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged mark counts as missing, is logged once, and never lowers the counter.
struct DamagedMarkCase {
    const char* name;
    Bytes bytes;
};

class SnapshotCounterDamagedMarkTest : public SnapshotCounterTest,
                                       public ::testing::WithParamInterface<DamagedMarkCase> {};

// The setting of 9 is the only usable source, so the next number must stay 9 and the highest one
// handed out is 8, which is what the new mark holds.
TEST_P(SnapshotCounterDamagedMarkTest, IsTreatedAsMissing) {
    SaveMark(GetParam().bytes);
    EXPECT_TRUE(settings->SetInt("LastEventID", 9).ok());
    SnapshotCounter counter;
    EXPECT_TRUE(counter.RecoverOnce(Target()).ok());
    EXPECT_EQ(Next(), 9);
    std::size_t lines = 0;
    for (const auto& entry : log().Entries()) lines += entry.message.find("Sequence mark ignored") != std::string::npos;
    EXPECT_EQ(lines, 1u);

    // The next accepted upload replaces it with a sound mark.
    ASSERT_TRUE(counter.KeepHighWaterMark(Target()).ok());
    auto saved = Platform::ReadWholeFile(MarkPath());
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(*saved, SnapshotCounter::EncodeMark(8));
}

// Believing the bytes would show up in the next number: ff000000 is 255 and would give 256, and
// the sound mark for 74 inside the overlong file would give 75. For 255 the second half would have
// to be 00ffffff.
INSTANTIATE_TEST_SUITE_P(Cases, SnapshotCounterDamagedMarkTest,
                         ::testing::Values(DamagedMarkCase{"Empty", {}}, DamagedMarkCase{"Torn", Hex("ff000000 00ff")},
                                           DamagedMarkCase{"CheckFails", Hex("ff000000 ffffffff")},
                                           DamagedMarkCase{"TooLong", Hex("4a000000 b5ffffff 00")}),
                         [](const auto& info) { return std::string(info.param.name); });

// Recovery sees 90 as the next number, so 89 is the highest one handed out. Setting the value back
// to 41 must not turn the mark into 40, nor may it stay at the 75 saved at the start.
TEST_F(SnapshotCounterTest, MarkNeverGoesDown) {
    SaveMark(SnapshotCounter::EncodeMark(75));
    EXPECT_TRUE(settings->SetInt("LastEventID", 90).ok());
    SnapshotCounter counter;
    EXPECT_TRUE(counter.RecoverOnce(Target()).ok());
    EXPECT_TRUE(settings->SetInt("LastEventID", 41).ok());  // set back within the process
    ASSERT_TRUE(counter.KeepHighWaterMark(Target()).ok());
    auto saved = Platform::ReadWholeFile(MarkPath());
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(*saved, SnapshotCounter::EncodeMark(89));

    SnapshotCounter nextProcess;
    EXPECT_TRUE(settings->SetInt("LastEventID", 41).ok());
    // No RecoverOnce comes before this call, so KeepHighWaterMark has to take the earlier mark
    // into account by itself. Using the setting alone would write 40 over 89.
    ASSERT_TRUE(nextProcess.KeepHighWaterMark(Target()).ok());
    saved = Platform::ReadWholeFile(MarkPath());
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(*saved, SnapshotCounter::EncodeMark(89));
    // The call also repaired the setting: 41 became 90, one past the mark.
    EXPECT_EQ(Next(), 90);
}

}  // namespace
}  // namespace Orvane::Testing
