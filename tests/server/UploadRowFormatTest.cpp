// The two blobs of a stored upload row, byte for byte: the key set's entries (a SHA-256 digest
// as its 32 bytes, another digest as its text, none) in the compact layout written now and the
// fixed one of older rows, a record's stored form, the device time read from a record's fixed
// fields, and a packed records blob.
#include <gtest/gtest.h>

#include <cstdio>

#include "server/store/RecordPacking.h"
#include "server/store/UploadRowFormat.h"

namespace Orvane::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Server::RowEntry;
using Server::UploadRowFormat;

const std::string kDigest = "ac39be9cb51b76f78c233937dd329ae1cad35855b3401b3c72cb263694d085fe";

// What every key set written now opens with: an entry of the fixed layout of a kind none has.
const Bytes kCompactOpening = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};

Bytes Concat(Bytes front, const Bytes& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

TEST(UploadRowFormatTest, KeySetEntriesAreWrittenAndReadBackByteForByte) {
    struct Case {
        const char* what;
        RowEntry entry;
        Bytes compact;  // as written now, after the opening entry
        Bytes fixed;    // as rows stored before the compact layout hold it
    };
    Bytes digestBytes;
    for (std::size_t i = 0; i < 32; ++i)
        digestBytes.push_back(static_cast<std::uint8_t>(std::stoi(kDigest.substr(2 * i, 2), nullptr, 16)));
    const Case cases[] = {
        {"a SHA-256 digest",
         {5, 23, UploadRowFormat::DigestKey(kDigest)},
         Concat({0x0A, 0x17, 0x01}, digestBytes),
         Concat({0x05, 0x00, 0x00, 0x00, 0x17, 0x00, 0x00, 0x00, 0x01}, digestBytes)},
        {"another digest, as its text",
         {-2, 1, UploadRowFormat::DigestKey("7")},
         {0x03, 0x01, 0x02, 0x01, '7'},
         {0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, '7'}},
        {"no digest, a seq and a length of several bytes",
         {70000, 300, UploadRowFormat::DigestKey("")},
         {0xE0, 0xC5, 0x08, 0xAC, 0x02, 0x00},
         {0x70, 0x11, 0x01, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x00}},
    };
    for (const Case& one : cases) {
        Bytes written;
        UploadRowFormat::AppendEntry(written, one.entry);
        EXPECT_EQ(written, Concat(kCompactOpening, one.compact)) << one.what;
        for (const Bytes& stored : {written, one.fixed}) {
            auto read = UploadRowFormat::ReadEntries(stored);
            ASSERT_TRUE(read) << one.what;
            ASSERT_EQ(read->size(), 1u) << one.what;
            EXPECT_EQ((*read)[0].seq, one.entry.seq) << one.what;
            EXPECT_EQ((*read)[0].length, one.entry.length) << one.what;
            EXPECT_EQ((*read)[0].digestKey, one.entry.digestKey) << one.what;
        }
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

TEST(UploadRowFormatTest, AKeySetOfManyEntriesIsOpenedOnceAndReadInOrder) {
    UploadRowFormat::Sha256 digest{};
    digest[0] = 0xAB;
    Bytes written;
    UploadRowFormat::AppendSha256Entry(written, 1, 90, digest);
    UploadRowFormat::AppendSha256Entry(written, 2, 91, digest);
    UploadRowFormat::AppendEntry(written, {-1, 0, ""});
    Bytes expected = kCompactOpening;
    for (const Bytes& head : {Bytes{0x02, 0x5A, 0x01}, Bytes{0x04, 0x5B, 0x01}}) {
        expected = Concat(Concat(expected, head), Bytes(digest.begin(), digest.end()));
    }
    expected = Concat(expected, {0x01, 0x00, 0x00});
    EXPECT_EQ(written, expected);
    std::vector<std::int64_t> seqs;
    ASSERT_TRUE(UploadRowFormat::VisitEntries(written, [&](std::int64_t seq, std::uint32_t, char,
                                                           std::span<const std::uint8_t>) { seqs.push_back(seq); }));
    EXPECT_EQ(seqs, (std::vector<std::int64_t>{1, 2, -1}));
}

TEST(UploadRowFormatTest, ADamagedKeySetIsAnError) {
    Bytes entry;
    UploadRowFormat::AppendEntry(entry, {5, 23, UploadRowFormat::DigestKey(kDigest)});
    for (std::size_t cut : {std::size_t{3}, std::size_t{9}, entry.size() - 1}) {
        EXPECT_FALSE(UploadRowFormat::ReadEntries(std::span(entry).first(cut))) << cut;
    }
    struct Case {
        const char* what;
        Bytes keySet;
    };
    const Case damaged[] = {
        {"an unknown kind", {0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09}},
        {"an unknown kind, compact", Concat(kCompactOpening, {0x0A, 0x17, 0x07})},
        {"a varint that runs off the end", Concat(kCompactOpening, {0x0A, 0x97})},
        {"a length over 32 bits", Concat(kCompactOpening, {0x0A, 0x80, 0x80, 0x80, 0x80, 0x10, 0x00})},
        {"no kind after the length", Concat(kCompactOpening, {0x0A, 0x17})},
        {"the opening entry's kind after another seq",
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0A, 0x17, 0x00}},
    };
    for (const Case& one : damaged) EXPECT_FALSE(UploadRowFormat::ReadEntries(one.keySet)) << one.what;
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

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(UploadRowFormatTest, APackedRecordsBlobIsXoredRecordsInAnLz4BlockAfterItsMarker) {
    using Server::RecordPacking;
    // Four records: two of 16 bytes, then two of 7; each as long as the one before it is XORed
    // with it (15 zeros and 0x07, then 6 zeros and 0x0F).
    const Bytes records = Concat(Concat(AsBytes("stars:3;coins:12"), AsBytes("stars:3;coins:15")),
                                 Concat(AsBytes("level:7"), AsBytes("level:8")));
    const std::uint32_t lengths[] = {16, 16, 7, 7};
    // Marker 1, then LZ4's block format: a token of 15+2 literals (the first record and a zero)
    // and a match of 10+4 bytes 1 back (the zeros), the literals, the match's offset; then a
    // token of 15+0 closing literals.
    const Bytes golden =
        Concat({0x01, 0xFA, 0x02}, Concat(Concat(AsBytes("stars:3;coins:12"), {0x00, 0x01, 0x00, 0xF0, 0x00, 0x07}),
                                          Concat(AsBytes("level:7"), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F})));
    Bytes scratch;
    auto unpacked = RecordPacking::Unpack(golden, lengths, scratch);
    ASSERT_TRUE(unpacked) << unpacked.error().Describe();
    EXPECT_EQ(Bytes(unpacked->begin(), unpacked->end()), records);

    Bytes packedScratch;
    const auto packed = RecordPacking::Pack(records, lengths, packedScratch);
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(packed[0], RecordPacking::kXorLz4);
    EXPECT_LT(packed.size(), records.size());
    auto again = RecordPacking::Unpack(packed, lengths, scratch);
    ASSERT_TRUE(again);
    EXPECT_EQ(Bytes(again->begin(), again->end()), records);

    // Bytes that do not pack smaller are stored as they are, and read back as they are; so are
    // records whose lengths do not add up to them.
    Bytes noise;
    std::uint32_t state = 12345;
    for (int i = 0; i < 64; ++i) noise.push_back(static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24));
    const std::uint32_t noiseLengths[] = {32, 32};
    const auto stored = RecordPacking::Pack(noise, noiseLengths, packedScratch);
    EXPECT_EQ(stored.data(), noise.data());
    auto asStored = RecordPacking::Unpack(stored, noiseLengths, scratch);
    ASSERT_TRUE(asStored);
    EXPECT_EQ(asStored->data(), noise.data());
    const std::uint32_t wrongLengths[] = {16, 16, 7};
    EXPECT_EQ(RecordPacking::Pack(records, wrongLengths, packedScratch).data(), records.data());

    struct Case {
        const char* what;
        Bytes blob;
        std::vector<std::uint32_t> lengths;
    };
    const Case damaged[] = {
        {"longer than its records", golden, {16, 16}},
        {"an unknown marker", Concat({0x02}, Bytes(golden.begin() + 1, golden.end())), {16, 16, 7, 7}},
        {"a cut block", Bytes(golden.begin(), golden.end() - 3), {16, 16, 7, 7}},
        {"fewer records than the key set lists", golden, {16, 16, 7, 7, 1}},
        {"more records than the key set lists", golden, {16, 16, 7, 6}},
        {"far more bytes listed than any block of its size unpacks to", golden, {16, 16, 7, 7, 4000000000u}},
    };
    for (const Case& one : damaged) EXPECT_FALSE(RecordPacking::Unpack(one.blob, one.lengths, scratch)) << one.what;
}

TEST(UploadRowFormatTest, RecordsArePackedOrNotDecodedTheSame) {
    std::vector<RowEntry> entries;
    Bytes records;
    for (std::int32_t i = 0; i < 12; ++i) {
        const std::size_t before = records.size();
        UploadRowFormat::AppendStoredForm(records, {i, 1, 58, 2, 1000 * i, "[[7,1,true],[9,5,\"classic\"]]", ""});
        entries.push_back({i, static_cast<std::uint32_t>(records.size() - before), ""});
    }
    std::vector<std::uint32_t> lengths;
    for (const RowEntry& entry : entries) lengths.push_back(entry.length);
    Bytes scratch;
    const auto packed = Server::RecordPacking::Pack(records, lengths, scratch);
    ASSERT_LT(packed.size(), records.size());
    for (const auto& blob : {std::span<const std::uint8_t>(records), packed}) {
        auto decoded = UploadRowFormat::Decode(nullptr, entries, blob);
        ASSERT_TRUE(decoded) << decoded.error().Describe();
        ASSERT_EQ(decoded->size(), entries.size());
        EXPECT_EQ((*decoded)[11].timeMs, 11000);
        EXPECT_EQ((*decoded)[11].keysJson, "[[7,1,true],[9,5,\"classic\"]]");
        const std::size_t want[] = {3};
        auto picked = UploadRowFormat::Decode(nullptr, entries, blob, want);
        ASSERT_TRUE(picked);
        ASSERT_EQ(picked->size(), 1u);
        EXPECT_EQ((*picked)[0].seq, 3);
    }
}

}  // namespace
}  // namespace Orvane::Testing
