// A window's subscription to the orchestrator's ad-availability event, from its first run until
// it is disabled or destroyed. The handler ignores the event's arguments and re-evaluates the
// window's button.
#pragma once

#include <functional>

#include "orvane/ads/AdEvent.h"

namespace Orvane::Services {

class AdsHelper;

class AvailabilitySubscription {
public:
    AvailabilitySubscription() = default;
    ~AvailabilitySubscription() { Cancel(); }
    AvailabilitySubscription(const AvailabilitySubscription&) = delete;
    AvailabilitySubscription& operator=(const AvailabilitySubscription&) = delete;

    // Subscribes when the orchestrator exists (replacing an earlier subscription).
    void Subscribe(std::function<void()> reevaluate);
    // Unsubscribes, when still subscribed to a living orchestrator.
    void Cancel();
    bool IsActive() const { return ads_ != nullptr; }

private:
    AdsHelper* ads_ = nullptr;
    AdEvent<bool, bool>::Token token_ = 0;
};

}  // namespace Orvane::Services
