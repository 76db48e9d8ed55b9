// Where the snapshot manager's key values come from, by precedence: automatic keys read from a
// registered member of a scene object's component, the built-in keys computed from the player
// data store for their events, and the values callers handed in beforehand, kept per event.
//
// A registration takes its handed-in and built-in values with it when it is made
// (RegistrationValues); automatic keys are read from live members when the snapshot is built.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "orvane/analytics_pipeline/Analytics_Manager.h"
#include "orvane/analytics_pipeline/RegistrationValues.h"
#include "orvane/formats/KeyInfo.h"
#include "orvane/platform/common/Result.h"
#include "orvane/platform/common/Value.h"

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Services {

class KeyValueSources {
public:
    using AnalyticsEvents = Analytics_Manager::AnalyticsEvents;

    // Values handed in by callers, per event. Once the pipeline is initialized an event has an
    // entry only while it is allowed; before, every event may keep values for its registration.
    std::map<Formats::AnalyticsEvents, KeyValues> CachedKeysValues;

    // Keeps the value for the event's next registration; false when the event has no entry.
    bool Store(Formats::AnalyticsEvents event, const std::string& key, Platform::Value value);
    // The same before initialization has completed: the entry is made on demand.
    void StoreBeforeInitialization(Formats::AnalyticsEvents event, const std::string& key, Platform::Value value);
    // At initialization: every allowed event gets an entry, keeping values handed in so far;
    // the values of other events are dropped.
    void KeepOnly(const std::vector<Formats::AnalyticsEvents>& allowed);
    // Empties the event's values; false when the event has no entry.
    bool Clear(Formats::AnalyticsEvents event);

    // What a registration of `event` made now carries; its handed-in values leave the cache.
    RegistrationValues Take(Platform::Engine& engine, Formats::AnalyticsEvents event);
    // The same without emptying the cache.
    RegistrationValues Sample(Platform::Engine& engine, Formats::AnalyticsEvents event) const;

    // The key's value for this event (Absent when no source has one): an automatic key's live
    // reading, else the built-in or handed-in value the registration carries. Two automatic
    // keys of the same name are an error: the reading would be ambiguous.
    Platform::Result<Platform::Value> getKeyValue(Platform::Engine& engine, Formats::AnalyticsEvents event,
                                                  const std::string& key, const RegistrationValues& values) const;

private:
    Platform::Value ReadAutomatic(Platform::Engine& engine, const Formats::KeyInfo& key) const;
};

}  // namespace Orvane::Services
