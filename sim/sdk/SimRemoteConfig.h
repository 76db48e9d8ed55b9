// A stand-in for the engine's remote-configuration service: every fetch is answered, after a
// set delay of real time, with one origin and one set of typed values, and every fetch is kept
// for tests and the session summary.
//
// Main loop only. A pending answer keeps the service's state alive, so the service may go
// before the engine does.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/platform/common/Value.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/sdk/RemoteConfigSdk.h"

namespace Orvane::Sim {

// How the service answers. Values are read back as bool (a bool) or float (any number).
struct SimRemoteConfigScript {
    Platform::ConfigOrigin origin = Platform::ConfigOrigin::Remote;
    double latencySeconds = 0.8;
    std::map<std::string, Platform::Value> values;
};

class SimRemoteConfig : public Platform::RemoteConfigSdk {
public:
    struct Fetch {
        Platform::ConfigAttributes userAttributes;
        Platform::ConfigAttributes appAttributes;
        double requestedAt = 0;             // real time since start
        std::optional<double> completedAt;  // no value while the answer is pending
    };

    SimRemoteConfig(Platform::Engine& engine, SimRemoteConfigScript script);

    void AddFetchCompletedHandler(FetchCompletedHandler handler) override;
    void FetchConfigs(const Platform::ConfigAttributes& userAttributes,
                      const Platform::ConfigAttributes& appAttributes) override;
    const Platform::RemoteAppConfig& appConfig() const override;

    const std::vector<Fetch>& Fetches() const;
    std::size_t HandlerCount() const;

private:
    struct State;
    static Platform::Routine Answer(std::shared_ptr<State> state, std::size_t fetchIndex);

    Platform::Engine& engine_;
    std::shared_ptr<State> state_;
};

}  // namespace Orvane::Sim
