// The population section of a scenario: its defaults written and read back, the retention
// curve between and beyond its points, installs per day scaled to a total, and every refusal.
#include <gtest/gtest.h>

#include "sim/host/population/PopulationSettings.h"

namespace Orvane::Sim {
namespace {

// Drives PopulationSettings without making a plan or a run. Sections are parsed from JSON text,
// and the results are checked through ToJson, RetentionOn and InstallsByDay, or through the error
// message when Parse refuses. Parse and InstallsByDay return a result that holds either a value or
// an error, so each test asserts ok() before it uses the value, and the refusals assert the
// opposite before reading the error.
TEST(PopulationSettingsTest, EmptySectionIsTheDefaultAndReadsBackTheSame) {
    auto empty = PopulationSettings::Parse("{}");
    ASSERT_TRUE(empty.ok()) << empty.error().Describe();
    EXPECT_EQ(empty->ToJson(), PopulationSettings{}.ToJson());
    auto parsed = PopulationSettings::Parse(R"({"days": 30, "installsPerDay": [50, 20, 0, 10],
        "retention": {"1": 0.5, "30": 0.1}, "sessionsPerActiveDay": [0.25, 0.25, 0.5],
        "sessionMinutes": {"median": 4, "spread": 0.2, "min": 2, "max": 9},
        "appVersions": {"2.0.0": 1}, "osVersions": {"Android 15": 0.25, "Android 10": 0.75},
        "offline": {"chance": 0.5, "minSeconds": 5, "maxSeconds": 6}, "startDate": "2027-01-04"})");
    ASSERT_TRUE(parsed.ok()) << parsed.error().Describe();
    // Parsing what ToJson wrote and writing it again must give the same text, so a field that one
    // side forgot or changed shows up as a difference.
    auto again = PopulationSettings::Parse(parsed->ToJson());
    ASSERT_TRUE(again.ok()) << again.error().Describe();
    EXPECT_EQ(again->ToJson(), parsed->ToJson());
    EXPECT_EQ(again->installsPerDay, (std::vector<int>{50, 20, 0, 10}));
    EXPECT_EQ(FormatUtcDate(again->startDate), "2027-01-04");
    // The input names Android 15 first, yet Android 10 comes first after the round trip: the mix
    // ends up in name order, not in the order it was written.
    EXPECT_EQ(again->osVersions.front().text, "Android 10");
}

TEST(PopulationSettingsTest, RetentionIsInterpolatedBetweenItsPoints) {
    PopulationSettings p;
    p.retention = {{1, 0.40}, {7, 0.16}, {30, 0.05}};
    // Day 0 is 1 without having a point. Day 4 is 3 of the 6 days from 1 to 7, so 0.40 - 0.24 * 3
    // / 6 = 0.28; day 18 is 11 of the 23 days from 7 to 30, about 0.107. Day 90 keeps the last
    // point's chance.
    const std::pair<int, double> cases[] = {{0, 1.0},   {1, 0.40}, {4, 0.28}, {7, 0.16}, {18, 0.16 - 0.11 * 11 / 23},
                                            {30, 0.05}, {90, 0.05}};
    for (const auto& [day, chance] : cases) EXPECT_NEAR(p.RetentionOn(day), chance, 1e-12) << "day " << day;
    // With a single point the curve is flat on both sides, so day 1, before the point, also gets
    // 0.2 and not a value on the way down from 1.
    p.retention = {{7, 0.2}};
    EXPECT_DOUBLE_EQ(p.RetentionOn(1), 0.2);
    EXPECT_DOUBLE_EQ(p.RetentionOn(8), 0.2);
}

TEST(PopulationSettingsTest, InstallsPerDayKeepTheirShapeScaledToTheTotal) {
    struct Case {
        const char* section;
        // Without a total the counts are used as they are written; with one they only set the
        // proportions.
        std::optional<std::int64_t> total;
        std::vector<int> byDay;
    };
    // Three equal days sharing 10 come to 3.33 each, and the installation left over goes to the
    // first day: 4, 3, 3. A list shorter than the run leaves the later days at 0. Entries past the
    // last day carry no weight, so [1, 1, 50] over 2 days splits 5 into 3 and 2 and ignores the
    // 50.
    const Case cases[] = {
        {R"({"days": 3, "installsPerDay": 7})", std::nullopt, {7, 7, 7}},
        {R"({"days": 3, "installsPerDay": 7})", 10, {4, 3, 3}},
        {R"({"days": 4, "installsPerDay": [3, 1]})", std::nullopt, {3, 1, 0, 0}},
        {R"({"days": 4, "installsPerDay": [3, 1]})", 1000, {750, 250, 0, 0}},
        {R"({"days": 2, "installsPerDay": [1, 1, 50]})", 5, {3, 2}},
        {R"({"days": 5, "installsPerDay": 1})", 1, {1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto p = PopulationSettings::Parse(c.section);
        ASSERT_TRUE(p.ok()) << c.section;
        auto byDay = p->InstallsByDay(c.total);
        ASSERT_TRUE(byDay.ok()) << c.section;
        EXPECT_EQ(*byDay, c.byDay) << c.section << " total " << c.total.value_or(0);
    }
}

TEST(PopulationSettingsTest, BadInputIsRefusedWithItsReason) {
    // Several inputs break one rule while keeping another, to show which check answers. The nine
    // session chances add up to 1, so only their number is wrong; 1.5 and -0.5 also add up to 1,
    // so the range of each chance is what refuses them. 2026-02-30 has the right form but is no
    // calendar date.
    const std::pair<const char*, const char*> cases[] = {
        {"[1", "not valid JSON"},
        {"[]", "population must be an object"},
        {R"({"installs": 3})", "unknown key 'installs' in population"},
        {R"({"days": 0})", "population.days must be between 1 and 3650"},
        {R"({"days": 2.5})", "population.days must be an integer"},
        {R"({"installsPerDay": -1})", "population.installsPerDay must be a whole number from 1 to 1000000"},
        {R"({"installsPerDay": []})", "population.installsPerDay must be a whole number or a list"},
        {R"({"installsPerDay": [0, 0]})", "population.installsPerDay must have installations on some day"},
        {R"({"installsPerDay": [1, 2.5]})", "population.installsPerDay[1] must be a whole number from 0"},
        {R"({"retention": {}})", "population.retention must be an object of day -> chance"},
        {R"({"retention": {"0": 0.5}})", "population.retention day '0' must be a whole number from 1"},
        {R"({"retention": {"D1": 0.5}})", "population.retention day 'D1' must be a whole number from 1"},
        {R"({"retention": {"1": -0.01}})", "population.retention.1 must be a chance between 0 and 1"},
        {R"({"retention": {"1": "high"}})", "population.retention.1 must be a chance between 0 and 1"},
        {R"({"sessionsPerActiveDay": [0.5, 0.4]})", "population.sessionsPerActiveDay chances must add up to 1"},
        {R"({"sessionsPerActiveDay": [1.5, -0.5]})", "population.sessionsPerActiveDay[0] must be a chance"},
        {R"({"sessionsPerActiveDay": [0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.2]})", "at most 8"},
        {R"({"sessionMinutes": {"median": 0}})", "population.sessionMinutes.median must be between 0.1 and 120"},
        {R"({"sessionMinutes": {"median": 5, "max": 4}})", "population.sessionMinutes.median must lie between"},
        {R"({"sessionMinutes": {"mean": 5}})", "unknown key 'mean' in population.sessionMinutes"},
        {R"({"appVersions": {"1.0": 0.5}})", "population.appVersions chances must add up to 1"},
        {R"({"appVersions": {"": 1}})", "population.appVersions must not name an empty version"},
        {R"({"osVersions": {"Android 14": 2, "Android 13": -1}})", "population.osVersions.Android 13 must be a chance"},
        {R"({"offline": {"chance": 1.1}})", "population.offline.chance must be between 0 and 1"},
        {R"({"offline": {"minSeconds": 60, "maxSeconds": 30}})", "population.offline.maxSeconds must not be below"},
        {R"({"startDate": "2026-02-30"})", "population.startDate must be a date YYYY-MM-DD"},
    };
    for (const auto& [section, reason] : cases) {
        auto parsed = PopulationSettings::Parse(section);
        ASSERT_FALSE(parsed.ok()) << section;
        // Looks for the reason anywhere in the message, so a case may give only the part that
        // matters, such as "at most 8".
        EXPECT_NE(parsed.error().message.find(reason), std::string::npos) << parsed.error().message;
    }
}

}  // namespace
}  // namespace Orvane::Sim
