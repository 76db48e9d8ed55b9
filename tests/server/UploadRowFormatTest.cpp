// The two blobs of a stored upload row, byte for byte: the key set's entries (a SHA-256 digest
// as its 32 bytes, another digest as its text, none), a record's stored form, and the device
// time read from a record's fixed fields.
#include <gtest/gtest.h>

#include <cstdio>

#include "server/store/UploadRowFormat.h"

namespace Orvane::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Server::RowEntry;
using Server::UploadRowFormat;

const std::string kDigest = "ac39be9cb51b76f78c233937dd329ae1cad35855b3401b3c72cb263694d085fe";

TEST(UploadRowFormatTest, KeySetEntriesAreWrittenAndReadBackByteForByte) {
    struct Case {
        const char* what;
        RowEntry entry;
        Bytes bytes;
    };
    Bytes sha = {0x05, 0x00, 0x00, 0x00, 0x17, 0x00, 0x00, 0x00, 0x01};
    for (std::size_t i = 0; i < 32; ++i)
        sha.push_back(static_cast<std::uint8_t>(std::stoi(kDigest.substr(2 * i, 2), nullptr, 16)));
    const Case cases[] = {
        {"a SHA-256 digest", {5, 23, UploadRowFormat::DigestKey(kDigest)}, sha},
        {"another digest, as its text",
         {-2, 1, UploadRowFormat::DigestKey("7")},
         {0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, '7'}},
        {"no digest",
         {70000, 300, UploadRowFormat::DigestKey("")},
         {0x70, 0x11, 0x01, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x00}},
    };
    for (const Case& one : cases) {
        Bytes written;
        UploadRowFormat::AppendEntry(written, one.entry);
        EXPECT_EQ(written, one.bytes) << one.what;
        auto read = UploadRowFormat::ReadEntries(written);
        ASSERT_TRUE(read) << one.what;
        ASSERT_EQ(read->size(), 1u) << one.what;
        EXPECT_EQ((*read)[0].seq, one.entry.seq) << one.what;
        EXPECT_EQ((*read)[0].length, one.entry.length) << one.what;
        EXPECT_EQ((*read)[0].digestKey, one.entry.digestKey) << one.what;
    }
    EXPECT_EQ(UploadRowFormat::DigestText(UploadRowFormat::DigestKey(kDigest)), kDigest);
    EXPECT_EQ(UploadRowFormat::DigestText(UploadRowFormat::DigestKey("7")), "7");
    // Upper-case hex is no SHA-256 as the server writes it: kept as text.
    EXPECT_EQ(UploadRowFormat::DigestKey("AC" + kDigest.substr(2))[0], 't');
}

TEST(UploadRowFormatTest, HexDigitsOfEveryByteValue) {
    Bytes every;
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        every.push_back(static_cast<std::uint8_t>(b));
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        expected += pair;
    }
    // Whole groups of four bytes and the ones after them.
    for (const std::size_t length : {std::size_t{256}, std::size_t{3}, std::size_t{7}, std::size_t{0}}) {
        std::string written(2 * length, '?');
        char* end = UploadRowFormat::WriteHex(written.data(), std::span(every).first(length));
        EXPECT_EQ(end, written.data() + written.size()) << length;
        EXPECT_EQ(written, expected.substr(0, 2 * length)) << length;
    }
}

TEST(UploadRowFormatTest, ADamagedKeySetIsAnError) {
    Bytes entry;
    UploadRowFormat::AppendEntry(entry, {5, 23, UploadRowFormat::DigestKey(kDigest)});
    for (std::size_t cut : {std::size_t{3}, std::size_t{9}, entry.size() - 1}) {
        EXPECT_FALSE(UploadRowFormat::ReadEntries(std::span(entry).first(cut))) << cut;
    }
    Bytes unknownKind = {0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09};
    EXPECT_FALSE(UploadRowFormat::ReadEntries(unknownKind));
}

TEST(UploadRowFormatTest, AStoredFormHoldsTheFixedFieldsThenTheKeyValues) {
    Server::SnapshotRecord record{9, 1, 58, 2, -1000, "[[7,1,true]]", ""};
    Bytes written;
    UploadRowFormat::AppendStoredForm(written, record);
    const Bytes expected = {0x01, 0x00, 0x00, 0x00, 0x3A, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                            0x00, 0x18, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, '[',  '[',
                            '7',  ',',  '1',  ',',  't',  'r',  'u',  'e',  ']',  ']'};
    EXPECT_EQ(written, expected);
    auto read = UploadRowFormat::ReadStoredForm(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->eventId, 58);
    EXPECT_EQ(read->timeMs, -1000);
    EXPECT_EQ(read->keysJson, "[[7,1,true]]");
    EXPECT_EQ(UploadRowFormat::TimeOf(false, written), -1000);
    EXPECT_FALSE(UploadRowFormat::ReadStoredForm(std::span(written).first(19)));
}

TEST(UploadRowFormatTest, ARecordsTimeIsReadFromItsFixedFields) {
    struct Case {
        const char* what;
        Bytes record;
        std::int64_t timeMs;
    };
    const Case cases[] = {
        // seq 5, version 1, event 58, platform 2, 1000 ms, then its key count and keys.
        {"1000 ms, the key count after it",
         {0x05, 0x00, 0x00, 0x00, 0x01, 0x3A, 0x00, 0x02, 0xE8, 0x03, 0x00, 0x00,
          0x00, 0x04, 0x0E, 0x00, 0x02, 0x0C, 0x00, 0xFA, 0x00, 0x00, 0x00},
         1000},
        {"a clock before the time base",
         {0x05, 0x00, 0x00, 0x00, 0x01, 0x3A, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00},
         -1},
        {"too short to hold a time", {0x05, 0x00, 0x00, 0x00, 0x01}, 0},
    };
    for (const Case& one : cases) EXPECT_EQ(UploadRowFormat::TimeOf(true, one.record), one.timeMs) << one.what;
}

}  // namespace
}  // namespace Orvane::Testing
