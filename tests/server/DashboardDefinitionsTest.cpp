// What each dashboard figure means, on hand-made stores where the definitions meet their edges,
// the same cases on SQLite and on PostgreSQL: a player active either side of midnight, a session
// without its end, a level won by a player who did not start it in the range, a player who moved
// to another version; and the player list, a player's summary and the filtered snapshot export.
#include <gtest/gtest.h>

#include "ReadSideFixture.h"

namespace Orvane::Testing {
namespace {

using namespace ReadEvents;
using Server::DashboardFilter;
using Server::DashboardKeyIds;

// Writes small event logs by hand and compares what the read side reports with figures worked out
// on paper. Times are milliseconds and kDay is 24 * 60 * 60 * 1000, so kDay * 3 + 1000 falls on
// day 3. Each test adds events through Start and Add, then reads them back through source, either
// as whole figures by way of Figures or as players, summaries, pages and snapshots. Every test
// runs once for each store, and the expected values are the same for both.
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int32_t kOtherEvent = 71;  // an event no figure reads the keys of

// Tells the reads which key of each event holds the level, placement, version and so on. The ids
// must be those the tests attach to their events, or the figures would come out empty.
DashboardKeyIds FixtureKeyIds() {
    DashboardKeyIds ids;
    ids.startedLevel = ReadKeys::StartedLevel;
    ids.finishedLevel = ReadKeys::FinishedLevel;
    ids.endState = ReadKeys::EndState;
    ids.restartedLevel = ReadKeys::RestartedLevel;
    ids.watchedPlacement = ReadKeys::WatchedType;
    ids.refusedPlacement = ReadKeys::RefusedType;
    ids.refusedReason = ReadKeys::Reason;
    ids.sessionVersion = ReadKeys::Version;
    ids.sessionOs = ReadKeys::Os;
    ids.sessionLength = ReadKeys::Length;
    return ids;
}

// Both ends belong to the range, so Days(4, 4) is day 4 alone. An empty version or OS sets no
// limit on it.
DashboardFilter Days(std::int64_t from, std::int64_t to, std::string version = "", std::string os = "") {
    DashboardFilter filter;
    filter.fromDay = from;
    filter.toDay = to;
    filter.version = std::move(version);
    filter.os = std::move(os);
    return filter;
}

// Leaves the day bounds as the filter has them by default, which takes in all days.
DashboardFilter Version(std::string version) {
    DashboardFilter filter;
    filter.version = std::move(version);
    return filter;
}

class DashboardDefinitionsTest : public ReadStoreTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Runs before each test, so a test finds only the events it adds itself. The parameter picks
    // the store, and any name but "postgres" opens SQLite.
    void SetUp() override {
        if (std::string(GetParam()) == "postgres") {
            OpenPostgres();
        } else {
            OpenSqlite();
        }
    }

    // Only the session start carries the version and OS. Other events have neither, so a filter on
    // them has to work out which session an event belongs to.
    void Start(const std::string& player, std::int64_t timeMs, const std::string& version = "1.0",
               const std::string& os = "android") {
        Add(player, SessionStart, {TextKey(ReadKeys::Version, version), TextKey(ReadKeys::Os, os)}, timeMs);
    }

