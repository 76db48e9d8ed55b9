// The dashboard's pages and exports through the read side's handlers on a hand-made SQLite store:
// a filter that does not read is a page saying why (never a query, never markup from the text);
// a filtered page and the CSV tables carry the filtered numbers, byte for byte; the raw export in
// CSV and JSON lines; the player list and a player's summary and pages; all behind the token.
#include <gtest/gtest.h>

#include "ReadSideFixture.h"
#include "server/read/FigureCsv.h"
#include "server/read/ReadAccess.h"
#include "server/read/ReadSide.h"
#include "server/read/SvgChart.h"

namespace Orvane::Testing {
namespace {

using namespace ReadEvents;
using Server::HttpRequest;
using Server::HttpResponse;

// Used both for the access the read side checks and for the header Get sends, so requests from Get
// are let in.
constexpr const char* kToken = "pages-token";
// Milliseconds in a day. Time 0 in these stores is 2018-11-20T00:00, so kDay is the start of
// 2018-11-21 and kDay * 2 the start of 2018-11-22.
constexpr std::int64_t kDay = 86'400'000;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The body of an answer, streamed or not; `whole` says whether a streamed one came to its end.
std::string BodyOf(const HttpResponse& response, bool* whole = nullptr) {
    // An empty streamBody means the answer was built whole in body; in that case `whole` is left
    // as the caller set it.
    if (!response.streamBody) return response.body;
    std::string body;
    // Returning true from the callback asks for more; what streamBody itself returns says whether
    // it got to the end.
    const bool ended = response.streamBody([&](std::string_view bytes) {
        body += bytes;
        return true;
    });
    if (whole) *whole = ended;
    return body;
}

// access is declared before side because members are built in the order of declaration and side is
// given access; keys and sqliteSource belong to the base, which is built earlier still.
class DashboardPagesTest : public ReadStoreTest {
protected:
    Server::ReadAccess access{kToken};
    Server::ReadSide side{&sqliteSource, nullptr, keys, access};

    // Builds a request that carries the token. A test for a refused caller takes one of these and
    // clears its headers.
    static HttpRequest Get(std::string path, std::multimap<std::string, std::string> query = {}) {
        HttpRequest request;
        request.method = "GET";
        request.path = std::move(path);
        request.query = std::move(query);
        request.remoteAddress = "192.0.2.7";
        request.headers.emplace("authorization", std::string("Bearer ") + kToken);
        return request;
    }

    // The version and the OS are written on the session start only, so a filter on either has to
    // carry them over to the player's other snapshots.
    void Start(const std::string& player, std::int64_t timeMs, const std::string& version) {
        Add(player, SessionStart, {TextKey(ReadKeys::Version, version), TextKey(ReadKeys::Os, "android")}, timeMs);
    }

