// Places the snapshot manager in the stand-in game's first scene, on an object that survives
// scene loads, and starts its initialization once with the build's file versions and upload
// threshold.
#pragma once

#include "orvane/platform/engine/Behaviour.h"

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Services {
class Analytics_Manager;
}

namespace Orvane::Sim {

class AnalyticsManagerHost : public Platform::Behaviour {
public:
    static constexpr const char* ObjectName = "Analytics_Manager";

    // A surviving object holding the host, which adds the manager beside itself.
    static AnalyticsManagerHost& Place(Platform::Engine& engine);

    void Awake() override;
    void Start() override;

    Services::Analytics_Manager* manager() const { return manager_; }

private:
    Services::Analytics_Manager* manager_ = nullptr;
    bool initializeCalled_ = false;
};

}  // namespace Orvane::Sim
