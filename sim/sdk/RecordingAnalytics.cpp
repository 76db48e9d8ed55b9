/*
 * Stands in for six analytics backends and keeps the calls made to them in memory. Each call is
 * stored with a number drawn from the one owner, so calls to different backends can later be put
 * back into a single order. InstallInto points the services at these recorders, and JsonLines
 * merges their lists into one text, sorted by number. Firebase guards its lists with a mutex
 * because its dependency check completes on another thread; the other recorders have no lock and
 * must stay on the main loop.
 */
#include "sim/sdk/RecordingAnalytics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <utility>

#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Sim {

namespace {

using Json = nlohmann::ordered_json;

// Takes the call by value and moves it in, so the record owns its data and does not depend on the
// caller's objects.
template <typename T>
Recorded<T> Stamp(std::uint64_t sequence, T call) {
    return Recorded<T>{sequence, std::move(call)};
}

// A single float as its shortest text reads, so 0.1f shows as 0.1 rather than its double widening.
Json FloatJson(float value) {
    // Infinity and NaN have no JSON number, and the library writes them as null.
    if (!std::isfinite(value)) return Json(value);
    // The shortest text of a float fits easily in 32 characters. to_chars adds no terminating
    // zero, so the text goes through a std::string before strtod reads it. 0.1f widened directly
    // would print as 0.10000000149011612.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return Json(std::strtod(std::string(text, end).c_str(), nullptr));
}

// The type is written beside the value because JSON has one kind of number: an int32 of 5 and an
// int64 of 5 would otherwise look the same.
Json TypedValue(const std::string& name, const char* type, Json value) {
    return Json{{"name", name}, {"type", type}, {"value", std::move(value)}};
}

// Parameters become a list, not an object keyed by name, so their order and any repeated name
// survive. The last branch uses std::get, which throws if the value holds none of the expected
// types.
Json FirebaseParametersJson(const Platform::FirebaseParameters& parameters) {
    Json list = Json::array();
    for (const auto& p : parameters) {
        if (auto* text = std::get_if<std::string>(&p.value))
            list.push_back(TypedValue(p.name, "text", *text));
        else if (auto* integer = std::get_if<std::int64_t>(&p.value))
            list.push_back(TypedValue(p.name, "int64", *integer));
        else
            list.push_back(TypedValue(p.name, "double", std::get<double>(p.value)));
    }
    return list;
}

// A nested map is converted by calling this function again, so the output is nested as deeply as
// the map itself. Floats pass through FloatJson, while doubles are written as they are.
Json AppMetricaMapJson(const Platform::AppMetricaMap& map) {
    Json list = Json::array();
    for (const auto& p : map) {
        if (auto* text = std::get_if<std::string>(&p.value))
            list.push_back(TypedValue(p.name, "text", *text));
        else if (auto* integer = std::get_if<std::int32_t>(&p.value))
            list.push_back(TypedValue(p.name, "int32", *integer));
        else if (auto* single = std::get_if<float>(&p.value))
            list.push_back(TypedValue(p.name, "float", FloatJson(*single)));
        else if (auto* real = std::get_if<double>(&p.value))
            list.push_back(TypedValue(p.name, "double", *real));
        else
            list.push_back(TypedValue(p.name, "map", AppMetricaMapJson(std::get<Platform::AppMetricaMap>(p.value))));
    }
    return list;
}

Json EngineParametersJson(const Platform::EngineAnalyticsParameters& parameters) {
    Json list = Json::array();
    for (const auto& p : parameters) {
        if (auto* text = std::get_if<std::string>(&p.value))
            list.push_back(TypedValue(p.name, "text", *text));
        else if (auto* integer = std::get_if<std::int32_t>(&p.value))
            list.push_back(TypedValue(p.name, "int32", *integer));
        else
            list.push_back(TypedValue(p.name, "float", FloatJson(std::get<float>(p.value))));
    }
    return list;
}

// The ordered JSON type keeps fields in the order they were added, so every line begins with seq,
// backend and call, and the fields of the particular call follow.
Json Line(std::uint64_t sequence, const char* backend, const char* call) {
    return Json{{"seq", sequence}, {"backend", backend}, {"call", call}};
}

}  // namespace

