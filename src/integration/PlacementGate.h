// The two questions every ad hook of the game asks of the ad orchestrator: may this placement
// show an ad (switched on), and is it usable now (switched on and an ad loaded). Both answer
// false while the orchestrator does not exist.
#pragma once

#include "orvane/ads/AdPlacements.h"
#include "orvane/ads/AdsPlacement.h"

namespace Orvane::Services {

class PlacementGate {
public:
    // IsPlacementEnabled(p), and only when it answers true, ShowAd(p, handler).
    static void ShowWhenEnabled(AdPlacements placement, const ShowAdCallback& handler = {});
    // IsPlacementEnabled(p) and IsAdAvailable(p).
    static bool IsUsable(AdPlacements placement);
};

}  // namespace Orvane::Services
