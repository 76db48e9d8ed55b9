// The /api/snapshots answer written as text: golden bytes for a page and its times, and for pages of awkward
// records (device text to escape or repair, every stored key encoding, stored keys that do not
// read) the same JSON as the answer built as JSON values. A page written straight from the rows
// the store read (plain bytes decoded with their keys file, records in their stored form) has the
// same bytes as that page decoded first.
#include <gtest/gtest.h>

#include <limits>

#include "UploadFixture.h"
#include "server/read/ApiJson.h"
#include "server/read/SnapshotPageText.h"
#include "server/store/KeyValuesJson.h"
#include "server/store/PagePicker.h"
#include "server/store/UploadRowFormat.h"

namespace Orvane::Server {
namespace {

// Fixes version 3, event id 58, platform 2 and a time of 86,400,123 ms, so rows built here differ
// only in seq, keys and digest. The time is one day and 123 ms past 2018-11-20, hence the
// 2018-11-21T00:00:00.123 in the expected texts.
SnapshotRecord Record(std::int64_t seq, std::string keysJson, std::string digest = "d") {
    return SnapshotRecord{seq, 3, 58, 2, 86'400'123, std::move(keysJson), std::move(digest)};
}

// Compares bytes, not parsed JSON, so it also pins the member order: names are in alphabetical
// order at each level, and a writer that emits "seq" before "digest" fails here even though the
// JSON means the same.
TEST(SnapshotPageTextTest, GoldenPage) {
    SnapshotPage page;
    page.records = {Record(5, R"([[7,1,true],[12,5,250]])", "abc"), Record(6, "[]", "")};
    // A cursor with an empty digest is written as the bare number, "6", with no dot after it.
    page.next = SnapshotCursor{6, ""};
    EXPECT_EQ(SnapshotPageText::Of("player-1", page),
              R"({"next":"6","player":"player-1","snapshots":[)"
              R"({"digest":"abc","event_id":58,"keys":[{"id":7,"type":"Bool","value":true},)"
              R"({"id":12,"type":"Integer","value":250}],"platform":2,"seq":5,"time":"2018-11-21T00:00:00.123",)"
              R"("time_ms":86400123,"version":3},)"
              R"({"digest":"","event_id":58,"keys":[],"platform":2,"seq":6,"time":"2018-11-21T00:00:00.123",)"
              R"("time_ms":86400123,"version":3}]})");
    // With no rows and no cursor, "next" is left out altogether while "snapshots" stays as an
    // empty array.
    EXPECT_EQ(SnapshotPageText::Of("p", SnapshotPage{}), R"({"player":"p","snapshots":[]})");
}

// Times count milliseconds from 2018-11-20T00:00:00 and may be negative. The cases cover where
// calendar arithmetic slips: -1 has to round down to the day before rather than towards zero, 2020
// has a February 29, 2100 has none, and year 1 needs its zeros in front.
TEST(SnapshotPageTextTest, TimesAsTheDeviceClockRead) {
    const std::vector<std::pair<std::int64_t, const char*>> cases = {
        {0, "2018-11-20T00:00:00.000"},
        {-1, "2018-11-19T23:59:59.999"},
        {86'400'123, "2018-11-21T00:00:00.123"},
        {40'309'507'891, "2020-02-29T13:05:07.891"},
        {-1'542'672'000'001, "1969-12-31T23:59:59.999"},
        {2'564'870'400'000, "2100-03-01T00:00:00.000"},
        {-63'678'268'800'000, "0001-01-01T00:00:00.000"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(ApiJson::TimeText(ms), text) << ms;
    // One writer over a page's times, the day changing or not from one to the next.
    SnapshotTimeWriter writer;
    // The order of the times matters: 5 and 86,399,999 share a day, 86,400,000 starts the next, -1
    // and -2 go backwards within one day before the start, and the final 6 returns to the first
    // day. A day text carried over wrongly from one time to the next would show up in the joined
    // string.
    std::string written, expected;
    for (const std::int64_t ms : {std::int64_t{5}, std::int64_t{86'399'999}, std::int64_t{86'400'000}, std::int64_t{-1},
                                  std::int64_t{-2}, std::int64_t{40'309'507'891}, std::int64_t{6}}) {
        writer.Append(written, ms);
        expected += ApiJson::TimeText(ms);
    }
    EXPECT_EQ(written, expected);
}

TEST(SnapshotPageTextTest, TheSameJsonAsTheAnswerBuiltAsValues) {
    struct Case {
        const char* what;
        std::string player;
        SnapshotPage page;
    };
    // Stored keys are triples of index, type number and value, so [7,1,true] is key 7 as a Bool.
    // The first case runs through types 0 to 9 and adds 42, outside that range. In the last case
    // each text breaks the form in its own way, such as a missing element, a fractional index, a
    // trailing comma or invalid UTF-8. No expected text is given: the answer built as values is
    // the reference.
    const std::vector<Case> cases = {
        {"every stored encoding",
         "player",
         {{Record(1, R"([[1,0,null],[2,1,true],[3,2,4],[4,3,200],[5,4,-3],[6,5,-2],[7,6,1.5],[8,7,0.1],[9,8,65],)"
                     R"([10,9,"abc"],[11,6,"NaN"],[12,7,-1.25e-07],[13,42,0]])")},
          SnapshotCursor{1, "d"}}},
        {"text to escape and repair",
         "quote\" back\\slash \x01\n\t\x7f bad\xFF\xC3 ok\xC3\xA9",
         {{Record(2, "[[1,9,\"a\\\"b\\\\c\\u000a\\u0001 h\xC3\xA9 \xF0\x9F\x8E\xAE\"]]", "text digest \"x\"\x02")},
          SnapshotCursor{2, "text digest \"x\"\x02"}}},
        {"stored keys with spaces", "player", {{Record(3, " [ [1 , 5 , 7] , [2,9, \"x\"] ] ")}, std::nullopt}},
        {"stored keys that do not read",
         "player",
         {{Record(4, ""), Record(5, "["), Record(6, "{}"), Record(7, "[[1,2]]"), Record(8, R"([["a",1,2]])"),
           Record(9, "[[1,2,3,4]]"), Record(10, "[[1.5,2,3]]"), Record(11, "[[1,2,01x]]"), Record(12, "[[1,2,3]] x"),
           Record(13, "[[1,9,\"open]]"), Record(14, "[[1,9,\"bad \xFF\"]]"), Record(15, "[[1,9,\"\\q\"]]"),
           Record(16, "[[1,2,3],]"), Record(17, "[[1,2,tru]]"), Record(18, "[[1,2,-]]"), Record(19, "[[1,2,1e]]")},
          std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = SnapshotPageText::Of(c.player, c.page);
        // Parsing without exceptions turns bad JSON into a discarded value, so the next check can
        // fail with the offending text printed.
        const auto parsed = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << text;
        // Both sides are compared as parsed values, so spacing and member order do not count here;
        // GoldenPage pins those.
        EXPECT_EQ(parsed, nlohmann::json::parse(ApiJson::Text(ApiJson::Snapshots(c.player, c.page)))) << text;
    }
}

// Keys reach the answer by two routes: directly from decoded values, or through the stored text
// that is then rewritten. Both must give identical bytes, or the same record would read
// differently depending on how its upload is kept.
TEST(SnapshotPageTextTest, KeysWrittenFromTheirValuesAsFromTheirStoredForm) {
    using Formats::DecodedKeyValue;
    using Formats::KeyValueTypes;
    const std::vector<std::vector<DecodedKeyValue>> cases = {
        {},
        {{1, Platform::Value{}, KeyValueTypes::none},
         {2, Platform::Value{true}, KeyValueTypes::Bool},
         {3, Platform::Value{std::int32_t{4}}, KeyValueTypes::_Half_Byte_Integer},
         {4, Platform::Value{std::int32_t{200}}, KeyValueTypes::_One_Byte_Integer},
         {5, Platform::Value{std::int16_t{-3}}, KeyValueTypes::_Half_Integer},
         {6, Platform::Value{std::int32_t{-2147483647 - 1}}, KeyValueTypes::Integer},
         {7, Platform::Value{1.5f}, KeyValueTypes::Float},
         {8, Platform::Value{0.1}, KeyValueTypes::Double},
         {9, Platform::Value{char16_t{65}}, KeyValueTypes::Char},
         {10, Platform::Value{std::string("abc")}, KeyValueTypes::String}},
        {{-7, Platform::Value{std::numeric_limits<float>::quiet_NaN()}, KeyValueTypes::Float},
         {32767, Platform::Value{std::numeric_limits<double>::infinity()}, KeyValueTypes::Double},
         {100, Platform::Value{-std::numeric_limits<float>::infinity()}, KeyValueTypes::Float},
         {11, Platform::Value{-1.25e-07}, KeyValueTypes::Double},
         {12, Platform::Value{3.4028235e38f}, KeyValueTypes::Float}},
        {{1, Platform::Value{std::string("a\"b\\c\n\x01\x7f h\xC3\xA9 \xF0\x9F\x8E\xAE bad\xFF\xC3")},
          KeyValueTypes::String},
         {2, Platform::Value{std::string()}, KeyValueTypes::String}},
        // Longer than a record's keys mostly are.
        {{1, Platform::Value{std::string(3000, '\x02')}, KeyValueTypes::String},
         {2, Platform::Value{std::string(500, 'x')}, KeyValueTypes::String}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Starting from a non-empty string shows that both writers append and leave what is
        // already there alone.
        std::string fromStored = "prefix";
        SnapshotPageText::AppendKeys(fromStored, KeyValuesJson::ToStored(cases[i]));
        std::string fromValues = "prefix";
        KeyValuesJson::AppendApi(fromValues, cases[i]);
        EXPECT_EQ(fromValues, fromStored) << i;
    }
}

// A page picked from rows as a store holds them: one upload of plain bytes under the fixture's
// keys file, one taken over from an older store with its records in their stored form.
StoredPage PickedPage(const std::optional<SnapshotCursor>& after, std::size_t limit,
                      std::shared_ptr<const KeptKeysFile> keysFile) {
    // The plain records lie back to back, and each entry gives its record's size, so entries and
    // records must be added in the same order. The second argument, seq * 50, comes back as the
    // value of key 12: 250 for seq 5.
    std::vector<std::uint8_t> plainKeys, plain;
    for (std::int32_t seq : {5, 6}) {
        const auto record = Testing::SnapshotRecordBytes(seq, seq * 50);
        UploadRowFormat::Sha256 digest{};
        // Marking only the first and last byte makes the hex text easy to predict: for seq 5 it is
        // 05, sixty zeros, then ab.
        digest[0] = static_cast<std::uint8_t>(seq);
        digest[31] = 0xab;
        UploadRowFormat::AppendSha256Entry(plainKeys, seq, static_cast<std::uint32_t>(record.size()), digest);
        plain.insert(plain.end(), record.begin(), record.end());
    }
    std::vector<std::uint8_t> storedKeys, stored;
    // Seq 5 is also in the plain upload, so the two rows can only be ordered by digest. Seq 7
    // carries keys that do not read, which must not stop the page.
    const SnapshotRecord old[] = {Record(5, R"([[7,1,false],[12,5,-1]])", "text \"digest\""), Record(7, "not keys", ""),
                                  Record(8, R"([[3,9,"caf\u00e9"]])", "")};
    for (const SnapshotRecord& record : old) {
        // The length of a stored form is known only once it is written, so it is taken as the
        // growth of the buffer.
        const std::size_t before = stored.size();
        UploadRowFormat::AppendStoredForm(stored, record);
        UploadRowFormat::AppendEntry(storedKeys, {record.seq, static_cast<std::uint32_t>(stored.size() - before),
                                                  UploadRowFormat::DigestKey(record.digest)});
    }
    // The two uploads offer five rows, with seqs 5, 5, 6, 7 and 8, before the cursor and limit
    // apply.
    PagePicker picker(after, limit);
    EXPECT_TRUE(picker.Take({plainKeys, plain, true, keysFile}));
    EXPECT_TRUE(picker.Take({storedKeys, stored}));
    auto page = picker.Finish();
    EXPECT_TRUE(page) << page.error().Describe();
    // An ASSERT cannot be used in a function that returns a value, so a failed pick is recorded by
    // the EXPECT and an empty page is returned.
    return page ? std::move(*page) : StoredPage{};
}

TEST(SnapshotPageTextTest, AStoredPageIsWrittenAsItsDecodedPage) {
    auto keysFile = KeptKeysFile::FromBytes(Testing::KeysFileBytes());
    ASSERT_TRUE(keysFile) << keysFile.error().Describe();
    // A limit of 2 ends the page after both rows of seq 5, one from each upload, so "next" has to
    // carry the digest as well as the number.
    const StoredPage first = PickedPage(std::nullopt, 2, *keysFile);
    // Writing from stored rows can fail, because plain records are decoded on the way; the
    // overload for a decoded page returns its text directly.
    auto text = SnapshotPageText::Of("player-1", first);
    ASSERT_TRUE(text) << text.error().Describe();
    // At seq 5 the SHA-256's hex digits come before the other digest's text.
    const std::string digest5 = "05" + std::string(60, '0') + "ab";
    EXPECT_EQ(*text, R"({"next":"5.text \"digest\"","player":"player-1","snapshots":[{"digest":")" + digest5 +
                         R"(","event_id":58,"keys":[{"id":7,"type":"Bool","value":true},)"
                         R"({"id":12,"type":"Integer","value":250}],"platform":2,"seq":5,)"
                         R"("time":"2018-11-20T00:00:01.000","time_ms":1000,"version":1},)"
                         R"({"digest":"text \"digest\"","event_id":58,"keys":[{"id":7,"type":"Bool","value":false},)"
                         R"({"id":12,"type":"Integer","value":-1}],"platform":2,"seq":5,)"
                         R"("time":"2018-11-21T00:00:00.123","time_ms":86400123,"version":3}]})");
    // With no cursor all five rows are candidates; after 5 come 6, 7 and 8, which a limit of 3
    // fills exactly; after 6 only rows in stored form are left.
    for (const auto& after : {std::optional<SnapshotCursor>{}, std::optional<SnapshotCursor>{SnapshotCursor{5, ""}},
                              std::optional<SnapshotCursor>{SnapshotCursor{6, ""}}}) {
        for (const std::size_t limit : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
            const StoredPage page = PickedPage(after, limit, *keysFile);
            auto written = SnapshotPageText::Of("p", page);
            auto decoded = page.Decoded();
            ASSERT_TRUE(written && decoded);
            EXPECT_EQ(*written, SnapshotPageText::Of("p", *decoded)) << limit;
        }
    }
}

TEST(SnapshotPageTextTest, ARecordThatNoLongerDecodesIsAnError) {
    // A key the keys file does not declare: neither the text nor the decoded page.
    auto keysFile = KeptKeysFile::FromBytes(Testing::KeysFileBytes());
    ASSERT_TRUE(keysFile);
    StoredPage page = PickedPage(std::nullopt, 1000, *keysFile);
    // The change below relies on the plain record layout. Record 0 is the plain one because its
    // digest, starting "05", sorts before "text"; rows in stored form were taken without a keys
    // file.
    ASSERT_NE(page.records[0].keysFile, nullptr);
    page.bytes[page.records[0].offset + 17] = 13;  // the second key's index: 13 instead of 12
    const auto text = SnapshotPageText::Of("p", page);
    // Both routes must refuse the whole page rather than drop the record or write it with a key
    // missing.
    ASSERT_FALSE(text);
    EXPECT_NE(text.error().Describe().find("does not decode"), std::string::npos);
    EXPECT_FALSE(page.Decoded());
}

}  // namespace
}  // namespace Orvane::Server
