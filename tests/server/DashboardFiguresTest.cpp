// The dashboard's counts from hand-made stores with known answers, the same cases on SQLite and
// on PostgreSQL: the level funnel, the ad placements and their refusal reasons, totals and days
// over the whole store, one player's snapshots in time order; and the count of upload answers
// per hour.
#include <gtest/gtest.h>

#include <chrono>

#include "ReadSideFixture.h"
#include "server/read/ReadSide.h"

namespace Orvane::Testing {
namespace {

using namespace ReadEvents;
using Server::DashboardKeyIds;

// The ids double as roles: the level number and the placement each sit under a different key
// depending on the event, so ReadFigures has to be told which id to read for a start, a finish, a
// restart, a watched ad and a refusal. A role left out here would stay at its default and its
// counts would miss their level or placement.
DashboardKeyIds FixtureKeyIds() {
    DashboardKeyIds ids;
    ids.startedLevel = ReadKeys::StartedLevel;
    ids.finishedLevel = ReadKeys::FinishedLevel;
    ids.endState = ReadKeys::EndState;
    ids.restartedLevel = ReadKeys::RestartedLevel;
    ids.watchedPlacement = ReadKeys::WatchedType;
    ids.refusedPlacement = ReadKeys::RefusedType;
    ids.refusedReason = ReadKeys::Reason;
    return ids;
}

// The parameter names the store, and SetUp opens it before each test body, so the bodies only call
// Add and then read through source. Any parameter other than "postgres" opens SQLite.
class DashboardFiguresTest : public ReadStoreTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "postgres") {
            OpenPostgres();
        } else {
            OpenSqlite();
        }
    }
};

