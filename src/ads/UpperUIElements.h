// The row of top buttons of a screen that moves down while the banner shows (twice as far on
// the level screen as on the map) and goes back when it hides. Placed on the top-interface
// object; showing on enable, hiding on disable.
#pragma once

#include "orvane/ads/AdPlacements.h"
#include "orvane/platform/engine/Behaviour.h"

namespace Orvane::Platform {
class GameObject;
}

namespace Orvane::Services {

class BannerOffsetSettings;

class UpperUIElements : public Platform::Behaviour {
public:
    // ---- scene configuration ----
    bool inGame = false;  // true on the level screen, false on the map
    Platform::GameObject* UpperButtons = nullptr;
    float downPositionBanner = 0;                        // offset applied by the last show
    float originalPosition = 0;                          // the buttons' local vertical position at creation
    BannerOffsetSettings* additionalSettings = nullptr;  // source of the offset

    void Awake() override;
    void OnEnable() override { ShowBanner(); }
    void OnDisable() override { HideBanner(); }

    void ShowBanner();
    void HideBanner();

private:
    AdPlacements Placement() const { return inGame ? AdPlacements::BannerInGame : AdPlacements::BannerInMap; }
};

}  // namespace Orvane::Services
