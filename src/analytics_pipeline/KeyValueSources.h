// Where the snapshot manager's key values come from, by precedence: automatic keys read from a
// registered member of a scene object's component, the built-in keys computed from the player
// data store for their events, and the values callers handed in beforehand, kept per event.
#pragma once

#include <map>
#include <string>

#include "analytics_pipeline/Analytics_Manager.h"
#include "analytics_pipeline/KeyInfo.h"
#include "platform/common/Result.h"
#include "platform/common/Value.h"

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Services {

class KeyValueSources {
public:
    using AnalyticsEvents = Analytics_Manager::AnalyticsEvents;
    using KeyValues = std::map<std::string, Platform::Value>;

    // Values handed in by callers, per event; an event has an entry only while it is allowed.
    std::map<AnalyticsEvents, KeyValues> CachedKeysValues;

    // Keeps the value for the event's next snapshot; false when the event has no entry.
    bool Store(AnalyticsEvents event, const std::string& key, Platform::Value value);
    // Empties the event's values; false when the event has no entry.
    bool Clear(AnalyticsEvents event);

    // The key's value for this event (Absent when no source has one). Two automatic keys of
    // the same name are an error: the reading would be ambiguous.
    Platform::Result<Platform::Value> getKeyValue(Platform::Engine& engine, AnalyticsEvents event,
                                                  const std::string& key) const;

private:
    Platform::Value ReadAutomatic(Platform::Engine& engine, const KeyInfo& key) const;
    Platform::Value CachedValue(AnalyticsEvents event, const std::string& key) const;
};

}  // namespace Orvane::Services