// The parameter itself becomes the suffix of the test's name, so each value has to be unique and
// made only of characters gtest accepts in a name.
INSTANTIATE_TEST_SUITE_P(Stores, DashboardFiguresTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

// For level 1 the two finishes differ only in EndState: false counts as lost and true as won,
// which gives 2 started, 1 won, 1 lost and 1 restarted.
TEST_P(DashboardFiguresTest, LevelStartedTwiceWonOnceRestartedOnce) {
    Add("p1", LevelStarted, {IntKey(ReadKeys::StartedLevel, 1)});
    Add("p1", LevelFinished, {IntKey(ReadKeys::FinishedLevel, 1), BoolKey(ReadKeys::EndState, false)});
    Add("p1", LevelRestarted, {IntKey(ReadKeys::RestartedLevel, 1)});
    Add("p1", LevelStarted, {IntKey(ReadKeys::StartedLevel, 1)});
    Add("p1", LevelFinished, {IntKey(ReadKeys::FinishedLevel, 1), BoolKey(ReadKeys::EndState, true)});
    Add("p2", LevelStarted, {IntKey(ReadKeys::StartedLevel, 2)});
    // A start without its level number, and a finish without its end state (neither won nor lost).
    Add("p2", LevelStarted, {});
    Add("p2", LevelFinished, {IntKey(ReadKeys::FinishedLevel, 2)});

    auto figures = source->ReadFigures(FixtureKeyIds());
    ASSERT_TRUE(figures) << figures.error().Describe();
    // The rows are level 1, level 2 and the one without a level.
    ASSERT_EQ(figures->funnel.size(), 3u);
    const auto& one = figures->funnel.at(1);
    EXPECT_EQ(one.started, 2);
    EXPECT_EQ(one.won, 1);
    EXPECT_EQ(one.lost, 1);
    EXPECT_EQ(one.restarted, 1);
    const auto& two = figures->funnel.at(2);
    EXPECT_EQ(two.started, 1);
    EXPECT_EQ(two.won + two.lost, 0);
    // A start with no level number is kept under nullopt instead of being dropped, so the starts
    // still add up to all four that were written.
    EXPECT_EQ(figures->funnel.at(std::nullopt).started, 1);
}

TEST_P(DashboardFiguresTest, PlacementRefusedForTwoReasons) {
    Add("p1", NoAd, {TextKey(ReadKeys::RefusedType, "After_Level"), TextKey(ReadKeys::Reason, "NoInternet")});
    Add("p1", NoAd, {TextKey(ReadKeys::RefusedType, "After_Level"), TextKey(ReadKeys::Reason, "Interval")});
    Add("p2", NoAd, {TextKey(ReadKeys::RefusedType, "After_Level"), TextKey(ReadKeys::Reason, "NoInternet")});
    Add("p2", AdWatched, {TextKey(ReadKeys::WatchedType, "After_Level")});
    Add("p2", AdWatched, {TextKey(ReadKeys::WatchedType, "Free_Gems")});
    Add("p2", AdWatched, {TextKey(ReadKeys::WatchedType, "Free_Gems")});

    auto figures = source->ReadFigures(FixtureKeyIds());
    ASSERT_TRUE(figures) << figures.error().Describe();
    ASSERT_EQ(figures->placements.size(), 2u);
    const auto& afterLevel = figures->placements.at("After_Level");
    EXPECT_EQ(afterLevel.watched, 1);
    EXPECT_EQ(afterLevel.Refused(), 3);
    // The whole map is compared, so a reason that should not be there fails the test as well as a
    // wrong count; 1 and 2 make up the 3 of Refused().
    EXPECT_EQ(afterLevel.refusedByReason, (std::map<std::string, std::int64_t>{{"Interval", 1}, {"NoInternet", 2}}));
    EXPECT_EQ(figures->placements.at("Free_Gems").watched, 2);
    EXPECT_EQ(figures->placements.at("Free_Gems").Refused(), 0);
}

TEST_P(DashboardFiguresTest, KeysTheFileDoesNotDeclareCountUnderNoLevel) {
    // Each store counts by the names of the keys file it keeps.
    auto undeclared =
        Formats::KeysFromJson({{"timestamp_ticks", 639029088000000000}, {"keys", nlohmann::json::array()}});
    ASSERT_TRUE(undeclared) << undeclared.error().Describe();
    // SetUp has already opened a store by now. This opens one that keeps the empty key list, and
    // it has to come before Add so that the start is written there.
    if (std::string(GetParam()) == "sqlite") {
        OpenSqliteKeeping(*undeclared);
    } else {
        OpenPostgresKeeping(*undeclared);
    }
    Add("p1", LevelStarted, {IntKey(ReadKeys::StartedLevel, 4)});
    auto figures = source->ReadFigures(DashboardKeyIds{});
    ASSERT_TRUE(figures) << figures.error().Describe();
    ASSERT_EQ(figures->funnel.size(), 1u);
    // The start was written with level 4, but with no key declared the number cannot be found by
    // name, so the event counts under nullopt and level 4 gets no row.
    EXPECT_EQ(figures->funnel.at(std::nullopt).started, 1);
}

TEST_P(DashboardFiguresTest, TotalsAndDaysAddUpOverTheStoresFiles) {
    constexpr std::int64_t kDay = 86'400'000;
    // Enough players that they land in several of the store's files.
    for (int p = 0; p < 20; ++p) Add("player-" + std::to_string(p), 69, {}, kDay * 3 + 5);
    // The last millisecond of day 3; the next Add, one millisecond later, is the first of day 4.
    Add("player-0", 70, {}, kDay * 4 - 1);
    Add("player-0", 70, {}, kDay * 4);
    Add("player-1", 70, {}, -1);  // a device clock before the time base: the day before it

    auto figures = source->ReadFigures(FixtureKeyIds());
    ASSERT_TRUE(figures) << figures.error().Describe();
    // 20 players with one snapshot each and three more from two of the same players: 23 snapshots,
    // still 20 players.
    EXPECT_EQ(figures->snapshots, 23);
    EXPECT_EQ(figures->players, 20);
    EXPECT_EQ(figures->perEvent, (std::map<std::int32_t, std::int64_t>{{69, 20}, {70, 3}}));
    // Days without snapshots get no row, so 0 to 2 are absent. Time -1 has to round down to day
    // -1; a division that cuts towards zero would put it in day 0.
    ASSERT_EQ(figures->perDay.size(), 3u);
    EXPECT_EQ(figures->perDay.at(-1).snapshots, 1);
    // player-0 has two snapshots on day 3 but is one player, hence 20 players and 21 snapshots.
    EXPECT_EQ(figures->perDay.at(3).players, 20);
    EXPECT_EQ(figures->perDay.at(3).snapshots, 21);
    EXPECT_EQ(figures->perDay.at(4).players, 1);
    EXPECT_EQ(figures->perDay.at(4).snapshots, 1);
}

TEST_P(DashboardFiguresTest, OnePlayerInTimeOrderUpToTheLimit) {
    Add("p1", 69, {}, 5000, 1);
    Add("p1", 70, {}, 1000, 2);  // a later record with an earlier device time comes first
    Add("p1", 58, {}, 3000, 3);
    Add("p2", 58, {}, 2000, 1);

    auto all = source->ReadPlayer("p1", 10);
    ASSERT_TRUE(all) << all.error().Describe();
    EXPECT_EQ(all->total, 3);
    ASSERT_EQ(all->records.size(), 3u);
    EXPECT_EQ(all->records[0].seq, 2);
    EXPECT_EQ(all->records[1].seq, 3);
    EXPECT_EQ(all->records[2].seq, 1);

    // The limit cuts the records after sorting by time, leaving seq 2 and 3, while total still
    // tells how many the player has.
    auto first = source->ReadPlayer("p1", 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->total, 3);
    ASSERT_EQ(first->records.size(), 2u);
    EXPECT_EQ(first->records[1].seq, 3);

    // An unknown player is a good answer with nothing in it, not an error.
    auto nobody = source->ReadPlayer("p3", 10);
    ASSERT_TRUE(nobody);
    EXPECT_EQ(nobody->total, 0);
    EXPECT_TRUE(nobody->records.empty());
}

// A plain TEST outside the parameterised suite, because it concerns only the SQLite source and
// needs no opened store. The folder exists but is empty, and reading it has to fail with a message
// instead of giving figures that are all zero.
TEST(SqliteDashboardSourceTest, AStoreFolderWithoutTheStoresFilesIsAnError) {
    TempFolder empty;
    const Server::SqliteDashboardSource missing(empty.path());
    auto figures = missing.ReadFigures(FixtureKeyIds());
    ASSERT_FALSE(figures);
    EXPECT_NE(figures.error().message.find("the store has no file"), std::string::npos) << figures.error().message;
}

}  // namespace
}  // namespace Orvane::Testing
