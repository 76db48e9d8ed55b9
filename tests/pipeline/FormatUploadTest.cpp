/*
 * Pins the analytics upload file byte for byte, from the record of one snapshot up to the
 * encrypted file on disk. Record tests call SnapshotRecord directly and compare hex, while file
 * tests go through GenerateBytes in a temporary folder, decrypt the result and compare it with a
 * header followed by the expected records. Record numbers come from the LastEventID setting, which
 * lives as long as the fixture, so successive writes in one test go on counting. The last test
 * passes no target and so uses the data folder and the configured cipher.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FormatTestHelpers.h"
#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/core/DataManager.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "orvane/platform/engine/Log.h"
#include "orvane/platform/settings/MemorySettings.h"
#include "support/DeclaredKey.h"
#include "support/FileBytes.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using Platform::Value;
using Services::Analytics_File;
using Services::Analytics_Snapshot;
using Services::DateTime;
using Services::KeyInfoPtr;
using T = Services::KeyValueTypes;

DateTime AfterBase(std::int64_t milliseconds) {
    return Analytics_File::BASE_DATE_TIME().AddTicks(milliseconds * DateTime::TicksPerMillisecond);
}

// The order of the values matters to the tests below, since the first key is packed into the bit
// stream and the later ones follow as whole bytes.
Analytics_Snapshot Snapshot(std::int32_t eventId, std::int64_t milliseconds,
                            std::initializer_list<std::pair<KeyInfoPtr, Value>> values) {
    Analytics_Snapshot snapshot;
    snapshot.EventID = eventId;
    snapshot.Snapshot_Time = AfterBase(milliseconds);
    for (const auto& [key, value] : values) snapshot.KeysValues.Add(key, value);
    return snapshot;
}

Bytes Decrypt(const Bytes& encrypted) {
    auto plain = Platform::DesCbc::Decrypt(encrypted, kTestKey, kTestIv);
    EXPECT_TRUE(plain) << plain.error().Describe();
    return plain ? *plain : Bytes{};
}

// A plain header: version 2 and the 36 code units of kFormatPlayerId.
Bytes PlainHeader() {
    // The header is 1 + 36 * 2 = 73 bytes. Each unit is written low byte first with a zero high
    // byte, which is right for ASCII characters only.
    Bytes header{0x02};
    for (char c : kFormatPlayerId) {
        header.push_back(static_cast<std::uint8_t>(c));
        header.push_back(0);
    }
    return header;
}

class FormatUploadTest : public ::testing::Test {
protected:
    // Every call points at the same settings and log, so a test can change one field of its copy
    // and still share the counter with its other writes.
    Analytics_File::Target target() {
        return Analytics_File::Target{.path = folder.path() / "analytics.dat",
                                      .settings = &settings,
                                      .playerId = kFormatPlayerId,
                                      .key = kTestKey,
                                      .iv = kTestIv,
                                      .log = &log};
    }
    Bytes Write(const std::vector<Analytics_Snapshot>& snapshots, bool append = true) {
        auto bytes = Analytics_File::GenerateBytes(snapshots, append, target());
        EXPECT_TRUE(bytes) << bytes.error().Describe();
        return bytes ? *bytes : Bytes{};
    }

    TempFolder folder;
    Platform::MemorySettings settings;
    Platform::Log log;
};

// The number 5 takes four bytes and event 58 is 3A 00. The bit stream starts at offset 8, lowest
// bit first: 41 bits of time (1000 is E8 03), 8 bits of count, 16 bits of key and the value. The
// count starts at bit 41, so 2 shows up as 04, key 7 as 0E and true as 02. Key 12 then follows
// unshifted as 0C 00 with FA 00 00 00 for 250.
TEST_F(FormatUploadTest, WorkedExampleRecordByteForByte) {
    const auto snapshot =
        Snapshot(58, 1000, {{Key(7, T::Bool), Value{true}}, {Key(12, T::Integer), Value{std::int32_t{250}}}});
    EXPECT_EQ(Analytics_File::SnapshotRecord(snapshot, 5),
              Hex("05 00 00 00 01 3A 00 02 E8 03 00 00 00 04 0E 00 02 0C 00 FA 00 00 00"));
}

TEST_F(FormatUploadTest, RecordLayoutsByFirstKey) {
    // Every first key is shifted left by one bit, so key 12 reads 18 and key 300 (012C) reads 58
    // 02. In the same way a first half byte of 20 keeps 4 and reads 08, while a second one stays
    // 14. For -1000 ms the 41st time bit is set and shares its byte with the count: 1 + (1 << 1) =
    // 03. A Bool key holding an integer cannot be encoded, so the count there is 1, not 2.
    struct RecordCase {
        const char* what;
        Analytics_Snapshot snapshot;
        std::string expectedHex;
    } cases[] = {
        // A 6-byte first record takes 7 stream bytes: offset 20 holds its top bit only.
        {"Integer first",
         Snapshot(58, 1000, {{Key(12, T::Integer), Value{std::int32_t{-2}}}, {Key(7, T::Bool), Value{true}}}),
         "01 00 00 00 01 3A 00 02 E8 03 00 00 00 04 18 00 FC FF FF FF 01 07 00 01"},
        // First: only the low 4 bits of 0x14 reach the stream; second: copied whole.
        {"half byte 20 first and second",
         Snapshot(58, 1000,
                  {{Key(7, T::_Half_Byte_Integer), Value{std::int32_t{20}}},
                   {Key(8, T::_Half_Byte_Integer), Value{std::int32_t{20}}}}),
         "01 00 00 00 01 3A 00 02 E8 03 00 00 00 04 0E 00 08 08 00 14"},
        {"one none key", Snapshot(58, 0, {{Key(300, T::none), Value{}}}),
         "01 00 00 00 01 3A 00 02 00 00 00 00 00 02 58 02 00"},
        {"event id keeps its low 16 bits", Snapshot(65536 + 58, 0, {{Key(300, T::none), Value{}}}),
         "01 00 00 00 01 3A 00 02 00 00 00 00 00 02 58 02 00"},
        {"time wraps at 2^41 ms", Snapshot(58, (std::int64_t{1} << 41) + 5, {{Key(300, T::none), Value{}}}),
         "01 00 00 00 01 3A 00 02 05 00 00 00 00 02 58 02 00"},
        {"time before the base", Snapshot(58, -1000, {{Key(300, T::none), Value{}}}),
         "01 00 00 00 01 3A 00 02 18 FC FF FF FF 03 58 02 00"},
        {"unencodable keys left out of the count",
         Snapshot(58, 0, {{Key(1, T::Bool), Value{std::int32_t{1}}}, {Key(300, T::none), Value{}}}),
         "01 00 00 00 01 3A 00 02 00 00 00 00 00 02 58 02 00"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Analytics_File::SnapshotRecord(c.snapshot, 1), Hex(c.expectedHex));
    }
}

TEST_F(FormatUploadTest, SnapshotTimeRoundsHalfMillisecondsToEven) {
    // A millisecond is 10000 ticks, so 15000 and 25000 are the ties 1.5 and 2.5 and both give 2.
    // One tick past a tie settles it: 25001 gives 3 and -14999 gives -1.
    const std::pair<std::int64_t, std::int64_t> ticksToMs[] = {{5000, 0},    {15000, 2},   {25000, 2},
                                                               {25001, 3},   {4999, 0},    {-5000, 0},
                                                               {-15000, -2}, {-15001, -2}, {-14999, -1}};
    for (auto [ticks, ms] : ticksToMs)
        EXPECT_EQ(Analytics_File::MillisecondsFromBase(Analytics_File::BASE_DATE_TIME().AddTicks(ticks)), ms) << ticks;
    EXPECT_EQ(Analytics_File::BASE_DATE_TIME().Ticks, 636782688000000000);
}

TEST_F(FormatUploadTest, WallClockReadingsCountFromYearOne) {
    using namespace std::chrono;
    const auto baseInstant = sys_days{year{2018} / November / 20};
    EXPECT_EQ(DateTime::FromSystemClock(baseInstant), Analytics_File::BASE_DATE_TIME());
    // The second argument is an offset from UTC that is added to the reading: 90 minutes are 5400
    // seconds, on top of the 1.5 seconds.
    EXPECT_EQ(DateTime::FromSystemClock(baseInstant + milliseconds(1500), minutes(90)),
              Analytics_File::BASE_DATE_TIME().AddTicks(90 * 60 * DateTime::TicksPerSecond +
                                                        1500 * DateTime::TicksPerMillisecond));
    EXPECT_EQ(DateTime::FromCivil(1, 1, 1).Ticks, 0);
    // 01:02:03 is 3600 + 120 + 3 = 3723 seconds after midnight.
    EXPECT_EQ(DateTime::FromCivil(2018, 11, 20, 1, 2, 3),
              Analytics_File::BASE_DATE_TIME().AddTicks(3723 * DateTime::TicksPerSecond));
}

TEST_F(FormatUploadTest, NewFileIsTheWorkedExampleEncrypted) {
    const auto snapshot =
        Snapshot(58, 1000, {{Key(7, T::Bool), Value{true}}, {Key(12, T::Integer), Value{std::int32_t{250}}}});
    // The counter is set to 5 beforehand so that the record is the one of the worked example,
    // which carries number 5.
    EXPECT_TRUE(settings.SetInt("LastEventID", 5).ok());
    const Bytes saved = Write({snapshot}, false);
    // Cross-checked with: openssl enc -des-cbc -provider legacy -provider default -K 0123456789abcdef -iv
    // 1234567890abcdef
    EXPECT_EQ(saved,
              Hex("3900d8c35dc8d1e7acc598b9edc173fa86d00d0e1a539e957d81f2bbb198a9875598ca1491dff4088ebaaf2b13736d66"
                  "8defff6522c08527c6f046abe0f8c83ea56ecc907e5b02182e05a451ebeace628fdb61e3b624fd55b0b6e456c3819cbff"
                  "bc3fbaff28a9337"));
    EXPECT_EQ(ReadBytes(target().path), saved);
    // The setting holds the next number to give out, not the last one used.
    EXPECT_EQ(settings.GetInt("LastEventID"), 6);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "analytics.dat.tmp"));
}

TEST_F(FormatUploadTest, EmptySnapshotSavesHeaderOnlyAndTakesNoNumber) {
    const Bytes saved = Write({Analytics_Snapshot{}});
    // The 73 header bytes are padded to the next multiple of 8. The first 72 bytes match the file
    // of the worked example, because CBC output differs only from the first block whose plain
    // bytes differ.
    EXPECT_EQ(saved.size(), 80u);
    EXPECT_EQ(saved,
              Hex("3900d8c35dc8d1e7acc598b9edc173fa86d00d0e1a539e957d81f2bbb198a9875598ca1491dff4088ebaaf2b13736d66"
                  "8defff6522c08527c6f046abe0f8c83ea56ecc907e5b02187a04acef233127cc"));
    EXPECT_EQ(Decrypt(saved), PlainHeader());
    // The counter reads 1, the number the first snapshot with content will get.
    EXPECT_EQ(settings.GetInt("LastEventID"), 1);
}

TEST_F(FormatUploadTest, SequenceStartsAtOneAndKeepsRising) {
    const auto one = Snapshot(58, 0, {{Key(300, T::none), Value{}}});
    // The empty snapshot in the middle must not use up a number, so the two others get 1 and 2 and
    // the counter stands at 3.
    Write({one, Analytics_Snapshot{}, one});
    EXPECT_EQ(settings.GetInt("LastEventID"), 3);
    const Bytes plain = Decrypt(Write({one}));
    Bytes expected = PlainHeader();
    for (std::uint8_t seq : {1, 2, 3}) {
        const Bytes record = Analytics_File::SnapshotRecord(one, seq);
        expected.insert(expected.end(), record.begin(), record.end());
    }
    EXPECT_EQ(plain, expected);
}

// The old last block carries padding, so an append has to replace it and chain on from the cipher
// block before it. Comparing with a fresh encryption of the whole stream on each round shows a
// wrong chain or leftover padding at once.
TEST_F(FormatUploadTest, AppendKeepsOldBytesAndMatchesWholeEncryption) {
    const auto snapshot =
        Snapshot(58, 1000, {{Key(7, T::Bool), Value{true}}, {Key(9, T::String), Value{std::string("abc")}}});
    Bytes plain = PlainHeader();
    // Record lengths vary so the old plain length meets every block alignment.
    for (int i = 0; i < 20; ++i) {
        auto grown = snapshot;
        // The extra string is i characters long, so each record is longer than the one before, and
        // the first round covers an empty string.
        grown.KeysValues.Add(Key(100 + i, T::String), Value{std::string(static_cast<std::size_t>(i), 'x')});
        const Bytes record = Analytics_File::SnapshotRecord(grown, i + 1);
        plain.insert(plain.end(), record.begin(), record.end());
        const Bytes saved = Write({grown});
        EXPECT_EQ(Decrypt(saved), plain);
        auto whole = Platform::DesCbc::Encrypt(plain, kTestKey, kTestIv);
        ASSERT_TRUE(whole);
        EXPECT_EQ(saved, *whole) << "after " << i + 1 << " appends";
    }
}

TEST_F(FormatUploadTest, NotAppendingReplacesTheFile) {
    const auto one = Snapshot(58, 0, {{Key(300, T::none), Value{}}});
    Write({one});
    const Bytes plain = Decrypt(Write({one}, false));
    Bytes expected = PlainHeader();
    // Replacing the file does not restart the numbering: the first write used 1, so the only
    // record left carries 2.
    const Bytes record = Analytics_File::SnapshotRecord(one, 2);
    expected.insert(expected.end(), record.begin(), record.end());
    EXPECT_EQ(plain, expected);
}

// The count has 8 bits, so 255 is the largest it can state. Of the 300 keys added, those from 256
// on are dropped.
TEST_F(FormatUploadTest, KeepsFirst255KeyValues) {
    Analytics_Snapshot snapshot = Snapshot(58, 0, {});
    for (int id = 1; id <= 300; ++id) snapshot.KeysValues.Add(Key(id, T::Bool), Value{id % 2 == 0});
    const Bytes record = Analytics_File::SnapshotRecord(snapshot, 1);
    // 8 fixed bytes, 41 + 8 + 17 bits of stream (9 bytes), then 254 records of 3 bytes.
    ASSERT_EQ(record.size(), 8u + 9u + 254u * 3u);
    // Bit 0 of byte 13 is the last time bit, so the byte has room for the low 7 bits of the count,
    // which are 127 for 255. The eighth bit is bit 0 of byte 14.
    EXPECT_EQ(record[13] >> 1, 255 & 0x7F);
    EXPECT_EQ(record[14] & 1, 1);
    EXPECT_EQ(record[record.size() - 3], 255);  // the last record is key 255's
}

TEST_F(FormatUploadTest, NewFileNeedsA36UnitPlayerId) {
    auto shortId = target();
    // The header has room for exactly 36 units, so a shorter id cannot start a file and none may
    // be left behind.
    shortId.playerId = "abc";
    auto result = Analytics_File::GenerateBytes({Snapshot(58, 0, {{Key(300, T::none), Value{}}})}, true, shortId);
    EXPECT_FALSE(result);
    EXPECT_FALSE(std::filesystem::exists(shortId.path));

    auto longId = target();
    // A longer id is accepted and only its first 36 units are written, so the header equals that
    // of the plain id.
    longId.playerId = kFormatPlayerId + "-and-more";
    auto saved = Analytics_File::GenerateBytes({}, true, longId);
    ASSERT_TRUE(saved);
    EXPECT_EQ(Decrypt(*saved), PlainHeader());
}

// Six writes hold 96000 characters of text and still fit, the seventh does not. It must leave the
// file as it was, yet its number 7 is spent and the counter goes on to 8, so a refused snapshot
// shows as a gap in the numbers.
TEST_F(FormatUploadTest, FullFileFailsLeavesItAndSkipsTheNumber) {
    const auto big = Snapshot(58, 0, {{Key(1, T::String), Value{std::string(16000, 'a')}}});
    for (int i = 0; i < 6; ++i) Write({big});
    const Bytes before = ReadBytes(target().path);
    ASSERT_EQ(settings.GetInt("LastEventID"), 7);
    auto result = Analytics_File::GenerateBytes({big}, true, target());
    EXPECT_FALSE(result);
    EXPECT_EQ(ReadBytes(target().path), before);
    EXPECT_EQ(settings.GetInt("LastEventID"), 8);
}

TEST_F(FormatUploadTest, UnreadableFileIsMovedAsideAndANewOneStarted) {
    const auto one = Snapshot(58, 0, {{Key(300, T::none), Value{}}});
    // Three ways to be unreadable: 13 bytes are not a multiple of the 8-byte block, an empty file
    // has no block to decrypt, and the last content has whole blocks but was encrypted with
    // another key, so its length gives nothing away.
    const struct {
        const char* what;
        Bytes content;
    } damaged[] = {
        {"not whole blocks", Bytes(13, 0x55)},
        {"empty", Bytes{}},
        {"wrong key", [] {
             auto other = Platform::DesCbc::Encrypt(Bytes(100, 1), Platform::DesBlock{1, 1, 1, 1, 1, 1, 1, 1}, kTestIv);
             return *other;
         }()}};
    int number = 0;
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        WriteBytes(target().path, c.content);
        log.Clear();
        const Bytes saved = Write({one});
        // Files moved aside in earlier rounds stay in the folder, so each round expects the next
        // free name: analytics.dat.corrupt, then .corrupt.1 and .corrupt.2.
        const std::string aside =
            number == 0 ? "analytics.dat.corrupt" : "analytics.dat.corrupt." + std::to_string(number);
        ++number;
        EXPECT_EQ(ReadBytes(folder.path() / aside), c.content);
        const Bytes plain = Decrypt(saved);
        ASSERT_GE(plain.size(), 73u);
        // Only the 73 header bytes are compared, since the record number after them grows from
        // round to round.
        EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 73), PlainHeader());
        // Exactly one error line is allowed, and it has to name the file the old content went to.
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].level, Platform::LogLevel::Error);
        EXPECT_NE(log.Entries()[0].message.find(aside), std::string::npos);
    }
}

// Without an id no new header can be written, so moving the old file aside would leave no upload
// file at all. The seven bytes of "garbage" must still be in place.
TEST_F(FormatUploadTest, UnreadableFileStaysWhenNoNewFileCanStart) {
    std::ofstream(target().path, std::ios::binary) << "garbage";
    auto noId = target();
    noId.playerId.clear();
    EXPECT_FALSE(Analytics_File::GenerateBytes({}, true, noId));
    EXPECT_EQ(ReadBytes(target().path), Hex("67 61 72 62 61 67 65"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "analytics.dat.corrupt"));
}

class FormatUploadDeviceTest : public ServicesTest {};

TEST_F(FormatUploadDeviceTest, DeviceWritesToTheDataFolderWithTheBuildCipher) {
    // The id has to be set before the write, because a new file takes its header from it.
    Services::DataManager::SetOneSignalPlayerId(kFormatPlayerId);
    auto saved = Analytics_File::GenerateBytes({Snapshot(58, 0, {{Key(300, T::none), Value{}}})}, true);
    ASSERT_TRUE(saved) << saved.error().Describe();
    EXPECT_EQ(ReadBytes(dataFolder.path() / "analytics.dat"), *saved);
    // Decrypting with the configured key and iv, not the test pair, shows which cipher the call
    // without a target used.
    auto plain = Platform::DesCbc::Decrypt(*saved, Services::Config().analyticsKey, Services::Config().analyticsIv);
    ASSERT_TRUE(plain);
    EXPECT_EQ(Bytes(plain->begin(), plain->begin() + 73), PlainHeader());
    EXPECT_EQ(settings->GetInt("LastEventID"), 2);
}

}  // namespace
}  // namespace Orvane::Testing
