// The reward wheel's hook points (the wheel window's spin button and the map's wheel button),
// all on the Wheel_Fortune placement.
#pragma once

#include <cstdint>

#include "orvane/ads/AdsPlacement.h"

namespace Orvane::Services {

class WheelHooks {
public:
    // The spin button is interactable, and the map's wheel button active, exactly when
    // Wheel_Fortune is on and has an ad.
    static bool IsSpinUsable();
    // The player pressed spin while a level controller exists: the custom event.
    static void RecordSpinPressed(std::int32_t currentLevel);
    // A free spin (after the game disabled the button): refresh, then the ad when usable; the
    // game's spin start gets the ad's result. Without an ad nothing happens.
    static void StartFreeSpin(const ShowAdCallback& spinStart);
};

}  // namespace Orvane::Services