// ---- Firebase ----

RecordingAnalytics::Firebase::~Firebase() { WaitForDependencyChecks(); }

// The number is drawn while the lock is held, so the list stays in the order of its numbers even
// when two threads log at once.
void RecordingAnalytics::Firebase::LogEvent(const std::string& name, const Platform::FirebaseParameters& parameters) {
    std::lock_guard lock(mutex_);
    events_.push_back(Stamp(owner_.NextSequence(), NamedFirebaseEvent{name, parameters}));
}

void RecordingAnalytics::Firebase::SetUserId(const std::string& userId) {
    std::lock_guard lock(mutex_);
    userIds_.push_back(Stamp(owner_.NextSequence(), userId));
}

void RecordingAnalytics::Firebase::SetAnalyticsCollectionEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    collectionSwitches_.push_back(Stamp(owner_.NextSequence(), enabled));
}

// Status and delay are copied when the check is requested, so changing them later does not affect
// a check under way. With an engine, the posted work starts a thread and joins it on the spot: the
// callback runs off the loop, yet the posted work does not return until it is done. Without one,
// the thread starts at once and is kept in checks_ until WaitForDependencyChecks joins it.
void RecordingAnalytics::Firebase::CheckAndFixDependenciesAsync(
    std::function<void(Platform::FirebaseDependencyStatus)> completed) {
    std::lock_guard lock(mutex_);
    dependencyChecks_.push_back(owner_.NextSequence());
    // The real check finishes on a task thread, not on the main loop.
    auto check = [completed = std::move(completed), status = dependencyStatus, delay = completionDelay] {
        std::this_thread::sleep_for(delay);
        completed(status);
    };
    if (engine_)
        engine_->Post([check = std::move(check)] { std::thread(check).join(); });
    else
        checks_.emplace_back(std::move(check));
}

// The threads are moved out under the lock but joined without it. A callback that records a
// Firebase call needs the same mutex, and joining while holding it would leave both sides waiting.
// A check requested during the wait lands in the emptied list and is left for the next call. Do
// not call this from a check's callback, since a thread cannot join itself.
void RecordingAnalytics::Firebase::WaitForDependencyChecks() {
    std::vector<std::thread> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(checks_);
    }
    for (auto& check : running) check.join();
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<Recorded<NamedFirebaseEvent>> RecordingAnalytics::Firebase::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<Recorded<std::string>> RecordingAnalytics::Firebase::UserIds() const {
    std::lock_guard lock(mutex_);
    return userIds_;
}

std::vector<Recorded<bool>> RecordingAnalytics::Firebase::CollectionSwitches() const {
    std::lock_guard lock(mutex_);
    return collectionSwitches_;
}

int RecordingAnalytics::Firebase::DependencyChecks() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(dependencyChecks_.size());
}

// ---- the others (main loop only) ----

void RecordingAnalytics::AppMetrica::ReportEvent(const std::string& name, const Platform::AppMetricaMap& parameters) {
    events.push_back(Stamp(owner_.NextSequence(), NamedAppMetricaEvent{name, parameters}));
}

void RecordingAnalytics::AppMetrica::SetUserProfileID(const std::string& profileId) {
    profileIds.push_back(Stamp(owner_.NextSequence(), profileId));
}

// Reports Ok for every event, so callers never meet a refusal from this recorder.
Platform::EngineAnalyticsResult RecordingAnalytics::EngineAnalytics::CustomEvent(
    const std::string& name, const Platform::EngineAnalyticsParameters& parameters) {
    events.push_back(Stamp(owner_.NextSequence(), NamedEngineAnalyticsEvent{name, parameters}));
    return Platform::EngineAnalyticsResult::Ok;
}

void RecordingAnalytics::Crashlytics::Log(const std::string& line) {
    lines.push_back(Stamp(owner_.NextSequence(), line));
}

void RecordingAnalytics::IronSourceAnalytics::SetAppUserId(const std::string& appUserId) {
    appUserIds.push_back(Stamp(owner_.NextSequence(), appUserId));
}

