// A simulated session's script: the seed, how long it runs, the network over time, how the
// outside services behave (remote configuration, mediation, app-open ads, push, the analytics
// server) and how the scripted player plays. Read from JSON; every field has a default, so an
// empty object is the built-in default session.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "orvane/platform/common/Value.h"
#include "orvane/platform/engine/Engine.h"
#include "sim/game/PlayerBehaviour.h"
#include "sim/sdk/SimAppOpenAdSdk.h"
#include "sim/sdk/SimMediationSdk.h"

namespace Orvane::Sim {

struct NetworkChange {
    double atSeconds = 0;
    Platform::NetworkReachability reachability = Platform::NetworkReachability::ReachableViaLocalAreaNetwork;
};

// The remote-configuration service's one answer.
struct RemoteConfigBehaviour {
    int origin = 2;  // 0 default values, 1 cached from an earlier run, 2 fresh from the server
    double latencySeconds = 0.8;
    // Typed values by key: bool or double.
    std::map<std::string, Platform::Value> values;
};

struct PushBehaviour {
    std::optional<double> idAfterSeconds = 2.0;       // none: the service never registers
    std::string playerId;                             // empty: a GUID made from the seed
    std::optional<double> promptAnswerSeconds = 3.0;  // none: the player never answers
    bool granted = true;
};

struct PipelineSettings {
    std::int32_t controlParametersVersion = 1;
    std::int32_t keysIndicesVersion = 1;
    std::int32_t uploadThresholdBytes = 1500;
};

// The build the installation runs and the phone it runs on.
struct DeviceSettings {
    std::string appVersion;  // the game version text; empty: the build's own
    std::string osVersion;   // for the reader of the timeline; empty: not named
};

// A span of session time during which the analytics server does not answer.
struct ServerOutage {
    double fromSeconds = 0;
    double toSeconds = 0;
};

struct Scenario {
    std::string name = "default";
    std::uint64_t seed = 1;
    double minutes = 30;
    int levels = 0;  // 0: no limit, the session length decides
    std::vector<NetworkChange> network;
    RemoteConfigBehaviour remoteConfig;
    // The stand-ins' own scripts; JSON sets the fields a scenario shows, the rest keep their defaults.
    SimMediationScript mediation;
    SimAppOpenScript appOpen;
    PushBehaviour push;
    PlayerBehaviour player;
    PipelineSettings pipeline;
    DeviceSettings device;
    std::vector<ServerOutage> serverOutages;
    // Session seconds each answer of the analytics server takes ("server.answerSeconds").
    double serverAnswerSeconds = 0;

    // The built-in default session (what an empty JSON object gives).
    static Scenario Default();
    // A scenario from JSON text; unknown keys and out-of-range values are errors. A "population"
    // member is left to orvane-sim population, which plays many installations: a single
    // session plays the rest of such a file.
    static Platform::Result<Scenario> Parse(const std::string& jsonText);
    static Platform::Result<Scenario> Load(const std::string& path);
    // The scenario as JSON, every field written (documents the format).
    std::string ToJson() const;

    // Reachability at a session time, from the network changes.
    Platform::NetworkReachability ReachabilityAt(double seconds) const;
    bool ServerDownAt(double seconds) const;
};

const char* ReachabilityWord(Platform::NetworkReachability reachability);

}  // namespace Orvane::Sim
