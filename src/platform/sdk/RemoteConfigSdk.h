// The engine's remote-configuration service as the services use it: one fetch carrying two
// attribute records, a fetch-completed notification telling where the values came from, and
// typed reads of the app configuration with a fallback.
//
// Thread-safety: main loop only. The service delivers its completion on the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "orvane/platform/common/Value.h"

namespace Orvane::Platform {

// Where the values of a completed fetch came from. The service may report a code outside
// these three; receivers must tolerate it.
enum class ConfigOrigin : std::int32_t { Default = 0, Cached = 1, Remote = 2 };

// Attributes sent with a fetch (targeting data about the user or the app), by name.
struct ConfigAttributes {
    std::map<std::string, Value> fields;
};

struct ConfigResponse {
    ConfigOrigin requestOrigin = ConfigOrigin::Default;
};

// The app configuration as it stands after the latest completed fetch.
class RemoteAppConfig {
public:
    virtual ~RemoteAppConfig() = default;

    // Keys present in the configuration, in the service's order.
    virtual std::vector<std::string> GetKeys() const = 0;
    // The value under key when it is present and of that kind, else the fallback.
    virtual bool GetBool(const std::string& key, bool fallback) const = 0;
    virtual float GetFloat(const std::string& key, float fallback) const = 0;
};

class RemoteConfigSdk {
public:
    virtual ~RemoteConfigSdk() = default;

    using FetchCompletedHandler = std::function<void(const ConfigResponse&)>;
    // Every subscribed handler is told about every completed fetch, in subscription order.
    virtual void AddFetchCompletedHandler(FetchCompletedHandler handler) = 0;
    // Starts a fetch; its outcome arrives only through the fetch-completed notification
    // (a failed fetch completes with a non-remote origin).
    virtual void FetchConfigs(const ConfigAttributes& userAttributes, const ConfigAttributes& appAttributes) = 0;
    virtual const RemoteAppConfig& appConfig() const = 0;
};

}  // namespace Orvane::Platform
