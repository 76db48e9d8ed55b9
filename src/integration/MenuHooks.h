// The hook points of the menus, the start screen and the map: play buttons with their
// interstitials, the menus' watch-video buttons and the map's free-currency video.
#pragma once

#include "orvane/ads/AdPlacements.h"
#include "orvane/ads/AdsPlacement.h"

namespace Orvane::Services {

class MenuHooks {
public:
    // Any menu's play button, before the menu acts: After_Play_To_Start when enabled.
    static void OnMenuPlayButton();
    // The start screen's play button, before its sound and the map: After_Play_Button.
    static void OnStartScreenPlayButton();
    // A menu with a watch-video button was enabled: whether the button is shown. A placement
    // that is off hides it; one that is on shows it exactly when it has an ad.
    static bool IsVideoButtonShown(AdPlacements menuPlacement);
    // The watch-video button: refresh, then the menu's placement when enabled, rewarded
    // through the game's reward granter.
    static void OnVideoButton(AdPlacements menuPlacement, const ShowAdCallback& rewardGranter);
    // The map's free-currency video button: Free_Currency.
    static void OnMapFreeVideoButton(const ShowAdCallback& rewardGranter);
};

}  // namespace Orvane::Services
