/*
 * Holds one handler on the availability event at a time, keeping the orchestrator and token that
 * Cancel needs to remove it.
 */
#include "orvane/integration/AvailabilitySubscription.h"

#include "orvane/ads/AdsHelper.h"

namespace Orvane::Services {

void AvailabilitySubscription::Subscribe(std::function<void()> reevaluate) {
    // Without this, a second call would overwrite the token and leave the earlier handler
    // attached.
    Cancel();
    AdsHelper* ads = AdsHelper::Instance;
    if (!ads) return;
    ads_ = ads;
    token_ = ads->OnAvailabilityChanged.Subscribe([reevaluate = std::move(reevaluate)](bool, bool) { reevaluate(); });
}

void AvailabilitySubscription::Cancel() {
    // An orchestrator that is gone took its handlers with it.
    if (ads_ && AdsHelper::Instance == ads_) ads_->OnAvailabilityChanged.Unsubscribe(token_);
    ads_ = nullptr;
    token_ = 0;
}

}  // namespace Orvane::Services
