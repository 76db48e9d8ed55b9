// The gift box window's hook points: its watch-ad button on Gift_Box_Reward and the in-game
// banner it shows when it opens.
#pragma once

#include <cstdint>

#include "orvane/ads/AdsPlacement.h"

namespace Orvane::Platform {
class GameObject;
}

namespace Orvane::Services {

class GiftBoxHooks {
public:
    // Refresh, then whether the gift button is interactable: Gift_Box_Reward on with an ad.
    static bool IsGiftButtonUsable();
    // The window opened: when the orchestrator exists, a banner is loaded and BannerInGame is
    // on, the panel moves down by twice the banner offset and the in-game banner is shown.
    // Returns whether it did.
    static bool ShowInGameBanner(Platform::GameObject& panel, float bannerOffset);
    // The watch-ad button: refresh, the custom event when a level controller exists, then the
    // ad when usable, rewarded through the gift box's reward.
    static void OnGiftButtonPressed(bool levelControllerExists, std::int32_t currentLevel,
                                    const ShowAdCallback& reward);
};

}  // namespace Orvane::Services
