// The /api/snapshots answer written as text: golden bytes for a page and its times, and for pages of awkward
// records (device text to escape or repair, every stored key encoding, stored keys that do not
// read) the same JSON as the answer built as JSON values.
#include <gtest/gtest.h>

#include "server/read/ApiJson.h"
#include "server/read/SnapshotPageText.h"

namespace Orvane::Server {
namespace {

SnapshotRecord Record(std::int64_t seq, std::string keysJson, std::string digest = "d") {
    return SnapshotRecord{seq, 3, 58, 2, 86'400'123, std::move(keysJson), std::move(digest)};
}

TEST(SnapshotPageTextTest, GoldenPage) {
    SnapshotPage page;
    page.records = {Record(5, R"([[7,1,true],[12,5,250]])", "abc"), Record(6, "[]", "")};
    page.next = SnapshotCursor{6, ""};
    EXPECT_EQ(SnapshotPageText::Of("player-1", page),
              R"({"next":"6","player":"player-1","snapshots":[)"
              R"({"digest":"abc","event_id":58,"keys":[{"id":7,"type":"Bool","value":true},)"
              R"({"id":12,"type":"Integer","value":250}],"platform":2,"seq":5,"time":"2018-11-21T00:00:00.123",)"
              R"("time_ms":86400123,"version":3},)"
              R"({"digest":"","event_id":58,"keys":[],"platform":2,"seq":6,"time":"2018-11-21T00:00:00.123",)"
              R"("time_ms":86400123,"version":3}]})");
    EXPECT_EQ(SnapshotPageText::Of("p", SnapshotPage{}), R"({"player":"p","snapshots":[]})");
}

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
        const auto parsed = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << text;
        EXPECT_EQ(parsed, nlohmann::json::parse(ApiJson::Text(ApiJson::Snapshots(c.player, c.page)))) << text;
    }
}

}  // namespace
}  // namespace Orvane::Server
