/*
 * Connects the gift box window to ads. The button check and the press both refresh the data and
 * then ask PlacementGate about the same placement, while the banner path queries the orchestrator
 * directly.
 */
#include "orvane/integration/GiftBoxHooks.h"

#include <string>

#include "orvane/ads/AdsHelper.h"
#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/core/DataManager.h"
#include "orvane/integration/PlacementGate.h"
#include "orvane/platform/engine/GameObject.h"

namespace Orvane::Services {

bool GiftBoxHooks::IsGiftButtonUsable() {
    DataManager::UpdateData();
    return PlacementGate::IsUsable(AdPlacements::Gift_Box_Reward);
}

bool GiftBoxHooks::ShowInGameBanner(Platform::GameObject& panel, float bannerOffset) {
    AdsHelper* ads = AdsHelper::Instance;
    if (!ads || !ads->IsBannerAvalibale() || !ads->IsPlacementEnabled(AdPlacements::BannerInGame)) return false;
    // The move is relative, so each successful call shifts the panel again: an offset of 50 lowers
    // y by 100.
    panel.localPosition.y -= 2 * bannerOffset;
    ads->ShowBanner(AdPlacements::BannerInGame);
    return true;
}

void GiftBoxHooks::OnGiftButtonPressed(bool levelControllerExists, std::int32_t currentLevel,
                                       const ShowAdCallback& reward) {
    DataManager::UpdateData();
    // Recorded before the usability check, so a press counts even when no ad can be shown.
    if (levelControllerExists)
        AnalyticsHelper::RecordCustomEvent("gift_box_reward", "gift_box_reward_ingame",
                                           "gift_box_level_" + std::to_string(currentLevel));
    if (!PlacementGate::IsUsable(AdPlacements::Gift_Box_Reward)) return;
    // IsUsable is true only when the orchestrator exists, so Instance needs no null check here.
    AdsHelper::Instance->ShowAd(AdPlacements::Gift_Box_Reward, reward);
}

}  // namespace Orvane::Services
