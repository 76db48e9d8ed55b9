/*
 * Reads the population section of a scenario into checked settings, writes settings back as JSON,
 * and works out two figures from them: the chance of playing on a given day after the install, and
 * the installations of each day of a run. Parse starts from the defaults and passes each member it
 * finds to a reader of its own. The readers throw ScenarioError with the full name of the bad
 * field, and Parse turns that into an error result, so half-read settings never reach the caller.
 * RetentionOn and InstallsByDay lean on what the readers enforce, such as a curve with at least
 * one point.
 */
#include "sim/host/population/PopulationSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "sim/host/JsonObjectReader.h"

namespace Orvane::Sim {

using json = nlohmann::json;

namespace {

constexpr const char* kWhere = "population";
// Limits both the length of a run and the days a retention curve may name.
constexpr int kMostDays = 3650;

std::string Name(const std::string& key) { return std::string(kWhere) + "." + key; }

// Chances such as 0.1, 0.3 and 0.6 have no exact binary form, so their sum can miss 1 by a tiny
// amount. The tolerance lets that through, while a mix adding up to 0.99 still fails.
bool AddsUpToOne(double sum) { return std::abs(sum - 1) <= 1e-6; }

// Takes either form of the field. A single number must be at least 1, but a listed day may be 0 as
// long as some day is not. installsListed remembers the form, because a list of one number means
// one day of arrivals and a single number means the same arrivals every day.
void ReadInstalls(const json& value, PopulationSettings& p) {
    const std::string where = Name("installsPerDay");
    if (value.is_number_integer()) {
        const long long n = value.get<long long>();
        if (n < 1 || n > 1000000) throw ScenarioError{where + " must be a whole number from 1 to 1000000"};
        p.installsPerDay = {static_cast<int>(n)};
        p.installsListed = false;
        return;
    }
    if (!value.is_array() || value.empty())
        throw ScenarioError{where + " must be a whole number or a list of them, one a day"};
    std::vector<int> list;
    long long sum = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const json& n = value[i];
        if (!n.is_number_integer() || n.get<long long>() < 0 || n.get<long long>() > 1000000)
            throw ScenarioError{where + "[" + std::to_string(i) + "] must be a whole number from 0 to 1000000"};
        list.push_back(n.get<int>());
        // Summed as long long, since 2148 days of 1000000 would already pass the range of int.
        sum += list.back();
    }
    if (sum == 0) throw ScenarioError{where + " must have installations on some day"};
    p.installsPerDay = std::move(list);
    p.installsListed = true;
}

void ReadRetention(const json& value, PopulationSettings& p) {
    const std::string where = Name("retention");
    if (!value.is_object() || value.empty())
        throw ScenarioError{where + " must be an object of day -> chance, e.g. {\"1\": 0.4, \"7\": 0.15}"};
    // The JSON object lists its keys as text, with "14" before "7". Keying the map by number puts
    // the days in the order that RetentionOn searches.
    std::map<int, double> curve;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        int day = 0;
        // from_chars stops at the first character that is no digit and still reports success, so
        // "7a" gives 7. Comparing end with the end of the key is what refuses such a key.
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), day);
        if (key.empty() || ec != std::errc() || end != key.data() + key.size() || day < 1 || day > kMostDays)
            throw ScenarioError{where + " day '" + key + "' must be a whole number from 1 to " +
                                std::to_string(kMostDays)};
        if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 1)
            throw ScenarioError{where + "." + key + " must be a chance between 0 and 1"};
        curve[day] = it->get<double>();
    }
    p.retention = std::move(curve);
}

// The entry at index i is the chance of i + 1 sessions, so {0.55, 0.30, 0.15} gives two sessions a
// chance of 0.30. No entry stands for zero sessions.
void ReadSessionsPerDay(const json& value, PopulationSettings& p) {
    const std::string where = Name("sessionsPerActiveDay");
    if (!value.is_array() || value.empty() || value.size() > PopulationSettings::kMostSessionsPerDay)
        throw ScenarioError{where + " must list the chances of 1, 2, ... sessions, at most " +
                            std::to_string(PopulationSettings::kMostSessionsPerDay)};
    std::vector<double> chances;
    double sum = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_number() || value[i].get<double>() < 0 || value[i].get<double>() > 1)
            throw ScenarioError{where + "[" + std::to_string(i) + "] must be a chance between 0 and 1"};
        chances.push_back(value[i].get<double>());
        sum += chances.back();
    }
    if (!AddsUpToOne(sum)) throw ScenarioError{where + " chances must add up to 1"};
    p.sessionsPerActiveDay = std::move(chances);
}

