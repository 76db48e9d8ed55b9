/*
 * Gates the free spin on one placement and records presses separately: StartFreeSpin records no
 * event itself, so a caller wanting both must also call RecordSpinPressed.
 */
#include "orvane/integration/WheelHooks.h"

#include <string>

#include "orvane/ads/AdsHelper.h"
#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/core/DataManager.h"
#include "orvane/integration/PlacementGate.h"

namespace Orvane::Services {

bool WheelHooks::IsSpinUsable() { return PlacementGate::IsUsable(AdPlacements::Wheel_Fortune); }

void WheelHooks::RecordSpinPressed(std::int32_t currentLevel) {
    AnalyticsHelper::RecordCustomEvent("wheel_of_fortune", "wheel_of_fortune_ingame",
                                       "spinner_level_" + std::to_string(currentLevel));
}

void WheelHooks::StartFreeSpin(const ShowAdCallback& spinStart) {
    DataManager::UpdateData();
    // Checked after the refresh, since the answer that enabled the button may be stale by now;
    // true also means Instance is non-null below.
    if (!PlacementGate::IsUsable(AdPlacements::Wheel_Fortune)) return;
    AdsHelper::Instance->ShowAd(AdPlacements::Wheel_Fortune, spinStart);
}

}  // namespace Orvane::Services
