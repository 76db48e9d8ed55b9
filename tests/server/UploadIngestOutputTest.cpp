// What the ingest hands the store for one plain upload, byte for byte: each record's fields, its
// stored key values and its digest, and for a damaged upload the one message that names the
// fault (a malformed stream before a broken fixed value, the header before the records, the
// first broken record before the rest).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orvane/formats/UploadFileFormat.h"
#include "server/ingest/UploadIngest.h"
#include "support/DeclaredKey.h"
#include "support/FileBytes.h"

namespace Orvane::Testing {
namespace {

using Formats::KeyInfoPtr;
using Formats::UploadFileFormat;
using Platform::Value;
using T = Formats::KeyValueTypes;

// One key of every encoding, all of event 58, and key 4 again for the manual snapshots.
struct MixedKeys {
    // MixedRecords picks keys by position, so the order matters: k[0] to k[9] are the ids 1 to 10,
    // and k[10] is the second entry of id 4, a String under event 0. A new key belongs at the end.
    std::vector<KeyInfoPtr> all = {Key(1, T::Bool),
                                   Key(2, T::_Half_Byte_Integer),
                                   Key(3, T::_One_Byte_Integer),
                                   Key(4, T::_Half_Integer),
                                   Key(5, T::Integer),
                                   Key(6, T::Float),
                                   Key(7, T::Double),
                                   Key(8, T::Char),
                                   Key(9, T::String),
                                   Key(10, T::none),
                                   Key(4, T::String, 0)};
    // Must stay below the list: members are initialised in the order they are declared, and this
    // one is built from it.
    Formats::KeysIndices_File file{0, all};
};

// A tick is 100 ns, hence 10,000,000 to the second: -3 becomes -30,000,000 ticks, which the ingest
// reports as -3000 ms. The values are added in the order given, and the stored JSON keeps that
// order: the second record lists keys 6, 7, 9, 1.
Formats::Analytics_Snapshot SnapshotOf(std::int32_t eventId, std::int64_t secondsFromBase,
                                       std::vector<std::pair<KeyInfoPtr, Value>> values) {
    Formats::Analytics_Snapshot snapshot;
    snapshot.EventID = eventId;
    snapshot.Snapshot_Time = UploadFileFormat::BASE_DATE_TIME().AddTicks(secondsFromBase * 10'000'000);
    for (auto& [key, value] : values) snapshot.KeysValues.Add(key, std::move(value));
    return snapshot;
}

// 36 UTF-16 code units, one of them a two-byte character in UTF-8.
std::string PlayerIdOfLength36() {
    // The text so far is 23 bytes but 22 UTF-16 units, as the accented letter takes two bytes and
    // one unit. Filling up to 37 bytes therefore gives exactly 36 units.
    std::string id = "ingest-output-\xC3\xA9-player";
    while (id.size() < 37) id += 'p';
    return id;
}

// Records follow the header back to back, with no count or separator, so where one ends can only
// be told by decoding it.
Bytes Plain(const std::vector<Bytes>& records) {
    Bytes plain = *UploadFileFormat::Header(PlayerIdOfLength36());
    for (const Bytes& record : records) plain.insert(plain.end(), record.begin(), record.end());
    return plain;
}

// The first record uses each encoding once. The second holds the values JSON has no number for, an
// empty text, the largest seq and a time before the base. The third is a manual snapshot with a
// negative seq, where id 4 means a String instead of a 16-bit integer.
std::vector<Bytes> MixedRecords(const MixedKeys& keys) {
    const auto& k = keys.all;
    return {
        UploadFileFormat::SnapshotRecord(SnapshotOf(58, 1,
                                                    {{k[0], Value{true}},
                                                     {k[1], Value{std::int32_t{13}}},
                                                     {k[2], Value{std::int32_t{200}}},
                                                     {k[3], Value{std::int32_t{-2}}},
                                                     {k[4], Value{std::int32_t{-70000}}},
                                                     {k[5], Value{1.5f}},
                                                     {k[6], Value{-0.1}},
                                                     {k[7], Value{u'A'}},
                                                     {k[8], Value{std::string("h\xC3\xA9\"llo\\\n \xF0\x9F\x98\x80")}},
                                                     {k[9], Value{}}}),
                                         7),
        UploadFileFormat::SnapshotRecord(SnapshotOf(58, -3,
                                                    {{k[5], Value{std::numeric_limits<float>::quiet_NaN()}},
                                                     {k[6], Value{-std::numeric_limits<double>::infinity()}},
                                                     {k[8], Value{std::string()}},
                                                     {k[0], Value{false}}}),
                                         std::numeric_limits<std::int32_t>::max()),
        UploadFileFormat::SnapshotRecord(SnapshotOf(0, 86400, {{k[10], Value{std::string("manual")}}}), -4),
    };
}

TEST(UploadIngestOutputTest, EveryRecordsFieldsStoredValuesAndDigestAreExact) {
    const MixedKeys keys;
    const std::vector<Bytes> records = MixedRecords(keys);
    auto batch = Server::UploadIngest::FromPlain(Plain(records), keys.file);
    ASSERT_TRUE(batch) << batch.error().Describe();
    EXPECT_EQ(batch->playerId, PlayerIdOfLength36());
    const struct {
        std::int64_t seq;
        std::int32_t eventId;
        std::int64_t timeMs;
        const char* keysJson;
        const char* digest;
    } expected[] = {
        {7, 58, 1000,
         R"([[1,1,true],[2,2,13],[3,3,200],[4,4,-2],[5,5,-70000],[6,6,1.5],[7,7,-0.1],[8,8,65],)"
         R"([9,9,"hé\"llo\\\u000a 😀"],[10,0,null]])",
         "f7d210d05546a10d3be1f4ac4ee1012180d2a8312cbc79b137acc522f096c9a6"},
        {2147483647, 58, -3000, R"([[6,6,"NaN"],[7,7,"-Infinity"],[9,9,""],[1,1,false]])",
         "e2286cf0eaaf30a962c49c01aa0253071a330a4b22d7fbbcb88c4fce0b4d9b6a"},
        {-4, 0, 86400000, R"([[4,9,"manual"]])", "de8aff12bdf49a367bf77930c01bc6183b5bb10c581479f2de60e30ef5bcae70"},
    };
    // Fatal, because the loop below indexes the batch by the rows of the table.
    ASSERT_EQ(batch->records.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const Server::SnapshotRecord& record = batch->records[i];
        EXPECT_EQ(record.seq, expected[i].seq);
        // Version and platform are the same in all three records, so they are not columns of the
        // table.
        EXPECT_EQ(record.version, 1);
        EXPECT_EQ(record.eventId, expected[i].eventId);
        EXPECT_EQ(record.platform, 2);
        EXPECT_EQ(record.timeMs, expected[i].timeMs);
        EXPECT_EQ(record.keysJson, expected[i].keysJson);
        EXPECT_EQ(record.digest, expected[i].digest);
    }
}