    // Uses EXPECT because ASSERT needs a function returning void. After a failed read the caller
    // goes on with empty figures, and the test is already marked as failed.
    Server::DashboardFigures Figures(const DashboardFilter& filter = {}) {
        auto figures = source->ReadFigures(FixtureKeyIds(), filter);
        EXPECT_TRUE(figures) << figures.error().Describe();
        return figures ? std::move(*figures) : Server::DashboardFigures{};
    }
};

// The lambda puts the store's name into the test name in place of an index, so a failure shows
// which store it came from.
INSTANTIATE_TEST_SUITE_P(Stores, DashboardDefinitionsTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(DashboardDefinitionsTest, APlayerActiveEitherSideOfMidnightIsActiveOnBothDaysAndNewOnTheFirst) {
    Start("p1", kDay * 3 + 1000);
    // The last millisecond of day 3; the next event, one millisecond later, is the first of day 4.
    Add("p1", kOtherEvent, {}, kDay * 4 - 1);
    Add("p1", kOtherEvent, {}, kDay * 4);
    Start("p2", kDay * 4 + 5);

    const auto all = Figures();
    EXPECT_EQ(all.players, 2);
    ASSERT_EQ(all.perDay.size(), 2u);
    EXPECT_EQ(all.perDay.at(3).players, 1);
    EXPECT_EQ(all.perDay.at(3).newPlayers, 1);
    EXPECT_EQ(all.perDay.at(3).snapshots, 2);
    EXPECT_EQ(all.perDay.at(4).players, 2);
    EXPECT_EQ(all.perDay.at(4).newPlayers, 1);
    // p1 is the cohort of day 3 and its event on day 4 is the return after one day. p2 is the
    // cohort of day 4 and never comes back, so its d1 is 0.
    EXPECT_EQ(all.retention.at(3).installs, 1);
    EXPECT_EQ(all.retention.at(3).d1, 1);
    EXPECT_EQ(all.retention.at(4).installs, 1);
    EXPECT_EQ(all.retention.at(4).d1, 0);
    EXPECT_EQ(all.span.firstDay, 3);
    EXPECT_EQ(all.span.lastDay, 4);

    // From the second day on: p1 is active but not new, and its day is no cohort of the range.
    const auto second = Figures(Days(4, 4));
    EXPECT_EQ(second.players, 2);
    // The two are p1's event at midnight and p2's session start.
    EXPECT_EQ(second.snapshots, 2);
    ASSERT_EQ(second.perDay.size(), 1u);
    // This one is p2: p1 was first seen on day 3, and a range starting later does not make it new
    // again.
    EXPECT_EQ(second.perDay.at(4).newPlayers, 1);
    ASSERT_EQ(second.retention.size(), 1u);
    EXPECT_EQ(second.retention.count(4), 1u);
    EXPECT_EQ(second.span.firstDay, 3) << "the span is the store's, whatever the filter";
}

TEST_P(DashboardDefinitionsTest, ASessionWithoutItsEndCountsAsASessionWithNoSeconds) {
    Start("p1", kDay * 5);
    // The end comes 91 seconds after the start but reports 90.75, so the expected 90 shows that
    // the length is read from the key, not from the two times.
    Add("p1", SessionEnd, {FloatKey(ReadKeys::Length, 90.75f)}, kDay * 5 + 91'000);
    Start("p1", kDay * 5 + 200'000);  // never ended
    Start("p1", kDay * 5 + 400'000);
    Add("p1", SessionEnd, {FloatKey(ReadKeys::Length, -3.0f)}, kDay * 5 + 401'000);  // a length that cannot be
    Start("p1", kDay * 5 + 500'000);
    Add("p1", SessionEnd, {}, kDay * 5 + 501'000);  // no length at all
    Start("p2", kDay * 6);
    Add("p2", SessionEnd, {FloatKey(ReadKeys::Length, 30.0f)}, kDay * 6 + 30'000);

    const auto figures = Figures();
    // Sessions are counted by their starts, so all four of p1 count, whether they ended or not.
    EXPECT_EQ(figures.perDay.at(5).sessions, 4);
    // 90.75 is cut to 90; the negative length, the absent length and the absent end each add
    // nothing.
    EXPECT_EQ(figures.perDay.at(5).sessionSeconds, 90);
    EXPECT_EQ(figures.perDay.at(6).sessions, 1);
    EXPECT_EQ(figures.perDay.at(6).sessionSeconds, 30);
    // Maps a length in whole seconds to the number of sessions that had it. The three sessions
    // without a usable length are left out, not entered under 0.
    EXPECT_EQ(figures.sessionLengths, (std::map<std::int64_t, std::int64_t>{{30, 1}, {90, 1}}));
}

TEST_P(DashboardDefinitionsTest, ALevelWonByAPlayerWhoDidNotStartItInTheRange) {
    Start("p1", kDay * 1);
    Add("p1", LevelStarted, {IntKey(ReadKeys::StartedLevel, 3)}, kDay * 1 + 10);
    Add("p1", LevelFinished, {IntKey(ReadKeys::FinishedLevel, 3), BoolKey(ReadKeys::EndState, true)}, kDay * 2);
    Start("p2", kDay * 2);
    // p2 loses and then wins. Both starts have the same time and keys and must still count as two.
    for (bool won : {false, true}) {
        Add("p2", LevelStarted, {IntKey(ReadKeys::StartedLevel, 3)}, kDay * 2 + 10);
        Add("p2", LevelFinished, {IntKey(ReadKeys::FinishedLevel, 3), BoolKey(ReadKeys::EndState, won)}, kDay * 2 + 20);
    }
    Add("p2", LevelRestarted, {IntKey(ReadKeys::RestartedLevel, 3)}, kDay * 2 + 30);

    struct Case {
        const char* what;
        DashboardFilter filter;
        Server::LevelFigures level;
    };
    // Over every day p1 gives one start and one win, p2 two starts, one loss, one win and one
    // restart: 3, 2, 1, 1. On the second day p1's start drops out but its win stays, so two
    // players won a level that only one started.
    const Case cases[] = {
        // started won lost restarted, then players started and won
        {"every day", {}, {3, 2, 1, 1, 2, 2}},
        {"the second day: p1 won a level it started the day before", Days(2, 2), {2, 2, 1, 1, 1, 2}},
        {"the first day", Days(1, 1), {1, 0, 0, 0, 1, 0}},
    };
    for (const Case& one : cases) {
        const auto figures = Figures(one.filter);
        // ASSERT ends the test here if the level is absent; the at() below would throw instead.
        ASSERT_EQ(figures.funnel.count(3), 1u) << one.what;
        const auto& level = figures.funnel.at(3);
        EXPECT_EQ(level.started, one.level.started) << one.what;
        EXPECT_EQ(level.won, one.level.won) << one.what;
        EXPECT_EQ(level.lost, one.level.lost) << one.what;
        EXPECT_EQ(level.restarted, one.level.restarted) << one.what;
        EXPECT_EQ(level.playersStarted, one.level.playersStarted) << one.what;
        EXPECT_EQ(level.playersWon, one.level.playersWon) << one.what;
    }
}

TEST_P(DashboardDefinitionsTest, APlayerOnTwoVersionsCountsUnderEachForItsOwnSnapshots) {
    // Counted under 1.0 although it comes 100 ms before that session starts, which brings the
    // snapshots of 1.0 to three: 100, 200 and 300.
    Add("p1", kOtherEvent, {}, 100);  // before the first session start: belongs to it
    Start("p1", 200, "1.0");
    Add("p1", LevelStarted, {IntKey(ReadKeys::StartedLevel, 1)}, 300);
    Start("p1", kDay + 100, "2.0");
    Add("p1", AdWatched, {TextKey(ReadKeys::WatchedType, "After_Level")}, kDay + 200);
    Add("p2", kOtherEvent, {}, 500);  // never started a session: no version

    struct Case {
        const char* what;
        DashboardFilter filter;
        std::int64_t players, snapshots, sessions, newOnDay0, watched;
        std::optional<Server::CohortFigures> cohort0;
    };
    // The six snapshots split into three for 1.0, two for 2.0 and one of p2, which has no version
    // or OS and so drops out of every filtered case. Under 2.0 p1 is not new, as it was first seen
    // under 1.0. The cohort of 1.0 still has a d1 of 1, although p1 returned on 2.0: the filter
    // picks who installed, not which returns count.
    const Case cases[] = {
        {"no filter", {}, 2, 6, 2, 2, 1, Server::CohortFigures{2, 1, 0, 0, 0}},
        {"the first version", Version("1.0"), 1, 3, 1, 1, 0, Server::CohortFigures{1, 1, 0, 0, 0}},
        {"the second version", Version("2.0"), 1, 2, 1, 0, 1, std::nullopt},
        {"the second version on another OS", Days(0, 9, "2.0", "ios"), 0, 0, 0, 0, 0, std::nullopt},
        {"an OS alone", Days(0, 9, "", "android"), 1, 5, 2, 1, 1, Server::CohortFigures{1, 1, 0, 0, 0}},
    };
    for (const Case& one : cases) {
        const auto figures = Figures(one.filter);
        EXPECT_EQ(figures.players, one.players) << one.what;
        EXPECT_EQ(figures.snapshots, one.snapshots) << one.what;
        std::int64_t sessions = 0;
        for (const auto& [day, counts] : figures.perDay) sessions += counts.sessions;
        EXPECT_EQ(sessions, one.sessions) << one.what;
        const auto day0 = figures.perDay.find(0);
        // Day 0 may have no entry at all, as under 2.0, and that reads as no new players.
        EXPECT_EQ(day0 == figures.perDay.end() ? 0 : day0->second.newPlayers, one.newOnDay0) << one.what;
        const auto placement = figures.placements.find("After_Level");
        EXPECT_EQ(placement == figures.placements.end() ? 0 : placement->second.watched, one.watched) << one.what;
        ASSERT_EQ(figures.retention.count(0), one.cohort0 ? 1u : 0u) << one.what;
        if (one.cohort0) {
            EXPECT_EQ(figures.retention.at(0).installs, one.cohort0->installs) << one.what;
            EXPECT_EQ(figures.retention.at(0).d1, one.cohort0->d1) << one.what;
        }
        // The same for every case, even the one that matches nothing: the span lists what the
        // store holds, not what the filter leaves.
        EXPECT_EQ(figures.span.versions, (std::set<std::string>{"1.0", "2.0"})) << one.what;
        EXPECT_EQ(figures.span.oses, (std::set<std::string>{"android"})) << one.what;
    }
}

TEST_P(DashboardDefinitionsTest, RetentionCountsTheReturnsOnTheCohortsDaysLater) {
    for (int p = 0; p < 4; ++p) Start("r" + std::to_string(p), kDay * 10 + p);
    // Counted from day 10, the returns fall on day 11 for d1, 17 for d7, 24 for d14 and 40 for
    // d30, so each column gets exactly one player.
    Add("r0", kOtherEvent, {}, kDay * 11);
    Add("r0", kOtherEvent, {}, kDay * 17);
    Add("r1", kOtherEvent, {}, kDay * 24 + 1);
    Add("r2", kOtherEvent, {}, kDay * 40);
    Add("r3", kOtherEvent, {}, kDay * 12);  // a day no column shows

    // The return days lie after the range: they still count.
    const auto figures = Figures(Days(10, 10));
    ASSERT_EQ(figures.retention.size(), 1u);
    const auto& cohort = figures.retention.at(10);
    EXPECT_EQ(cohort.installs, 4);
    EXPECT_EQ(cohort.d1, 1);
    EXPECT_EQ(cohort.d7, 1);
    EXPECT_EQ(cohort.d14, 1);
    EXPECT_EQ(cohort.d30, 1);
}

TEST_P(DashboardDefinitionsTest, PlayersListedByPrefixInPagesWithTheirSummaries) {
    // Enough players to spread over the store's files; ids that would be patterns if not bound.
    for (int p = 0; p < 12; ++p) Start("ab-" + std::to_string(100 + p), kDay + p);
    Start("a%", 5);
    Start("a_c", 5);
    Start("x", 5);
    // A second session of a player already added. It must not list the player twice, and it makes
    // 2.0 the version its summary shows.
    Start("ab-105", kDay * 3, "2.0");
    Add("ab-105", LevelStarted, {IntKey(ReadKeys::StartedLevel, 7)}, kDay * 3 + 1);
    // A lost level above the one started: the furthest level is expected to be 9, so reaching a
    // level counts without winning it.
    Add("ab-105", LevelFinished, {IntKey(ReadKeys::FinishedLevel, 9), BoolKey(ReadKeys::EndState, false)},
        kDay * 3 + 2);
    Add("ab-105", AdWatched, {TextKey(ReadKeys::WatchedType, "Free_Gems")}, kDay * 3 + 3);
    Add("ab-105", NoAd, {TextKey(ReadKeys::RefusedType, "Free_Gems"), TextKey(ReadKeys::Reason, "Interval")},
        kDay * 3 + 4);

    std::vector<std::string> seen;
    std::string after;
    // Twelve players at five a page take three pages. The bound of ten ends the loop even if next
    // never came back empty.
    for (int page = 0; page < 10; ++page) {
        auto list = source->ReadPlayers(FixtureKeyIds(), "ab-", after, 5);
        ASSERT_TRUE(list) << list.error().Describe();
        for (const auto& player : list->players) seen.push_back(player.playerId);
        if (!list->next) break;
        after = *list->next;
    }
    std::vector<std::string> expected;
    for (int p = 0; p < 12; ++p) expected.push_back("ab-" + std::to_string(100 + p));
    EXPECT_EQ(seen, expected);

    struct Case {
        const char* prefix;
        std::vector<std::string> ids;
    };
    // Read as LIKE patterns, "a%" would match every id starting with a, and "a_" would match "a%"
    // and the ab- ids too. The empty prefix matches everybody and shows the order under a limit of
    // 3: by character code, % before _ before b.
    const Case cases[] = {
        {"a%", {"a%"}}, {"a_", {"a_c"}}, {"", {"a%", "a_c", "ab-100"}}, {"zz", {}}, {"' OR 1=1 --", {}}};
    for (const Case& one : cases) {
        auto list = source->ReadPlayers(FixtureKeyIds(), one.prefix, "", 3);
        ASSERT_TRUE(list) << list.error().Describe();
        std::vector<std::string> ids;
        for (const auto& player : list->players) ids.push_back(player.playerId);
        EXPECT_EQ(ids, one.ids) << one.prefix;
    }

    auto summary = source->ReadSummary(FixtureKeyIds(), "ab-105");
    ASSERT_TRUE(summary) << summary.error().Describe();
    ASSERT_TRUE(summary->has_value());
    const Server::PlayerSummary& one = **summary;
    // Player 105 was added with p = 5, hence kDay + 5.
    EXPECT_EQ(one.firstSeenMs, kDay + 5);
    EXPECT_EQ(one.lastSeenMs, kDay * 3 + 4);
    // Two session starts, a level started, a level finished, an ad watched and an ad refused.
    EXPECT_EQ(one.snapshots, 6);
    EXPECT_EQ(one.sessions, 2);
    EXPECT_EQ(one.furthestLevel, 9);
    EXPECT_EQ(one.adsWatched, 1);
    EXPECT_EQ(one.adsRefused, 1);
    EXPECT_EQ(one.version, "2.0");
    EXPECT_EQ(one.os, "android");
    // "ab-" begins twelve ids but is none of them: a summary needs the whole id, and an unknown
    // one is an empty result, not an error.
    auto nobody = source->ReadSummary(FixtureKeyIds(), "ab-");
    ASSERT_TRUE(nobody);
    EXPECT_FALSE(nobody->has_value());
}

TEST_P(DashboardDefinitionsTest, TheExportGivesTheFilteredSnapshotsWithTheirKeys) {
    Start("p1", 100, "1.0");
    Add("p1", kOtherEvent, {IntKey(30, 4)}, 200);
    Start("p1", kDay + 100, "2.0");
    Add("p1", kOtherEvent, {IntKey(30, 5)}, kDay + 200);
    Start("p2", kDay + 300, "1.0");

    struct Row {
        std::string player;
        std::int64_t timeMs;
        std::string keysJson;
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    const auto collect = [&](const std::string& player, const Server::SnapshotRecord& record) {
        // Keys are kept only for kOtherEvent, so the expected rows need not spell out the version
        // and OS keys of a session start.
        rows.push_back({player, record.timeMs, record.eventId == kOtherEvent ? record.keysJson : ""});
        return true;
    };
    ASSERT_TRUE(source->ReadSnapshots(FixtureKeyIds(), Days(1, 1, "1.0"), collect));
    // Day 1 also holds p1's two snapshots, but they belong to its 2.0 session.
    EXPECT_EQ(rows, (std::vector<Row>{{"p2", kDay + 300, ""}}));

    rows.clear();
    ASSERT_TRUE(source->ReadSnapshots(FixtureKeyIds(), Version("2.0"), collect));
    // Sorted by time first, so the check does not depend on the order in which the export hands
    // out rows.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.timeMs < b.timeMs; });
    ASSERT_EQ(rows.size(), 2u);
    // The value 5 was recorded in the 2.0 session; the 1.0 session recorded 4 under the same key.
    EXPECT_EQ(rows[1].keysJson, R"([[30,5,5]])");

    // A visitor that stops gets no more rows.
    std::size_t calls = 0;
    ASSERT_TRUE(source->ReadSnapshots(FixtureKeyIds(), {}, [&](const std::string&, const Server::SnapshotRecord&) {
        ++calls;
        return false;
    }));
    // One call out of five stored snapshots, and the read still reports success: stopping early is
    // no error.
    EXPECT_EQ(calls, 1u);
}

TEST_P(DashboardDefinitionsTest, APlayersLogInPagesInTimeOrder) {
    // Times fall from 7000 to 1000 while the sequence numbers rise from 1 to 7, so ordering by
    // number would give a different page than ordering by time.
    for (int i = 0; i < 7; ++i) Add("p1", kOtherEvent, {}, 1000 * (7 - i), i + 1);
    auto second = source->ReadPlayerPage("p1", 3, 3);
    ASSERT_TRUE(second) << second.error().Describe();
    EXPECT_EQ(second->total, 7);
    std::vector<std::int64_t> seqs;
    for (const auto& record : second->records) seqs.push_back(record.seq);
    // In time order the log reads 7, 6, 5, 4, 3, 2, 1; skipping three and taking three leaves 4,
    // 3, 2. The total above still counts the whole log.
    EXPECT_EQ(seqs, (std::vector<std::int64_t>{4, 3, 2}));
    // An offset beyond the seven records gives an empty page, not an error.
    auto past = source->ReadPlayerPage("p1", 9, 3);
    ASSERT_TRUE(past);
    EXPECT_TRUE(past->records.empty());
}

}  // namespace
}  // namespace Orvane::Testing