void RecordingAnalytics::IronSourceAnalytics::Start() { starts.push_back(owner_.NextSequence()); }

void RecordingAnalytics::IronSourceAnalytics::LogInAppPurchase(const Platform::IronSourcePurchase& purchase) {
    purchases.push_back(Stamp(owner_.NextSequence(), purchase));
}

// The impression data is kept as the text that was passed in; it is not parsed here or when the
// recording is written.
void RecordingAnalytics::IronSourceAnalytics::HandleImpressionData(Platform::ImpressionMediation mediation,
                                                                   const std::string& allData) {
    impressions.push_back(Stamp(owner_.NextSequence(), RecordedImpression{mediation, allData}));
}

// Keeps copies of the plain settings and, of the callback, only whether there was one. The
// callback runs before Initialize returns, so the caller must be ready for it when making the
// call. The start is recorded first, so anything the callback itself records gets a later number.
void RecordingAnalytics::AdQuality::Initialize(const std::string& appKey, const Platform::AdQualityConfig& config) {
    starts.push_back(
        Stamp(owner_.NextSequence(), RecordedAdQualityStart{appKey, config.userId, config.testMode, config.logLevel,
                                                            config.adQualityInitCallback != nullptr}));
    if (!config.adQualityInitCallback) return;
    if (startSucceeds)
        config.adQualityInitCallback->adQualitySdkInitSuccess();
    else
        config.adQualityInitCallback->adQualitySdkInitFailed(1, "ad quality start refused");
}

// ---- the whole recording ----

RecordingAnalytics::RecordingAnalytics()
    : firebase(*this),
      appMetrica(*this),
      engineAnalytics(*this),
      crashlytics(*this),
      ironSource(*this),
      adQuality(*this) {}

// The context receives the addresses of this object's members, so the recording must outlive every
// use of the context and must not be moved meanwhile.
void RecordingAnalytics::InstallInto(Services::ServicesContext& context) {
    context.firebase = &firebase;
    context.appMetrica = &appMetrica;
    context.engineAnalytics = &engineAnalytics;
    context.crashlytics = &crashlytics;
    context.ironSourceAnalytics = &ironSource;
    context.adQuality = &adQuality;
}

// Empties the lists only. The sequence counter is not reset here, so later calls do not start
// again from the first number. Threads in checks_ are left alone too, because they still have to
// be joined.
void RecordingAnalytics::Clear() {
    {
        std::lock_guard lock(firebase.mutex_);
        firebase.events_.clear();
        firebase.userIds_.clear();
        firebase.collectionSwitches_.clear();
        firebase.dependencyChecks_.clear();
    }
    appMetrica.events.clear();
    appMetrica.profileIds.clear();
    engineAnalytics.events.clear();
    crashlytics.lines.clear();
    ironSource.appUserIds.clear();
    ironSource.starts.clear();
    ironSource.purchases.clear();
    ironSource.impressions.clear();
    adQuality.starts.clear();
}