// The lower limit of a valid upload: 73 bytes of header and nothing after them give an empty
// batch, not an error.
TEST(UploadIngestOutputTest, AHeaderAloneIsAnUploadOfNoRecords) {
    const MixedKeys keys;
    auto batch = Server::UploadIngest::FromPlain(Plain({}), keys.file);
    ASSERT_TRUE(batch) << batch.error().Describe();
    EXPECT_EQ(batch->playerId, PlayerIdOfLength36());
    EXPECT_TRUE(batch->records.empty());
}

// Several cases carry two faults, to show which one is reported. A cut last record wins over a
// wrong platform in the first, so the whole stream is decoded before fixed values are judged. In
// the last case the retyped record ends after 19 bytes, at 210 instead of 222; the 12 bytes left
// over are read as a fourth record, whose 8 fixed bytes leave 32 bits for a 41-bit time.
TEST(UploadIngestOutputTest, ADamagedUploadIsRefusedWithTheMessageOfItsFirstFault) {
    const MixedKeys keys;
    const std::vector<Bytes> records = MixedRecords(keys);
    const std::size_t header = UploadFileFormat::HEADER_LENGTH;
    // The records are 80 and 38 bytes long, so the second starts at 73 + 80 = 153 and the third at
    // 191, the offsets in the messages. Within a record the version is at byte 4, the event id at
    // 5, the platform at 7, and the packed bits start at 8. Flipping 0x40 in byte 14 of the second
    // adds 32 to its first key id: 6 becomes 38.
    const std::size_t second = header + records[0].size();
    const std::size_t third = second + records[1].size();
    const struct {
        const char* what;
        // Takes the upload by reference, since some cases change its length and not just a byte.
        std::function<void(Bytes&)> damage;
        const char* message;
    } cases[] = {
        {"short header", [](Bytes& p) { p.resize(40); },
         "the upload file is malformed: truncated header: 40 bytes, needs 73 (at offset 0)"},
        {"last record cut short", [](Bytes& p) { p.pop_back(); },
         "the upload file is malformed: snapshot record at plain offset 191: truncated text: needs 16 bits, 15 left "
         "(at offset 219)"},
        {"a broken record before a cut one", [&](Bytes& p) { p[header + 7] = 7, p.pop_back(); },
         "the upload file is malformed: snapshot record at plain offset 191: truncated text: needs 16 bits, 15 left "
         "(at offset 219)"},
        {"unknown key id in the second record", [&](Bytes& p) { p[second + 8 + 6] ^= 0x40; },
         "the upload file is malformed: snapshot record at plain offset 153: key id 38 is not in the keys-indices file "
         "(at offset 167)"},
        {"format version and a record's platform", [&](Bytes& p) { p[0] = 7, p[second + 7] = 7; },
         "the upload file is damaged: format version 7, expected 2"},
        {"record version of the second and platform of the third",
         [&](Bytes& p) { p[second + 4] = 9, p[third + 7] = 7; },
         "the upload file is damaged: record 2 (seq 2147483647) has record version 9, expected 1"},
        {"event id of the first", [&](Bytes& p) { p[header + 5] = 81; },
         "the upload file is damaged: record 1 (seq 7) has event id 81, not one of the snapshot events"},
        // Its keys are then typed by their entries of event 58, and are not declared for event 60.
        {"event id of the first, to one its keys are not declared for", [&](Bytes& p) { p[header + 5] = 60; },
         "the upload file is damaged: record 1 (seq 7) has key 1, not declared with that type for event 60"},
        // Key 4 of the manual record is then typed by its entry of event 58, a 16-bit integer.
        {"event id of the last, which retypes its key", [&](Bytes& p) { p[third + 5] = 81; },
         "the upload file is malformed: snapshot record at plain offset 210: truncated snapshot time: needs 41 bits, "
         "32 left (at offset 218)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that one case's damage does not reach the next and the
        // offsets above stay right.
        Bytes plain = Plain(records);
        c.damage(plain);
        auto batch = Server::UploadIngest::FromPlain(plain, keys.file);
        ASSERT_FALSE(batch);
        // Compares the whole text, so the record number and the offsets are checked along with the
        // kind of fault.
        EXPECT_EQ(batch.error().Describe(), c.message);
    }
}

}  // namespace
}  // namespace Orvane::Testing
