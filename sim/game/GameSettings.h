// The game template's settings object: answers the in-game banner offset for the gift box and
// the banner-aware top bars.
#pragma once

#include "orvane/ads/BannerOffsetSettings.h"
#include "orvane/integration/BannerOffset.h"
#include "orvane/platform/engine/Behaviour.h"

namespace Orvane::Sim {

// The stored offset (storedMoveElementsInGameBanner) is the scene value, used while the ad
// orchestrator does not exist.
class GameSettings : public Platform::Behaviour, public Services::BannerOffsetSettings {
public:
    float MoveElementsInGameBanner() const override {
        return Services::BannerOffset::Read(storedMoveElementsInGameBanner);
    }
};

}  // namespace Orvane::Sim
