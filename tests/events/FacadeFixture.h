// A world for the analytics facade's tests: the recording back-ends installed in the services
// context, a real snapshot manager whose control file allows every event and whose keys file
// declares the keys a case expects, and a player data store with distinct, recognisable values.
// A case names one event as each back-end must receive it; ExpectRecorded compares all of it.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/platform/sdk/EngineAnalyticsSdk.h"
#include "sim/sdk/RecordingAnalytics.h"
#include "support/ManagerFixture.h"

namespace Orvane::Testing {

using Services::AnalyticsHelper;

// One logical parameter; the back-end forms follow from its kind: text everywhere, an integer
// as int64 on Firebase and int32 on AppMetrica, a real as a double on both.
struct Param {
    enum class Kind { Text, Integer, Real };
    std::string name;
    Kind kind = Kind::Text;
    std::string text;
    std::int64_t integer = 0;
    double real = 0;
    bool onFirebase = true;
    bool onAppMetrica = true;
};

inline Param Text(std::string name, std::string value) {
    return {std::move(name), Param::Kind::Text, std::move(value)};
}
inline Param Int(std::string name, std::int64_t value) { return {std::move(name), Param::Kind::Integer, {}, value}; }
inline Param Real(std::string name, double value) { return {std::move(name), Param::Kind::Real, {}, 0, value}; }
inline Param AppMetricaOnly(Param p) {
    p.onFirebase = false;
    return p;
}

using Params = std::vector<Param>;
// Parameter lists joined in order.
inline Params Join(std::initializer_list<Params> parts) {
    Params all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The player data store of every case.
inline const std::string kVc1Name = "Gems";
inline const std::string kVc2Name = "Lifes";
inline const std::string kVc3Name = "Stars";
inline Params Balance() { return {Int("Gems", 120), Int("Lifes", 5), Int("Stars", 7), Int("XP", 3)}; }
inline Params CustomID() { return {Text("CustomID", kPlayerId)}; }

// A snapshot key the case expects the manager to sample, with the encoding it is declared with.
struct SnapshotKey {
    std::string name;
    Formats::KeyValueTypes type;
    Platform::Value value;
};

inline SnapshotKey TextKey(std::string name, std::string value) {
    return {std::move(name), Formats::KeyValueTypes::String, Platform::Value{std::move(value)}};
}
inline SnapshotKey IntKey(std::string name, std::int32_t value) {
    return {std::move(name), Formats::KeyValueTypes::Integer, Platform::Value{value}};
}
inline SnapshotKey BoolKey(std::string name, bool value) {
    return {std::move(name), Formats::KeyValueTypes::Bool, Platform::Value{value}};
}
inline SnapshotKey FloatKey(std::string name, float value) {
    return {std::move(name), Formats::KeyValueTypes::Float, Platform::Value{value}};
}
// Declared but never set: the snapshot leaves it out.
inline SnapshotKey UnsetKey(std::string name, Formats::KeyValueTypes type) { return {std::move(name), type, {}}; }

struct EventCase {
    std::string label;
    std::function<void()> record;
    std::string eventName;
    Params parameters;
    std::optional<Event> snapshotEvent;  // the event registered, if any
    std::vector<SnapshotKey> keys;
    // The engine analytics custom event, for the events that have one (named as the event).
    std::optional<Platform::EngineAnalyticsParameters> engineAnalytics;
};

inline void PrintTo(const EventCase& c, std::ostream* out) { *out << c.label; }
inline std::string CaseName(const ::testing::TestParamInfo<EventCase>& info) { return info.param.label; }

class FacadeFixture : public ManagerFixture {
protected:
    FacadeFixture();

    // Starts the manager with a control file allowing every event and a keys file declaring
    // `keys` for `event` (ids from 1, in order).
    void StartManager(std::optional<Event> event, const std::vector<SnapshotKey>& keys);
    // The snapshots the manager wrote, after letting its routines run.
    std::vector<Formats::DecodedSnapshot> Snapshots();
    std::int32_t ServerId(Event event) const;

    // The event of `c` on Firebase and AppMetrica exactly, and its snapshot with exactly its keys.
    void ExpectRecorded(const EventCase& c);
    // Firebase and AppMetrica received nothing.
    void ExpectNothingSent();

    static Platform::FirebaseParameters FirebaseForm(const Params& params);
    static Platform::AppMetricaMap AppMetricaForm(const Params& params);

    Sim::RecordingAnalytics recording;
    Analytics_Manager* manager = nullptr;
};

}  // namespace Orvane::Testing