// Gathers the calls list by list and then sorts them. The Firebase lists are copied one at a time,
// each under its own hold of the lock, and the other lists are read without any, so the recording
// is complete only if no calls are being made meanwhile.
std::string RecordingAnalytics::JsonLines() const {
    std::vector<std::pair<std::uint64_t, Json>> lines;
    auto add = [&lines](std::uint64_t sequence, Json line) { lines.emplace_back(sequence, std::move(line)); };

    for (const auto& [seq, e] : firebase.Events()) {
        auto line = Line(seq, "firebase", "LogEvent");
        line["name"] = e.name;
        line["parameters"] = FirebaseParametersJson(e.parameters);
        add(seq, std::move(line));
    }
    for (const auto& [seq, id] : firebase.UserIds()) {
        auto line = Line(seq, "firebase", "SetUserId");
        line["value"] = id;
        add(seq, std::move(line));
    }
    for (const auto& [seq, on] : firebase.CollectionSwitches()) {
        auto line = Line(seq, "firebase", "SetAnalyticsCollectionEnabled");
        line["value"] = on;
        add(seq, std::move(line));
    }
    {
        // DependencyChecks() gives only a count, so the numbers themselves are read here under the
        // lock. The block releases it before the other backends are gathered.
        std::lock_guard lock(firebase.mutex_);
        for (auto seq : firebase.dependencyChecks_) add(seq, Line(seq, "firebase", "CheckAndFixDependenciesAsync"));
    }
    for (const auto& [seq, e] : appMetrica.events) {
        auto line = Line(seq, "appmetrica", "ReportEvent");
        line["name"] = e.name;
        line["parameters"] = AppMetricaMapJson(e.parameters);
        add(seq, std::move(line));
    }
    for (const auto& [seq, id] : appMetrica.profileIds) {
        auto line = Line(seq, "appmetrica", "SetUserProfileID");
        line["value"] = id;
        add(seq, std::move(line));
    }
    for (const auto& [seq, e] : engineAnalytics.events) {
        auto line = Line(seq, "engineanalytics", "CustomEvent");
        line["name"] = e.name;
        line["parameters"] = EngineParametersJson(e.parameters);
        add(seq, std::move(line));
    }
    for (const auto& [seq, text] : crashlytics.lines) {
        auto line = Line(seq, "crashlytics", "Log");
        line["value"] = text;
        add(seq, std::move(line));
    }
    for (const auto& [seq, id] : ironSource.appUserIds) {
        auto line = Line(seq, "ironsource", "SetAppUserId");
        line["value"] = id;
        add(seq, std::move(line));
    }
    for (auto seq : ironSource.starts) add(seq, Line(seq, "ironsource", "Start"));
    for (const auto& [seq, p] : ironSource.purchases) {
        auto line = Line(seq, "ironsource", "LogInAppPurchase");
        line["item"] = p.item;
        line["category"] = p.category;
        line["amountPaid"] = p.amountPaid;
        line["placement"] = p.placement;
        line["currency"] = p.currency;
        add(seq, std::move(line));
    }
    for (const auto& [seq, impression] : ironSource.impressions) {
        auto line = Line(seq, "ironsource", "HandleImpressionData");
        line["mediation"] = "IronSource";
        line["allData"] = impression.allData;
        add(seq, std::move(line));
    }
    for (const auto& [seq, start] : adQuality.starts) {
        // The app key is a build identifier and stays out of the recording file.
        auto line = Line(seq, "adquality", "Initialize");
        // A missing user id is written as null, which keeps it apart from an empty one.
        line["userId"] = start.userId ? Json(*start.userId) : Json(nullptr);
        line["testMode"] = start.testMode;
        line["logLevel"] = static_cast<int>(start.logLevel);
        line["hasCallback"] = start.hasCallback;
        add(seq, std::move(line));
    }

    // A Firebase event 1, an AppMetrica event 2 and a Firebase user id 3 were gathered as 1, 3, 2;
    // sorting restores the order of the calls. Numbers are not repeated within a recording, so an
    // unstable sort is enough.
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // An indent of -1 makes dump write no line breaks, and a line break inside recorded text is
    // escaped, so each call takes exactly one line.
    std::string text;
    // Recorded text is whatever the game and its stored settings held; a byte that is not UTF-8
    // is written as U+FFFD rather than failing the whole file.
    for (const auto& [seq, line] : lines) text += line.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
    return text;
}

// Replaces an existing file but does not create missing folders, which show up as a failure to
// open. Binary mode keeps the line ends as a bare '\n' on every platform.
Platform::Status RecordingAnalytics::WriteJsonLines(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return Platform::MakeError("cannot open " + path + " for writing");
    return WriteJsonLines(out, path);
}

Platform::Status RecordingAnalytics::WriteJsonLines(std::ostream& out, const std::string& name) const {
    out << JsonLines();
    // Flushing before the test brings out errors, such as a full disk, that would otherwise stay
    // hidden in the buffer until after Ok was returned.
    out.flush();
    if (!out) return Platform::MakeError("cannot write " + name);
    return Platform::Ok();
}

}  // namespace Orvane::Sim
