/*
 * Checks the decoder that turns an upload back into its header fields and snapshots, first from
 * plain bytes and at the end from an encrypted file. Records are either spelled out in hex or
 * written by Analytics_File::SnapshotRecord, and PlainOf puts them behind a real header. The
 * decoder also needs a keys file, because a record holds a key's id and value but not its type.
 * Malformed input must be reported with the offset of the field that failed.
 */
#include <gtest/gtest.h>

#include "FormatTestHelpers.h"
#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "support/DeclaredKey.h"

namespace Orvane::Testing {
namespace {

using Formats::Analytics_Snapshot;
using Formats::DecodedKeyValue;
using Formats::KeyInfoPtr;
using Formats::KeysIndices_File;
using Platform::Value;
using Services::Analytics_File;
using T = Formats::KeyValueTypes;

Bytes Header() {
    auto header = Analytics_File::Header(kFormatPlayerId);
    EXPECT_TRUE(header);
    return *header;
}

// Joins the header and the records with nothing in between. The header takes 73 bytes, which the
// expected offsets of the malformed cases build on.
Bytes PlainOf(std::initializer_list<Bytes> records) {
    Bytes plain = Header();
    for (const Bytes& record : records) plain.insert(plain.end(), record.begin(), record.end());
    return plain;
}

TEST(FormatDecoderTest, DecodesTheWorkedExample) {
    const KeysIndices_File keys(0, {Key(7, T::Bool), Key(12, T::Integer)});
    // The first 8 bytes are sequence 5, version 1, event 58 and platform 2. Then bits follow,
    // lowest first: 41 of time (E8 03 00 00 00 and the lowest bit of 04, so 1000), 8 of key count
    // (2), 16 of key id (7) and 1 for true. These 66 bits are padded to 9 bytes. The second key is
    // byte-aligned: 0C 00 is id 12 and FA 00 00 00 is 250.
    const Bytes plain = PlainOf({Hex("05 00 00 00 01 3A 00 02 E8 03 00 00 00 04 0E 00 02 0C 00 FA 00 00 00")});
    auto upload = Formats::DecodeUploadPlain(plain, keys);
    ASSERT_TRUE(upload) << upload.error().Describe();
    EXPECT_EQ(upload->version, 2);
    EXPECT_EQ(upload->playerId, kFormatPlayerId);
    ASSERT_EQ(upload->snapshots.size(), 1u);
    const auto& snapshot = upload->snapshots[0];
    EXPECT_EQ(snapshot.seq, 5);
    EXPECT_EQ(snapshot.version, 1);
    EXPECT_EQ(snapshot.eventId, 58);
    EXPECT_EQ(snapshot.platform, 2);
    EXPECT_EQ(snapshot.timeMs, 1000);
    EXPECT_EQ(snapshot.keys,
              (std::vector<DecodedKeyValue>{{7, Value{true}, T::Bool}, {12, Value{std::int32_t{250}}, T::Integer}}));
}

// Every encoding as the first key (packed into the bit stream) and as a later key (byte-aligned).
TEST(FormatDecoderTest, DecodesEveryEncodingInBothPositions) {
    // Two rows come back changed: 20 is 0x14, of which four bits keep 4, and the _Half_Integer
    // value returns as an int16 instead of an int32. The text has a character that needs a
    // surrogate pair in UTF-16.
    const struct {
        T type;
        Value written;
        Value decoded;
    } cases[] = {
        {T::none, Value{}, Value{}},
        {T::Bool, Value{true}, Value{true}},
        {T::_Half_Byte_Integer, Value{std::int32_t{20}}, Value{std::int32_t{4}}},
        {T::_One_Byte_Integer, Value{std::int32_t{200}}, Value{std::int32_t{200}}},
        {T::_Half_Integer, Value{std::int32_t{-2}}, Value{std::int16_t{-2}}},
        {T::Integer, Value{std::int32_t{-70000}}, Value{std::int32_t{-70000}}},
        {T::Float, Value{1.5f}, Value{1.5f}},
        {T::Double, Value{-0.1}, Value{-0.1}},
        {T::Char, Value{u'A'}, Value{u'A'}},
        {T::String, Value{std::string("h\xC3\xA9llo \xF0\x9F\x98\x80")},
         Value{std::string("h\xC3\xA9llo \xF0\x9F\x98\x80")}},
    };
    // Pairs matter because the width of the first value decides how much padding follows and so
    // where the second key starts.
    for (const auto& first : cases) {
        for (const auto& second : cases) {
            SCOPED_TRACE(std::string(Formats::KeyValueTypeName(first.type)) + " then " +
                         Formats::KeyValueTypeName(second.type));
            const KeyInfoPtr a = Key(1, first.type), b = Key(2, second.type), c = Key(3, T::Bool);
            Analytics_Snapshot snapshot;
            snapshot.EventID = 58;
            snapshot.Snapshot_Time = Analytics_File::BASE_DATE_TIME();
            snapshot.KeysValues.Add(a, first.written);
            snapshot.KeysValues.Add(b, second.written);
            // A known last key guards the length of the second one: if that value were read too
            // short or too long, this id or value would come out wrong.
            snapshot.KeysValues.Add(c, Value{false});
            const KeysIndices_File keys(0, {a, b, c});
            auto upload = Formats::DecodeUploadPlain(PlainOf({Analytics_File::SnapshotRecord(snapshot, 1)}), keys);
            ASSERT_TRUE(upload) << upload.error().Describe();
            ASSERT_EQ(upload->snapshots.size(), 1u);
            EXPECT_EQ(upload->snapshots[0].keys, (std::vector<DecodedKeyValue>{{1, first.decoded, first.type},
                                                                               {2, second.decoded, second.type},
                                                                               {3, Value{false}, T::Bool}}));
        }
    }
}

TEST(FormatDecoderTest, TypesAKeyByTheEntryOfTheSnapshotsEvent) {
    const KeysIndices_File keys(0, {Key(4, T::Bool, 51), Key(4, T::Integer, 58)});
    Analytics_Snapshot snapshot;
    snapshot.EventID = 58;
    // 300 does not fit the single bit of a Bool, so reading the key by the first entry with id 4,
    // the one for event 51, would lose the value.
    snapshot.KeysValues.Add(Key(4, T::Integer), Value{std::int32_t{300}});
    auto upload = Formats::DecodeUploadPlain(PlainOf({Analytics_File::SnapshotRecord(snapshot, 1)}), keys);
    ASSERT_TRUE(upload) << upload.error().Describe();
    EXPECT_EQ(upload->snapshots[0].keys[0].value, Value{std::int32_t{300}});
    EXPECT_TRUE(upload->snapshots[0].keys[0].declaredForEvent);

    // A record of an event its key is not declared for (60), or a manual key (event 0), reads the
    // key by the first entry with its id, and says so.
    for (const std::int32_t eventId : {60, 0}) {
        SCOPED_TRACE(eventId);
        snapshot.EventID = eventId;
        // Removes the Integer value of the first part. The key is then written as a Bool, the type
        // of the entry that the decoder falls back to.
        snapshot.KeysValues = {};
        snapshot.KeysValues.Add(Key(4, T::Bool, 51), Value{true});
        upload = Formats::DecodeUploadPlain(PlainOf({Analytics_File::SnapshotRecord(snapshot, 1)}), keys);
        ASSERT_TRUE(upload) << upload.error().Describe();
        EXPECT_EQ(upload->snapshots[0].keys[0].value, Value{true});
        EXPECT_FALSE(upload->snapshots[0].keys[0].declaredForEvent);
    }
}

TEST(FormatDecoderTest, ReportsMalformedStreamsWithTheirOffset) {
    // Id 8 is not declared here. In the unknown key case the id starts at the second lowest bit of
    // the byte 10, and 0x10 shifted down by one is 8.
    const KeysIndices_File keys(0, {Key(7, T::Bool), Key(12, T::Integer), Key(9, T::String)});
    const Bytes worked = Hex("05 00 00 00 01 3A 00 02 E8 03 00 00 00 04 0E 00 02 0C 00 FA 00 00 00");
    // This record is 23 bytes long, so a record after it starts at 73 + 23. Its second key has the
    // id at 17 and the value at 19, and the reported offset is the start of the value even when
    // some of its bytes are present. In the text case the two bytes at 19 are a length in bytes,
    // and 3 cannot hold whole UTF-16 units.
    const struct {
        const char* what;
        Bytes plain;
        std::size_t offset;
        const char* message;
    } cases[] = {
        {"short header", Bytes(40, 0), 0, "truncated header"},
        {"record cut in its second key", PlainOf({Bytes(worked.begin(), worked.end() - 2)}), 73 + 19,
         "truncated key value"},
        {"record cut in its fixed part", PlainOf({worked, Hex("06 00 00")}), 73 + 23, "truncated sequence number"},
        {"unknown key id", PlainOf({Hex("05 00 00 00 01 3A 00 02 E8 03 00 00 00 02 10 00 02")}), 73 + 14,
         "key id 8 is not"},
        {"odd text length", PlainOf({Hex("05 00 00 00 01 3A 00 02 00 00 00 00 00 04 0E 00 02 09 00 03 00 41 00")}),
         73 + 19, "bad text length 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto upload = Formats::DecodeUploadPlain(c.plain, keys);
        ASSERT_FALSE(upload);
        EXPECT_EQ(upload.error().offset, c.offset) << upload.error().Describe();
        EXPECT_NE(upload.error().message.find(c.message), std::string::npos) << upload.error().message;
    }
}

TEST(FormatDecoderTest, WholeFileNeedsTheRightCipher) {
    const KeysIndices_File keys(0, {});
    // A header with no records is a complete upload, so an empty keys file is enough to decode it.
    auto encrypted = Platform::DesCbc::Encrypt(Header(), kTestKey, kTestIv);
    ASSERT_TRUE(encrypted);
    auto upload = Formats::DecodeUploadFile(*encrypted, keys, kTestKey, kTestIv);
    ASSERT_TRUE(upload);
    EXPECT_TRUE(upload->snapshots.empty());

    // Key and IV change places. Both are 8 bytes for DES, so their lengths are right and it is the
    // decryption that has to fail.
    auto wrong = Formats::DecodeUploadFile(*encrypted, keys, kTestIv, kTestKey);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message.rfind("cannot decrypt", 0), 0u);
    // DES works on blocks of 8 bytes, and one byte less leaves a length that is no multiple of 8.
    Bytes cut(encrypted->begin(), encrypted->end() - 1);
    EXPECT_FALSE(Formats::DecodeUploadFile(cut, keys, kTestKey, kTestIv));
}

}  // namespace
}  // namespace Orvane::Testing
