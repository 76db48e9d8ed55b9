/*
 * Looks the offset up at each call, so its source changes as soon as AdsHelper::Instance is set or
 * cleared.
 */
#include "orvane/ads/BannerOffsetSettings.h"

#include "orvane/ads/AdsHelper.h"

namespace Orvane::Services {

float BannerOffsetSettings::MoveElementsInGameBanner() const {
    if (AdsHelper::Instance) return AdsHelper::Instance->MoveElementsInGameBanner;
    return storedMoveElementsInGameBanner;
}

}  // namespace Orvane::Services
