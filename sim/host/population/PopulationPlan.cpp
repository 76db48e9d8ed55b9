/*
 * Draws the whole population before anything is played. Make walks the install days in order,
 * gives each installation a number and a generator seeded from that number, and then walks the
 * days from its installation to the end of the run. PlanDay fills each active day with sessions.
 * The order of draws is part of the result: adding, removing or moving one changes the later
 * choices of that installation for the same seed.
 */
#include "sim/host/population/PopulationPlan.h"

#include <algorithm>
#include <cmath>

#include "sim/game/PlayerDice.h"
#include "sim/host/PushPlayerId.h"

namespace Orvane::Sim {

namespace {

// A 53-bit draw, for seeds.
std::uint64_t Draw(PlayerDice& dice) { return static_cast<std::uint64_t>(dice.Next() * 0x1.0p53); }

const std::string& PickFrom(const std::vector<WeightedText>& mix, PlayerDice& dice) {
    const double roll = dice.Next();
    double sum = 0;
    for (const auto& choice : mix) {
        sum += choice.chance;
        if (roll < sum) return choice.text;
    }
    return mix.back().text;
}

// Entry i holds the chance of i + 1 sessions. With 0.5, 0.3 and 0.2, a roll of 0.6 stops at the
// sum 0.8 and gives 2 sessions.
int SessionsOn(const std::vector<double>& chances, PlayerDice& dice) {
    const double roll = dice.Next();
    double sum = 0;
    for (std::size_t i = 0; i < chances.size(); ++i) {
        sum += chances[i];
        if (roll < sum) return static_cast<int>(i) + 1;
    }
    return static_cast<int>(chances.size());
}

// Log-normal around the median, cut to the range, in tenths of a minute (Box-Muller on our own
// generator, as the standard distributions differ between libraries).
double SessionMinutes(const SessionLength& length, PlayerDice& dice) {
    // Turning the range round keeps 0 out of the logarithm below.
    const double u1 = 1 - dice.Next();  // in (0, 1]
    const double u2 = dice.Next();
    const double normal = std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
    // A normal draw of 0 gives the median itself. With median 10 and spread 0.5, a draw of 1 gives
    // 10 * e^0.5, about 16.49, which is rounded to 16.5.
    const double minutes =
        std::clamp(length.medianMinutes * std::exp(length.spread * normal), length.minMinutes, length.maxMinutes);
    // Anything under 0.05 would round to 0, so the floor keeps a session from having no length.
    return std::max(0.1, std::round(minutes * 10) / 10);
}

// The sessions of one active day: the play hours cut into one slot per session, each session
// somewhere in its slot, so they never overlap and all end before the day's last hour.
std::vector<PlannedSession> PlanDay(int day, UtcSeconds midnight, const PopulationSettings& settings,
                                    PlayerDice& dice) {
    const int count = SessionsOn(settings.sessionsPerActiveDay, dice);
    const double first = PopulationSettings::kFirstHour * 3600.0;
    const double slot = (PopulationSettings::kLastHour - PopulationSettings::kFirstHour) * 3600.0 / count;
    std::vector<PlannedSession> sessions;
    for (int i = 0; i < count; ++i) {
        PlannedSession session;
        session.day = day;
        session.minutes = SessionMinutes(settings.sessionLength, dice);
        // The time left in the slot after the session and one spare second. A 6-hour slot with a
        // 30-minute session leaves 21600 - 1800 - 1 = 19799 seconds to place the start in.
        const double room = std::max(0.0, slot - session.minutes * 60 - 1);
        const auto offset = static_cast<long long>(first + i * slot + dice.Next() * room);
        session.start = midnight + std::chrono::seconds(offset);
        session.seed = Draw(dice);
        if (dice.Chance(settings.offline.chance)) {
            const double seconds = session.minutes * 60;
            const double length =
                std::round(dice.Between(settings.offline.minSeconds, settings.offline.maxSeconds) * 10) / 10;
            // The stretch begins inside the session, but its end may lie past the session's end.
            // From 120.0 with a length of 45.5 it ends at 165.5.
            session.offlineFromSeconds = std::round(dice.Between(0, seconds) * 10) / 10;
            session.offlineToSeconds = session.offlineFromSeconds + length;
        }
        sessions.push_back(session);
    }
    return sessions;
}

}  // namespace

PopulationPlan PopulationPlan::Make(std::uint64_t seed, const PopulationSettings& settings,
                                    const std::vector<int>& installsByDay) {
    PopulationPlan plan;
    plan.seed = seed;
    plan.days = static_cast<int>(installsByDay.size());
    plan.startDate = settings.startDate;
    // Counts on across the days: installs of 2, 0 and 1 give numbers 1 and 2 on day 0 and number 3
    // on day 2.
    int number = 0;
    for (int installDay = 0; installDay < plan.days; ++installDay) {
        for (int i = 0; i < installsByDay[installDay]; ++i) {
            PlannedInstallation installation;
            installation.number = ++number;
            installation.installDay = installDay;
            installation.playerId = PushPlayerIdOf(seed, static_cast<std::uint64_t>(number));
            // A generator of its own, so what one installation plays does not depend on the
            // draws of any other.
            PlayerDice dice(seed * 0x9e3779b97f4a7c15ull + static_cast<std::uint64_t>(number) * 0xd1b54a32d192ed03ull);
            // Drawn once, ahead of the days, so an installation keeps its versions in all its
            // sessions.
            installation.appVersion = PickFrom(settings.appVersions, dice);
            installation.osVersion = PickFrom(settings.osVersions, dice);
            for (int day = installDay; day < plan.days; ++day) {
                // The install day is always active and uses no draw. Each later day is decided by
                // itself from the installation's age, so one that skips a day can come back.
                if (day > installDay && !dice.Chance(settings.RetentionOn(day - installDay))) continue;
                const auto midnight = settings.startDate + std::chrono::days(day);
                for (auto& session : PlanDay(day, midnight, settings, dice)) installation.sessions.push_back(session);
            }
            plan.installations.push_back(std::move(installation));
        }
    }
    return plan;
}

std::size_t PopulationPlan::SessionCount() const {
    std::size_t count = 0;
    for (const auto& installation : installations) count += installation.sessions.size();
    return count;
}

}  // namespace Orvane::Sim