// The order check comes after all four reads and so covers given values and defaults together. A
// section with only a max of 5 is refused, because the default median of 7 lies above it.
void ReadSessionLength(const json& value, SessionLength& length) {
    ObjectReader r(value, Name("sessionMinutes"));
    r.Number("median", length.medianMinutes, 0.1, 120);
    r.Number("spread", length.spread, 0, 3);
    r.Number("min", length.minMinutes, 0.1, 120);
    r.Number("max", length.maxMinutes, 0.1, 120);
    r.Finish();
    if (length.minMinutes > length.medianMinutes || length.medianMinutes > length.maxMinutes)
        throw ScenarioError{r.Name("median") + " must lie between " + r.Name("min") + " and " + r.Name("max")};
}

// Returns the entries in the order of their texts, which is how the JSON object iterates. An entry
// may have chance 0, and a single entry must have chance 1, within the tolerance.
std::vector<WeightedText> ReadMix(const json& value, const std::string& key) {
    const std::string where = Name(key);
    if (!value.is_object() || value.empty()) throw ScenarioError{where + " must be an object of version -> chance"};
    std::vector<WeightedText> mix;
    double sum = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key().empty()) throw ScenarioError{where + " must not name an empty version"};
        if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 1)
            throw ScenarioError{where + "." + it.key() + " must be a chance between 0 and 1"};
        mix.push_back({it.key(), it->get<double>()});
        sum += mix.back().chance;
    }
    if (!AddsUpToOne(sum)) throw ScenarioError{where + " chances must add up to 1"};
    return mix;
}

// Equal bounds are accepted and give every stretch the same length. As with the session length, a
// bound that is given is checked against the default of one that is not.
void ReadOffline(const json& value, OfflineStretches& offline) {
    ObjectReader r(value, Name("offline"));
    r.Chance("chance", offline.chance);
    r.Number("minSeconds", offline.minSeconds, 1, 3600);
    r.Number("maxSeconds", offline.maxSeconds, 1, 3600);
    r.Finish();
    if (offline.maxSeconds < offline.minSeconds)
        throw ScenarioError{r.Name("maxSeconds") + " must not be below " + r.Name("minSeconds")};
}

// The reverse of ReadMix. Texts become object keys, so no entry is lost only while the texts
// differ, which holds for a mix read from an object.
json MixToJson(const std::vector<WeightedText>& mix) {
    json object = json::object();
    for (const auto& [text, chance] : mix) object[text] = chance;
    return object;
}

}  // namespace

Platform::Result<PopulationSettings> PopulationSettings::Parse(const std::string& jsonText) {
    // With exceptions switched off, malformed text comes back as a discarded value instead of a
    // throw, so it is tested here, before the try block.
    const json root = json::parse(jsonText, nullptr, false);
    if (root.is_discarded()) return Platform::MakeError("population section is not valid JSON");
    PopulationSettings p;
    try {
        ObjectReader r(root, kWhere);
        r.Integer("days", p.days, 1, kMostDays);
        if (const json* v = r.Member("installsPerDay")) ReadInstalls(*v, p);
        if (const json* v = r.Member("retention")) ReadRetention(*v, p);
        if (const json* v = r.Member("sessionsPerActiveDay")) ReadSessionsPerDay(*v, p);
        if (const json* v = r.Member("sessionMinutes")) ReadSessionLength(*v, p.sessionLength);
        if (const json* v = r.Member("appVersions")) p.appVersions = ReadMix(*v, "appVersions");
        if (const json* v = r.Member("osVersions")) p.osVersions = ReadMix(*v, "osVersions");
        if (const json* v = r.Member("offline")) ReadOffline(*v, p.offline);
        std::string date;
        r.Text("startDate", date);
        // A date that is still empty leaves the default start date in place.
        if (!date.empty()) {
            auto parsed = ParseUtcDate(date);
            if (!parsed) throw ScenarioError{r.Name("startDate") + " must be a date YYYY-MM-DD"};
            p.startDate = *parsed;
        }
        r.Finish();
    } catch (const ScenarioError& e) {
        return Platform::MakeError("scenario: " + e.message);
    }
    return p;
}

