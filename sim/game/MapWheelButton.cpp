/*
 * Sets the map button's active state once at start, then again from each subscription callback,
 * until disabling or destruction cancels the subscription.
 */
#include "sim/game/MapWheelButton.h"

#include "orvane/integration/WheelHooks.h"
#include "orvane/platform/engine/GameObject.h"

namespace Orvane::Sim {

void MapWheelButton::Start() {
    Evaluate();
    subscription_.Subscribe([this] { Evaluate(); });
}

void MapWheelButton::OnDisable() { subscription_.Cancel(); }

void MapWheelButton::OnDestroy() { subscription_.Cancel(); }

void MapWheelButton::Evaluate() {
    if (button) button->SetActive(Services::WheelHooks::IsSpinUsable());
}

}  // namespace Orvane::Sim
