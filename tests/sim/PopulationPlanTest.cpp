// The plan of a population run: a pure function of the seed and the settings, each
// installation's sessions inside the play hours of their day without overlapping, the install
// day always played, later days as often as the retention curve says, and the mixes followed.
#include <gtest/gtest.h>

#include <map>

#include "sim/host/PushPlayerId.h"
#include "sim/host/population/PopulationPlan.h"

namespace Orvane::Sim {
namespace {

using namespace std::chrono;

// Checks PopulationPlan::Make on its result alone, with no run started. One test compares plans
// made from equal and from different seeds, session by session. The other makes a plan of 1800
// installations, walks each one's sessions in order to check hours, lengths and overlaps, and
// gathers counts on the way. Those counts are then held against the settings' chances, within
// tolerances that leave room for a random sample.
TEST(PopulationPlanTest, SameSeedSamePlanAndAnotherSeedAnother) {
    PopulationSettings settings;
    const std::vector<int> byDay(7, 10);
    const auto one = PopulationPlan::Make(5, settings, byDay);
    const auto again = PopulationPlan::Make(5, settings, byDay);
    const auto other = PopulationPlan::Make(6, settings, byDay);
    ASSERT_EQ(one.installations.size(), 70u);
    auto sameSessions = [](const PlannedInstallation& a, const PlannedInstallation& b) {
        if (a.sessions.size() != b.sessions.size()) return false;
        for (std::size_t i = 0; i < a.sessions.size(); ++i)
            if (a.sessions[i].start != b.sessions[i].start || a.sessions[i].seed != b.sessions[i].seed ||
                a.sessions[i].minutes != b.sessions[i].minutes)
                return false;
        return true;
    };
    int differ = 0;
    for (std::size_t i = 0; i < one.installations.size(); ++i) {
        EXPECT_TRUE(sameSessions(one.installations[i], again.installations[i])) << i;
        EXPECT_EQ(one.installations[i].playerId, PushPlayerIdOf(5, i + 1));
        differ += !sameSessions(one.installations[i], other.installations[i]);
    }
    // Of the 70 installations up to 9 may match by chance; a seed that Make ignored would leave
    // differ at 0.
    EXPECT_GT(differ, 60);
}

TEST(PopulationPlanTest, SessionsFitTheirDayAndFollowTheSettings) {
    PopulationSettings settings;
    settings.retention = {{1, 0.5}, {10, 0.1}};
    // One to five sessions a day, equally likely, which is why no active day may hold more than
    // five below.
    settings.sessionsPerActiveDay = {0.2, 0.2, 0.2, 0.2, 0.2};
    settings.sessionLength = {20, 1.5, 5, 120};
    settings.offline.chance = 0.25;
    const int runDays = 12;
    const auto plan = PopulationPlan::Make(11, settings, std::vector<int>(runDays, 150));
    std::map<int, int> activeAfter;  // day after install -> installations active
    std::map<std::string, int> versions;
    int sessions = 0, offline = 0;
    for (const auto& installation : plan.installations) {
        ++versions[installation.appVersion];
        // front() on an empty list is undefined, so the test stops here if an installation has no
        // session.
        ASSERT_FALSE(installation.sessions.empty());
        EXPECT_EQ(installation.sessions.front().day, installation.installDay) << "the install day is played";
        std::map<int, int> perDay;
        for (std::size_t i = 0; i < installation.sessions.size(); ++i) {
            const PlannedSession& s = installation.sessions[i];
            ++sessions;
            offline += s.offlineToSeconds > s.offlineFromSeconds;
            ++perDay[s.day];
            EXPECT_GE(s.minutes, 5);
            EXPECT_LE(s.minutes, 120);
            const auto midnight = settings.startDate + days(s.day);
            EXPECT_GE(s.start, midnight + hours(PopulationSettings::kFirstHour));
            EXPECT_LE(s.start + seconds(static_cast<long long>(s.minutes * 60)),
                      midnight + hours(PopulationSettings::kLastHour));
            if (i > 0) {
                // Comparing with the session before is enough: when every start is at or after the
                // previous end, no two sessions overlap and the list is in time order.
                const PlannedSession& before = installation.sessions[i - 1];
                EXPECT_GE(s.start, before.start + seconds(static_cast<long long>(before.minutes * 60)))
                    << "sessions of installation " << installation.number << " overlap";
            }
        }
        for (const auto& [day, count] : perDay) {
            EXPECT_LE(count, 5);
            // Adds one for each day played, however many sessions it held, so that share() is a
            // share of installations and not of sessions.
            ++activeAfter[day - installation.installDay];
        }
    }
    // 150 installations a day: those installed by day 12 - n can be seen n days after.
    auto share = [&](int after) { return static_cast<double>(activeAfter[after]) / (150.0 * (runDays - after)); };
    EXPECT_DOUBLE_EQ(share(0), 1.0);
    EXPECT_NEAR(share(1), 0.5, 0.05);
    // Three of the nine days from day 1 to day 10 have passed, so a straight line from 0.5 to 0.1
    // gives about 0.367.
    EXPECT_NEAR(share(4), 0.5 - 0.4 * 3 / 9, 0.05);
    EXPECT_NEAR(share(10), 0.1, 0.05);
    EXPECT_NEAR(static_cast<double>(offline) / sessions, 0.25, 0.03);
    const double installations = static_cast<double>(plan.installations.size());
    EXPECT_NEAR(versions["1.1.9"] / installations, 0.6, 0.04);
    EXPECT_NEAR(versions["1.1.7"] / installations, 0.1, 0.03);
}

}  // namespace
}  // namespace Orvane::Sim