// Writes every field, defaults included, in a form Parse accepts. installsPerDay goes out in the
// form it came in, a number or a list.
std::string PopulationSettings::ToJson() const {
    json retentionJson = json::object();
    for (const auto& [day, chance] : retention) retentionJson[std::to_string(day)] = chance;
    json root;
    root["days"] = days;
    root["installsPerDay"] = installsListed ? json(installsPerDay) : json(installsPerDay.front());
    root["retention"] = retentionJson;
    root["sessionsPerActiveDay"] = sessionsPerActiveDay;
    root["sessionMinutes"] = {{"median", sessionLength.medianMinutes},
                              {"spread", sessionLength.spread},
                              {"min", sessionLength.minMinutes},
                              {"max", sessionLength.maxMinutes}};
    root["appVersions"] = MixToJson(appVersions);
    root["osVersions"] = MixToJson(osVersions);
    root["offline"] = {{"chance", offline.chance},
                       {"minSeconds", offline.minSeconds},
                       {"maxSeconds", offline.maxSeconds}};
    root["startDate"] = FormatUtcDate(startDate);
    return root.dump(2);
}

// Between two points the chance runs along a straight line. With 0.40 on day 1 and 0.25 on day 3,
// day 2 has t = 0.5 and gets 0.325. Days before the first point take its chance, and days after
// the last point keep the last one.
double PopulationSettings::RetentionOn(int day) const {
    if (day <= 0) return 1;
    auto after = retention.lower_bound(day);
    // Stepping back from end() needs a curve that is not empty, which ReadRetention and the
    // defaults ensure.
    if (after == retention.end()) return std::prev(after)->second;
    if (after->first == day || after == retention.begin()) return after->second;
    auto before = std::prev(after);
    const double t = static_cast<double>(day - before->first) / (after->first - before->first);
    return before->second + t * (after->second - before->second);
}

Platform::Result<std::vector<int>> PopulationSettings::InstallsByDay(std::optional<std::int64_t> total) const {
    std::vector<int> shape(static_cast<std::size_t>(days), 0);
    for (int d = 0; d < days; ++d)
        shape[d] = installsListed ? (d < static_cast<int>(installsPerDay.size()) ? installsPerDay[d] : 0)
                                  : installsPerDay.front();
    long long sum = 0;
    for (int n : shape) sum += n;
    // A list can hold installations only on days past the run's end: {0, 0, 5} over 2 days adds up
    // to 0. Stopping here also keeps the divisions by sum below from dividing by zero.
    if (sum == 0)
        return Platform::MakeError("scenario: population.installsPerDay has no installations in the run's " +
                                   std::to_string(days) + " days");
    if (!total) return shape;
    // Whole shares of the total in proportion to the shape; what rounding leaves goes to the days
    // with the largest remainders, the earlier day first.
    std::vector<int> byDay(shape.size(), 0);
    // For a shape of {1, 1, 1} and a total of 10, each day gets 3 with remainder 1. The one left
    // over goes to day 0, giving {4, 3, 3}.
    std::vector<std::pair<long long, int>> remainders;
    long long given = 0;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        const long long share = *total * shape[d];
        byDay[d] = static_cast<int>(share / sum);
        given += byDay[d];
        remainders.push_back({share % sum, static_cast<int>(d)});
    }
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // Each remainder is smaller than sum, so fewer installations are left over than there are days
    // with a remainder. The index therefore stays in range, and a day whose shape is 0 stays at 0.
    for (long long i = 0; i < *total - given; ++i) ++byDay[remainders[static_cast<std::size_t>(i)].second];
    return byDay;
}

}  // namespace Orvane::Sim
