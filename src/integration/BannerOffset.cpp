/*
 * Reads the offset afresh on each call, so nothing is cached when the orchestrator changes.
 */
#include "orvane/integration/BannerOffset.h"

#include "orvane/ads/AdsHelper.h"

namespace Orvane::Services {

float BannerOffset::Read(float settingsOwnValue) {
    return AdsHelper::Instance ? AdsHelper::Instance->MoveElementsInGameBanner : settingsOwnValue;
}

}  // namespace Orvane::Services
