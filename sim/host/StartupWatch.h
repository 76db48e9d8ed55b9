// Notes in the timeline the start-up moments of the remote configuration and the push service:
// the configuration's answer and its origin, the push player id becoming known, the
// notification prompt shown and answered.
#pragma once

#include <cstddef>
#include <string>

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Sim {

class SimPushService;
class SimRemoteConfig;
class Timeline;

class StartupWatch {
public:
    StartupWatch(Platform::Engine& engine, Timeline& timeline, const SimRemoteConfig& remoteConfig, int remoteOrigin,
                 const SimPushService& push);

    void AfterFrame();

private:
    Platform::Engine& engine_;
    Timeline& timeline_;
    const SimRemoteConfig& remoteConfig_;
    int remoteOrigin_;
    const SimPushService& push_;
    std::size_t answeredFetches_ = 0;
    std::string playerId_;
    std::size_t promptsShown_ = 0;
    std::size_t promptsAnswered_ = 0;
};

}  // namespace Orvane::Sim
