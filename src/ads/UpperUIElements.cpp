/*
 * Shifts a row of buttons down when a banner is shown and restores its height, saved in Awake,
 * when the banner is hidden.
 */
#include "orvane/ads/UpperUIElements.h"

#include "orvane/ads/AdsHelper.h"
#include "orvane/ads/BannerOffsetSettings.h"
#include "orvane/platform/engine/GameObject.h"

namespace Orvane::Services {

void UpperUIElements::Awake() {
    if (UpperButtons) originalPosition = UpperButtons->localPosition.y;
}

void UpperUIElements::ShowBanner() {
    float offset = additionalSettings ? additionalSettings->MoveElementsInGameBanner() : 0.0f;
    // With a configured offset of 50, the map screen moves the row by 50 and the level screen by
    // 100.
    if (inGame) offset *= 2;
    downPositionBanner = offset;
    auto* ads = AdsHelper::Instance;
    // The buttons move only if a banner is available and its placement enabled, so no gap opens
    // without one.
    if (!ads || !ads->IsBannerAvalibale() || !ads->IsPlacementEnabled(Placement())) return;
    if (UpperButtons) UpperButtons->localPosition.y -= downPositionBanner;
    ads->ShowBanner(Placement());
}

void UpperUIElements::HideBanner() {
    auto* ads = AdsHelper::Instance;
    if (!ads || !ads->IsPlacementEnabled(Placement())) return;
    ads->HideBanner(Placement());
    if (UpperButtons) UpperButtons->localPosition.y = originalPosition;
}

}  // namespace Orvane::Services