    // Two players on 2018-11-21 and -22: p1 on 1.0 who returns, p2 on 2.0.
    void FillTwoDays() {
        Start("p1", kDay + 1000, "1.0");
        // The only session length in this store. The half second shows that fractions are cut:
        // 61.5 is shown as 1 min 01 s and exported as 61.
        Add("p1", SessionEnd, {FloatKey(ReadKeys::Length, 61.5f)}, kDay + 62'000);
        Add("p1", LevelStarted, {IntKey(ReadKeys::StartedLevel, 1)}, kDay + 2000);
        Start("p1", kDay * 2 + 1000, "1.0");
        // The placement's name begins with an equals sign and holds a comma, so in a CSV table it
        // needs both the guard against formulas and the quotes.
        Add("p1", NoAd, {TextKey(ReadKeys::RefusedType, "=After,Level"), TextKey(ReadKeys::Reason, "Interval")},
            kDay * 2 + 2000);
        Start("p2", kDay * 2 + 5000, "2.0");
        Add("p2", AdWatched, {TextKey(ReadKeys::WatchedType, "=After,Level")}, kDay * 2 + 6000);
    }
};

TEST_F(DashboardPagesTest, AFilterThatDoesNotReadIsAPageSayingWhy) {
    FillTwoDays();
    struct Case {
        std::multimap<std::string, std::string> query;
        const char* says;
    };
    // The expected texts are written as they stand in the page, so quotes and angle brackets from
    // the query appear as entities. The values sit just past a limit where there is one: day 32,
    // and 65 characters where 64 are allowed. An unknown version or OS is answered with the list
    // of those the store has.
    const Case cases[] = {
        {{{"from", "2018-11-32"}}, "from must be a date written YYYY-MM-DD"},
        {{{"to", "21/11/2018"}}, "to must be a date written YYYY-MM-DD"},
        {{{"from", "2018-11-22"}, {"to", "2018-11-21"}}, "from is after to"},
        {{{"from", "0001-01-01"}, {"to", "9999-12-31"}}, "the range is longer than 731 days"},
        {{{"version", "3.0"}}, "no session in the store names the version &quot;3.0&quot;; the versions are: 1.0, 2.0"},
        {{{"os", "ios"}}, "no session in the store names the OS &quot;ios&quot;; the OSes are: android"},
        {{{"version", "<script>alert(1)</script>"}}, "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {{{"version", "1.0' OR '1'='1"}}, "1.0&#39; OR &#39;1&#39;=&#39;1"},
        {{{"version", std::string(65, 'v')}}, "the version is longer than 64 characters"},
        {{{"os", "a\nb"}}, "the OS holds control characters"},
        {{{"format", "xml"}}, "format is csv"},
        {{{"format", "csv"}}, "format=csv needs table="},
        {{{"format", "csv"}, {"table", "<b>"}}, "there is no table &quot;&lt;b&gt;&quot;"},
    };
    for (const Case& one : cases) {
        const HttpResponse page = side.Dashboard(Get("/", one.query));
        // Names the case by its first parameter in key order, since a multimap is sorted; two
        // cases can therefore share a label.
        const std::string what = one.query.begin()->first + "=" + one.query.begin()->second;
        EXPECT_EQ(page.status, 400) << what;
        EXPECT_TRUE(Has(page.body, one.says)) << what << ": " << page.body;
        EXPECT_FALSE(Has(page.body, "<script>")) << what;
        // The id of a figure's cell must be missing too: a refused filter shows no numbers at all,
        // not unfiltered ones.
        EXPECT_FALSE(Has(page.body, "total-snapshots")) << what;
    }
    // The store is untouched by any of it.
    auto figures = source->ReadFigures({});
    // p1 has three snapshots on the first day and two on the second, p2 has two: 7.
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->snapshots, 7);
}

TEST_F(DashboardPagesTest, TheFilteredPageAndItsTablesCarryTheFilteredNumbers) {
    FillTwoDays();
    // Without a filter there are 3 sessions, of which one has a length, so the median is that
    // length and the other two do not pull it to zero. On 2018-11-22 both players are active but
    // only p2 is new, and p1's return makes day 1 of the first cohort 1 of 1, or 100.0%.
    const HttpResponse all = side.Dashboard(Get("/"));
    ASSERT_EQ(all.status, 200) << all.body;
    for (const char* part :
         {"<td id=\"total-snapshots\">7</td>", "<td id=\"total-players\">2</td>", "<td id=\"total-new\">2</td>",
          "<td id=\"total-sessions\">3</td>", "<td id=\"median-session\">1 min 01 s</td>",
          "<tr data-day=\"2018-11-22\"><td class=\"text\">2018-11-22</td><td>2</td><td>1</td>",
          "<tr data-cohort=\"2018-11-21\"><td class=\"text\">2018-11-21</td><td>1</td><td>1 "
          "<small>100.0%</small></td>",
          "id=\"definitions\"", "counts snapshots by the device's clock"}) {
        EXPECT_TRUE(Has(all.body, part)) << part << ": " << all.body;
    }

    // Leaves p1's second session start and the refusal after it, which counts although it has no
    // Version key of its own. total-new is 0 because p1 was first seen the day before, outside the
    // range. The export link has to repeat the filter, or the file would not match the page.
    const HttpResponse second = side.Dashboard(Get("/", {{"from", "2018-11-22"}, {"version", "1.0"}}));
    ASSERT_EQ(second.status, 200) << second.body;
    for (const char* part :
         {"<td id=\"total-snapshots\">2</td>", "<td id=\"total-players\">1</td>", "<td id=\"total-new\">0</td>",
          "<option value=\"1.0\" selected>1.0</option>", "Shown: from 2018-11-22 on, version 1.0, every OS.",
          "href=\"/export/daily.csv?from=2018-11-22&amp;version=1.0\""}) {
        EXPECT_TRUE(Has(second.body, part)) << part << ": " << second.body;
    }

    struct Case {
        const char* table;
        std::multimap<std::string, std::string> query;
        const char* csv;
    };
    // Each body is compared whole, line ends included. A day with no matching snapshots has no
    // row, as with version 2.0, where 2018-11-21 is gone; a table with no rows at all is still its
    // header line. Session seconds are 0 on 2018-11-22 because neither session there has a length.
    const Case cases[] = {
        {"daily",
         {},
         "day,active,new,sessions,session_seconds,snapshots\r\n2018-11-21,1,1,1,61,3\r\n2018-11-22,2,1,2,0,4\r\n"},
        {"daily",
         {{"version", "2.0"}},
         "day,active,new,sessions,session_seconds,snapshots\r\n2018-11-22,1,1,1,0,2\r\n"},
        {"retention", {}, "cohort_day,installs,d1,d7,d14,d30\r\n2018-11-21,1,1,0,0,0\r\n2018-11-22,1,0,0,0,0\r\n"},
        {"levels", {}, "level,players_started,players_won,attempts,wins,losses,restarts\r\n1,1,0,1,0,0,0\r\n"},
        {"placements", {}, "placement,watched,refused\r\n\"'=After,Level\",1,1\r\n"},
        {"refusals", {{"to", "2018-11-21"}}, "placement,reason,refused\r\n"},
        {"refusals", {}, "placement,reason,refused\r\n\"'=After,Level\",Interval,1\r\n"},
    };
    for (const Case& one : cases) {
        // The table is chosen by the second argument; the path in the request names none of them.
        const HttpResponse exported = side.ExportTable(Get("/export/x.csv", one.query), one.table);
        EXPECT_EQ(exported.status, 200) << one.table;
        EXPECT_EQ(exported.contentType, "text/csv; charset=utf-8");
        EXPECT_EQ(exported.body, one.csv) << one.table;
        // The same table asked for through the page's address with format=csv has to give the same
        // bytes. The query is copied because the case is const.
        auto query = one.query;
        query.emplace("format", "csv");
        query.emplace("table", one.table);
        EXPECT_EQ(side.Dashboard(Get("/", query)).body, one.csv) << "the page's own address, " << one.table;
    }
}

TEST(FigureCsvTest, TextFieldsAreQuotedAndNeverAFormula) {
    // A comma, a quote or a line break puts the field in quotes, with inner quotes doubled. A
    // leading =, +, - or @ gets an apostrophe in front, so a spreadsheet takes the field as text;
    // this holds for "-1" too, since here it is a name and not a number. Anything else, the empty
    // text included, passes unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"After_Level", "After_Level"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=1+2", "'=1+2"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"", ""},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(Server::FigureCsv::Text(text), field) << text;
}

TEST_F(DashboardPagesTest, TheRawExportHasEveryKeyByName) {
    Start("p1", 1000, "1.0");
    // Key 99 has no declared name, so it cannot have a column of its own; it comes out in
    // other_keys as JSON under "key 99", with its quotes doubled for CSV.
    Add("p1", LevelFinished, {IntKey(ReadKeys::FinishedLevel, 4), BoolKey(ReadKeys::EndState, true), IntKey(99, 7)},
        2500);
    Add("p2", NoAd, {TextKey(ReadKeys::RefusedType, "Free, Gems"), TextKey(ReadKeys::Reason, "Interval")}, kDay);

    // `to` includes its whole day: both of p1's snapshots stay, and p2's, at exactly kDay, is left
    // out.
    const HttpResponse csv = side.ExportSnapshots(Get("/export/snapshots.csv", {{"to", "2018-11-20"}}), false);
    ASSERT_EQ(csv.status, 200) << csv.body;
    bool whole = false;
    EXPECT_EQ(BodyOf(csv, &whole),
              "player,seq,time,time_ms,event,event_id,EndState,Length,LevelNumber,Os,Reason,Type,Version,other_keys\r\n"
              "p1,1,2018-11-20T00:00:01.000,1000,Session_Start,69,,,,android,,,1.0,\r\n"
              "p1,2,2018-11-20T00:00:02.500,2500,Level_Finished,59,true,,4,,,,,\"{\"\"key 99\"\":7}\"\r\n");

    // `from` includes the first millisecond of its day, so this picks up exactly the record the
    // CSV export left out.
    const HttpResponse lines = side.ExportSnapshots(Get("/export/snapshots.jsonl", {{"from", "2018-11-21"}}), true);
    EXPECT_TRUE(whole);
    ASSERT_EQ(lines.status, 200) << lines.body;
    EXPECT_EQ(lines.contentType, "application/x-ndjson; charset=utf-8");
    // Unlike the CSV, which leaves an empty field for a key the snapshot lacks, a JSON line lists
    // only the keys it has. The seq is 3 because the numbers run on from p1's two records.
    EXPECT_EQ(BodyOf(lines),
              "{\"event\":\"No_Ad\",\"event_id\":63,\"keys\":{\"Reason\":\"Interval\",\"Type\":\"Free, Gems\"},"
              "\"player\":\"p2\",\"seq\":3,\"time\":\"2018-11-21T00:00:00.000\",\"time_ms\":86400000}\n");

    // Only the headers are cleared, so the missing token is the one difference from a request that
    // is let in.
    HttpRequest anonymous = Get("/export/snapshots.csv");
    anonymous.headers.clear();
    EXPECT_EQ(side.ExportSnapshots(anonymous, false).status, 401);
    EXPECT_EQ(side.ExportTable(anonymous, "daily").status, 401);
    EXPECT_EQ(side.Players(anonymous).status, 401);
    // A bad filter is answered with a status, which has to be settled before any of the body is
    // streamed.
    EXPECT_EQ(side.ExportSnapshots(Get("/export/snapshots.csv", {{"from", "yesterday"}}), false).status, 400);

    // A client that goes away stops the export: no more rows are read for it.
    int sends = 0;
    const bool ended = side.ExportSnapshots(Get("/export/snapshots.jsonl"), true).streamBody([&](std::string_view) {
        // Takes the first piece and refuses the second. The store holds three snapshots, so a
        // count of 2 shows that nothing was sent after the refusal.
        return ++sends < 2;
    });
    EXPECT_FALSE(ended);
    EXPECT_EQ(sends, 2);
}

TEST_F(DashboardPagesTest, PlayersListedByPrefixAndAPlayersSummaryAboveItsPagedLog) {
    // 55 ids of equal width, pl-1000 to pl-1054, so that their text order is their number order
    // and they run over one page of 50.
    for (int p = 0; p < 55; ++p) Add("pl-" + std::to_string(1000 + p), 71, {}, kDay);
    Add("<b>x</b>", 71, {}, kDay);
    // Together with its snapshot from the loop this gives pl-1003 three snapshots, one session,
    // version 2.0 and furthest level 12. All three fall within the same second, so first and last
    // seen read the same.
    Start("pl-1003", kDay + 10, "2.0");
    Add("pl-1003", LevelStarted, {IntKey(ReadKeys::StartedLevel, 12)}, kDay + 20);

    const HttpResponse first = side.Players(Get("/players", {{"prefix", "pl-"}}));
    ASSERT_EQ(first.status, 200);
    EXPECT_TRUE(Has(first.body,
                    "<a href=\"/player?id=pl-1003\">pl-1003</a></td><td class=\"text\">2018-11-21 "
                    "00:00:00</td><td class=\"text\">2018-11-21 00:00:00</td><td>3</td><td>1</td><td "
                    "class=\"text\">12</td><td>0</td><td>0</td><td class=\"text\">2.0</td>"))
        << first.body;
    // The link carries the last id shown, and the next page begins after it: pl-1000 to pl-1049
    // here, pl-1050 to pl-1054 there, where no further link follows.
    EXPECT_TRUE(Has(first.body, "href=\"/players?prefix=pl-&amp;after=pl-1049\"")) << first.body;
    EXPECT_FALSE(Has(first.body, "pl-1050"));
    const HttpResponse next = side.Players(Get("/players", {{"prefix", "pl-"}, {"after", "pl-1049"}}));
    EXPECT_TRUE(Has(next.body, "pl-1054"));
    EXPECT_FALSE(Has(next.body, "next-players"));
    // The prefix is matched as typed and finds the player whose id is markup; the id may appear
    // only in its escaped form.
    const HttpResponse hostile = side.Players(Get("/players", {{"prefix", "<b>"}}));
    EXPECT_TRUE(Has(hostile.body, "&lt;b&gt;x&lt;/b&gt;")) << hostile.body;
    EXPECT_FALSE(Has(hostile.body, "<b>x"));
    // A percent sign is an ordinary character in a prefix. Taken as a wildcard of SQL's LIKE it
    // would list every player.
    EXPECT_TRUE(Has(side.Players(Get("/players", {{"prefix", "%"}})).body, "No player's id begins with that."));

    // Five more than the 1000 a page holds, so the log needs a second, short page.
    for (int i = 0; i < 1005; ++i) Add("long", 71, {}, 1000 + i);
    const HttpResponse log = side.Player(Get("/player", {{"id", "long"}}));
    EXPECT_TRUE(
        Has(log.body, "<p id=\"player-count\">1005 snapshots, 1 to 1000 shown (1000 a page), in time order.</p>"))
        << log.body.substr(0, 2000);
    // start counts from 0 while the text counts from 1: start=1000 opens at snapshot 1001.
    EXPECT_TRUE(Has(log.body, "href=\"/player?id=long&amp;start=1000\""));
    // This player has snapshots but no session start among them, so the summary says 0 sessions.
    EXPECT_TRUE(Has(log.body, "<td id=\"sessions\">0</td>"));
    const HttpResponse last = side.Player(Get("/player", {{"id", "long"}, {"start", "1000"}}));
    EXPECT_TRUE(Has(last.body, "1005 snapshots, 1001 to 1005 shown")) << last.body.substr(0, 2000);
    EXPECT_TRUE(Has(last.body, "href=\"/player?id=long&amp;start=0\""));
    // A negative start is refused, not taken as 0.
    EXPECT_EQ(side.Player(Get("/player", {{"id", "long"}, {"start", "-1"}})).status, 400);

    // The version and the OS in the summary come from the player's session start, the level from
    // its level start.
    const HttpResponse summary = side.Player(Get("/player", {{"id", "pl-1003"}}));
    for (const char* part : {"<td id=\"furthest-level\">12</td>", "<td id=\"version\">2.0</td>",
                             "<td id=\"os\">android</td>", "<td id=\"first-seen\">2018-11-21 00:00:00</td>"}) {
        EXPECT_TRUE(Has(summary.body, part)) << part << ": " << summary.body;
    }
}

TEST(SvgChartTest, TicksAtRoundNumbersWholeLabelsAndATitlePerBar) {
    const std::string label = "Rewarded_Video_Free_Gems_On_Map";
    // One series and two bars of 7 and 13. The ticks go in steps of 5 up to the first one that
    // covers the highest bar, 15, so there must be no 20.
    const std::string svg = Server::SvgChart::Bars("Ads", {{"watched", "#0a0"}}, {{label, {7}}, {"b", {13}}});
    for (const char* tick : {">0</text>", ">5</text>", ">10</text>", ">15</text>"}) {
        EXPECT_TRUE(Has(svg, tick)) << tick << ": " << svg;
    }
    EXPECT_FALSE(Has(svg, ">20</text>"));
    // A long label must not be shortened; the bar's title repeats it with the series' name and the
    // value.
    EXPECT_TRUE(Has(svg, ">" + label + "</text>")) << "the label is whole";
    EXPECT_TRUE(Has(svg, "<title>" + label + ", watched 7</title>"));
    EXPECT_TRUE(Has(svg, "<title>b, watched 13</title>"));
}

}  // namespace
}  // namespace Orvane::Testing
