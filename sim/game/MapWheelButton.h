// The map's reward-wheel entry: its button is active exactly when the wheel placement is on and
// has an ad, re-evaluated on every availability change from its first run until it goes.
#pragma once

#include "orvane/integration/AvailabilitySubscription.h"
#include "orvane/platform/engine/Behaviour.h"

namespace Orvane::Platform {
class GameObject;
}

namespace Orvane::Sim {

class MapWheelButton : public Platform::Behaviour {
public:
    Platform::GameObject* button = nullptr;

    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Evaluate();

private:
    Services::AvailabilitySubscription subscription_;
};

}  // namespace Orvane::Sim
