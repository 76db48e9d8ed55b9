// One ad placement record: which kind of ad belongs at a point of the game, whether it is
// switched on, its occurrence value and resume flag. The orchestrator's table owns them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orvane/ads/AdPlacements.h"

namespace Orvane::Services {

class AdsHelper;

// The answer to a show request: false when refused, not shown, or a rewarded video closed
// without its reward.
using ShowAdCallback = std::function<void(bool)>;

class AdsPlacement {
    // Read by the occurrence test; nothing advances it yet.
    std::int32_t CurrentOccurence = 0;

public:
    AdsPlacement(AdPlacements _Identifier, std::string PlacementName, bool Is_Enabled, bool Is_RewardedVideo,
                 std::int32_t Occurence_Value, bool Is_ResumeGameAfterAdFinished);
    // Banner and plain interstitial rows: the fourth argument is accepted and not stored.
    AdsPlacement(AdPlacements _Identifier, std::string PlacementName, bool Is_Enabled, bool _IsBannerPlacement);

    AdPlacements Identifier;
    std::string Placement_Name;
    bool IsRewardedVideo = false;
    bool IsEnabled = false;
    std::int32_t OccurenceValue = 0;
    bool IsResumeGameAfterAdFinished = false;

    // "After_Level :: Interstitial :: Is Enabled=False".
    std::string ToString() const;

    // The decision chain: remove-ads, enabled, occurrence, interstitial pacing, availability;
    // then the show on the orchestrator. Every refusal records a no-ad event.
    void ShowAd(AdsHelper& orchestrator, const ShowAdCallback& onAdDismissed);

    void ShowBanner(AdsHelper& orchestrator);
    void HideBanner(AdsHelper& orchestrator);

    std::int32_t CurrentOccurenceValue() const { return CurrentOccurence; }

private:
    bool PassesOccurrence() const;
    void Refuse(const ShowAdCallback& onAdDismissed, const std::string& reason) const;
};

}  // namespace Orvane::Services
