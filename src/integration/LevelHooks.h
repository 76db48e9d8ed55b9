// The level controller's hook points: level start, level data loaded, restart, the three ends
// of a level, and the after-level interstitial.
#pragma once

#include "orvane/ads/AdsPlacement.h"

namespace Orvane::Services {

class LevelHooks {
public:
    // The controller enters its prepare-game state: "Play" from source 0. The counters are
    // refreshed afterwards, by OnLevelDataLoaded, once the level's data is loaded.
    static void OnPrepareGame();
    // Each load of a level's data for play.
    static void OnLevelDataLoaded();
    // First step of the restart routine: refresh, then "Restart" from the Rewards source (0).
    static void OnRestart();
    static void OnLevelWon();
    static void OnLevelLost();
    static void OnBombLoss();
    // The after-level interstitial: refresh, then After_Level when enabled. The menus pass no
    // handler; the controller's own entry may pass one.
    static void ShowAfterLevelAd(const ShowAdCallback& handler = {});
};

}  // namespace Orvane::Services
