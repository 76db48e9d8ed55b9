/*
 * Keeps the orchestrator's null check in one place for the hooks that call it.
 */
#include "orvane/integration/PlacementGate.h"

#include "orvane/ads/AdsHelper.h"

namespace Orvane::Services {

void PlacementGate::ShowWhenEnabled(AdPlacements placement, const ShowAdCallback& handler) {
    AdsHelper* ads = AdsHelper::Instance;
    if (!ads || !ads->IsPlacementEnabled(placement)) return;
    ads->ShowAd(placement, handler);
}

bool PlacementGate::IsUsable(AdPlacements placement) {
    AdsHelper* ads = AdsHelper::Instance;
    // The order matters: nothing is called on a null instance, and availability is asked only for
    // an enabled placement.
    return ads && ads->IsPlacementEnabled(placement) && ads->IsAdAvailable(placement);
}

}  // namespace Orvane::Services
