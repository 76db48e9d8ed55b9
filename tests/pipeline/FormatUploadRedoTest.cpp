/*
 * Checks how an upload file that lost its end is repaired by the next write, either finished from
 * a redo record kept in the settings or rolled back to its earlier content. The first test pins
 * the record's text form without touching a file. The others share a fixture that writes six
 * snapshots and keeps the file as it was before and after the sixth. Where a test cuts the file or
 * swaps the record, it then writes an empty snapshot and compares the bytes with a kept copy.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "UploadFileFixture.h"
#include "orvane/analytics_pipeline/UploadFileRedo.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "support/FileBytes.h"

namespace Orvane::Testing {
namespace {

using Formats::Analytics_Snapshot;
using Formats::KeyInfoPtr;
using Services::Analytics_File;
using Services::UploadFileRedo;

const KeyInfoPtr kFlag = kFileFlag;
const KeyInfoPtr kText = kFileText;

// Flag and text both depend on i, so neighbouring snapshots differ in content and length: i = 5
// gives false and eight letters f, i = 6 gives true and nine letters g.
Analytics_Snapshot Snapshot(int i) {
    Analytics_Snapshot snapshot;
    snapshot.EventID = 58;
    snapshot.KeysValues.Add(kFlag, Platform::Value{i % 2 == 0});
    snapshot.KeysValues.Add(kText, Platform::Value{std::string(static_cast<std::size_t>(3 + i % 11), 'a' + i % 26)});
    return snapshot;
}

// An entry counts once however often the text occurs in it, so a caller can demand exactly one
// line per repair.
int LinesContaining(const Platform::Log& log, const std::string& text) {
    int count = 0;
    for (const auto& entry : log.Entries()) count += entry.message.find(text) != std::string::npos;
    return count;
}

TEST(UploadFileRedoTest, RecordBytesAreVersionOffsetBlockTailAndChecksumAsHex) {
    UploadFileRedo redo;
    redo.offset = 72;
    redo.before = {1, 2, 3, 4, 5, 6, 7, 8};
    redo.identity = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
    redo.tail = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    // Bytes 01 | 48000000 | 0102030405060708 | 1112131415161718 | 08000000 | a0..a7 | 3cc12683,
    // the FNV-1a 32 of the bytes before it, little-endian; in base64.
    const std::string golden = "AUgAAAABAgMEBQYHCBESExQVFhcYCAAAAKChoqOkpaanPMEmgw==";
    EXPECT_EQ(redo.Encode(), golden);
    auto decoded = UploadFileRedo::Decode(golden);
    ASSERT_TRUE(decoded) << decoded.error().Describe();
    EXPECT_EQ(decoded->offset, 72u);
    EXPECT_EQ(decoded->before, redo.before);
    EXPECT_EQ(decoded->identity, redo.identity);
    EXPECT_EQ(decoded->tail, redo.tail);

    struct Damage {
        const char* name;
        std::string text;
    };
    // The first text still decodes to 37 bytes, but tail byte A5 has become A4 and the stored
    // checksum no longer fits. Dropping the last group leaves 36 bytes, and substr(1) leaves 51
    // characters, which is no multiple of four.
    const Damage damages[] = {
        {"one tail byte changed", "AUgAAAABAgMEBQYHCBESExQVFhcYCAAAAKChoqOkpKanPMEmgw=="},
        {"cut short by a group", golden.substr(0, golden.size() - 4)},
        {"not whole groups", golden.substr(1)},
        {"not base64", "!!" + golden.substr(2)},
        {"empty", ""},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        EXPECT_FALSE(UploadFileRedo::Decode(damage.text));
    }
}

// A file with a few snapshots, the file as it was before its last write, and the redo record
// that write left.
class TornTailTest : public UploadFileFixture {
protected:
    // The order matters: before is read after five writes, the sixth write gives after, and the
    // setting is read last so that redo belongs to that sixth write.
    TornTailTest() {
        for (int i = 0; i < 5; ++i) Write(Snapshot(i));
        before = ReadBytes(path());
        EXPECT_FALSE(before.empty());
        after = Write(Snapshot(5));
        redo = settings.GetString(UploadFileRedo::SETTING_KEY);
    }

    // Returns the bytes of the whole file, old content included, not just the added record. A
    // failed write is reported and gives an empty vector.
    Bytes Write(const Analytics_Snapshot& snapshot) {
        auto bytes = Analytics_File::GenerateBytes({snapshot}, true, Target());
        EXPECT_TRUE(bytes) << bytes.error().Describe();
        return bytes ? *bytes : Bytes{};
    }
    // The next write of a new start: nothing to add, so it only repairs.
    Bytes NextStart() { return Write(Analytics_Snapshot{}); }

    Bytes before;
    Bytes after;
    std::string redo;
};

TEST_F(TornTailTest, TheFileIsTheWholeEncryptionOfItsPlainStream) {
    auto plain = Formats::DecryptUploadFile(after, kTestKey, kTestIv);
    ASSERT_TRUE(plain);
    // In CBC each cipher block depends on the plain blocks before it, so an append is right only
    // if it gives the same bytes as encrypting the whole stream at once.
    EXPECT_EQ(Platform::DesCbc::Encrypt(*plain, kTestKey, kTestIv).value(), after);
    EXPECT_EQ(ReadBytes(path()), after);
    ASSERT_FALSE(redo.empty());
    EXPECT_EQ(UploadFileRedo::Decode(redo)->End(), after.size());
}

TEST_F(TornTailTest, ACutWithItsRedoRecordIsFinished) {
    // Sixteen lengths span the last two 8-byte cipher blocks: size - 16 and size - 8 leave whole
    // blocks, the other cuts leave a broken one.
    for (std::size_t cut = after.size() - 16; cut < after.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteBytes(path(), std::span(after).first(cut));
        // Record and log are renewed on each pass, because the previous repair added its own line
        // and may have changed the setting.
        EXPECT_TRUE(settings.SetString(UploadFileRedo::SETTING_KEY, redo).ok());
        log.Clear();
        EXPECT_EQ(NextStart(), after);
        EXPECT_EQ(ReadBytes(path()), after);
        EXPECT_EQ(LinesContaining(log, "interrupted write was finished"), 1);
    }
}

TEST_F(TornTailTest, ACutWithoutARedoRecordRollsBackToTheFileBeforeThatWrite) {
    for (std::size_t cut = after.size() - 16; cut < after.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteBytes(path(), std::span(after).first(cut));
        // With no record the lost bytes cannot be rebuilt, so the sixth snapshot is given up and
        // the five before it are kept.
        EXPECT_TRUE(settings.DeleteKey(UploadFileRedo::SETTING_KEY).ok());
        log.Clear();
        EXPECT_EQ(NextStart(), before);
        EXPECT_EQ(ReadBytes(path()), before);
        EXPECT_EQ(LinesContaining(log, "rolled back"), 1);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "analytics.dat.corrupt"));
    }
}

TEST_F(TornTailTest, ADamagedRedoRecordIsIgnoredWithOneLineAndNeverApplied) {
    std::string damaged = redo;
    // Both '0' and '1' are base64 characters and the choice always differs from the old one, so
    // the text keeps its length and alphabet while its content is wrong.
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == '0' ? '1' : '0';
    WriteBytes(path(), std::span(after).first(after.size() - 5));
    EXPECT_TRUE(settings.SetString(UploadFileRedo::SETTING_KEY, damaged).ok());
    EXPECT_EQ(NextStart(), before);
    EXPECT_EQ(LinesContaining(log, "redo record ignored"), 1);
    // The bad record must be gone, or the next write would report it again. The log is not
    // cleared, so the count below stays at one.
    EXPECT_FALSE(settings.HasKey(UploadFileRedo::SETTING_KEY));
    Write(Snapshot(6));
    EXPECT_EQ(LinesContaining(log, "redo record ignored"), 1);
}

// The record of an older file (the settings came back from a copy, or the file was sent and a
// new one begun) names bytes this file does not hold: it is left alone.
TEST_F(TornTailTest, ARedoRecordOfAnotherFileOrAnEarlierWriteIsNotApplied) {
    const std::string early = settings.GetString(UploadFileRedo::SETTING_KEY);
    const Bytes grown = Write(Snapshot(6));
    EXPECT_TRUE(settings.SetString(UploadFileRedo::SETTING_KEY, early).ok());
    EXPECT_EQ(NextStart(), grown);

    // Deleted as after an accepted upload, its redo record with it.
    std::filesystem::remove(path());
    EXPECT_TRUE(settings.DeleteKey(UploadFileRedo::SETTING_KEY).ok());
    Write(Snapshot(7));
    const Bytes fresh = Write(Snapshot(8));
    EXPECT_TRUE(settings.SetString(UploadFileRedo::SETTING_KEY, early).ok());
    EXPECT_EQ(NextStart(), fresh);
    // The log is never cleared in this test, so the zero covers the grown file as well as the new
    // one.
    EXPECT_EQ(LinesContaining(log, "interrupted write"), 0);
    auto decoded = Formats::DecodeUploadFile(fresh, Formats::KeysIndices_File(0, {kFlag, kText}), kTestKey, kTestIv);
    ASSERT_TRUE(decoded) << decoded.error().Describe();
    EXPECT_EQ(decoded->snapshots.size(), 2u);
}

}  // namespace
}  // namespace Orvane::Testing
