/*
 * Decides whether a placement may show its ad now, and either answers the caller with false or
 * passes itself to the orchestrator. ShowAd stops at the first check that fails, so a refused
 * request gets one answer and one event. The time of the latest interstitial lives in the
 * orchestrator, so a show from one placement also holds back the other interstitial placements.
 * Banners skip this chain and go to the mediation network, which must be set by then.
 */
#include "orvane/ads/AdsPlacement.h"

#include <cmath>

#include "orvane/ads/AdsHelper.h"
#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/core/DataManager.h"

namespace Orvane::Services {

AdsPlacement::AdsPlacement(AdPlacements _Identifier, std::string PlacementName, bool Is_Enabled, bool Is_RewardedVideo,
                           std::int32_t Occurence_Value, bool Is_ResumeGameAfterAdFinished)
    : Identifier(_Identifier),
      Placement_Name(std::move(PlacementName)),
      IsRewardedVideo(Is_RewardedVideo),
      IsEnabled(Is_Enabled),
      OccurenceValue(Occurence_Value),
      IsResumeGameAfterAdFinished(Is_ResumeGameAfterAdFinished) {}

AdsPlacement::AdsPlacement(AdPlacements _Identifier, std::string PlacementName, bool Is_Enabled,
                           bool /*_IsBannerPlacement*/)
    : Identifier(_Identifier), Placement_Name(std::move(PlacementName)), IsEnabled(Is_Enabled) {}

std::string AdsPlacement::ToString() const {
    return AdPlacementsName(Identifier) + " :: " + (IsRewardedVideo ? "Rewarded Video" : "Interstitial") +
           " :: Is Enabled=" + (IsEnabled ? "True" : "False");
}

// With OccurenceValue 3, counts 0, 3 and 6 pass while 1 and 2 do not. Zero turns the test off and
// has to be caught before the modulo, which is undefined for a zero divisor; a negative value
// blocks the placement.
bool AdsPlacement::PassesOccurrence() const {
    if (OccurenceValue == 0) return true;
    if (OccurenceValue < 0) return false;
    return CurrentOccurence % OccurenceValue == 0;
}

void AdsPlacement::Refuse(const ShowAdCallback& onAdDismissed, const std::string& reason) const {
    if (onAdDismissed) onAdDismissed(false);
    AnalyticsHelper::NoAd(Placement_Name, reason);
}

void AdsPlacement::ShowAd(AdsHelper& orchestrator, const ShowAdCallback& onAdDismissed) {
    // A remove-ads balance blocks interstitials only; rewarded videos go on to the next check.
    if (!IsRewardedVideo && DataManager::GetBalanceRemoveAds() >= 1) {
        Refuse(onAdDismissed, AnalyticsHelper::RemoveAds);
        return;
    }
    if (!IsEnabled) {
        Refuse(onAdDismissed, AnalyticsHelper::Disabled);
        return;
    }
    if (!PassesOccurrence()) {
        Refuse(onAdDismissed, AnalyticsHelper::LevelOccurrence);
        return;
    }
    if (!IsRewardedVideo) {
        // The pacing refusals record the event before answering the caller.
        float now = orchestrator.Now();
        float last = orchestrator.SecondsSinceLatestInterstitialAd;
        // A stored time within half a second of 0 counts as no interstitial shown yet.
        bool noInterstitialYet = std::fabs(last) <= 0.5f;
        bool skipFirst = orchestrator.IsCountSecondsAfterFirstAd && noInterstitialYet;
        // With an interval of 30 and a last ad at 100, a request at 120 is too soon and one at 130
        // passes.
        bool tooSoon = now - last < orchestrator.AllowedIntervalSecondsForInterstitialAd;
        if (skipFirst) {
            // Starts the clock without an ad, so later requests are judged by the interval instead
            // of being skipped as the first.
            orchestrator.SecondsSinceLatestInterstitialAd = now;
            AnalyticsHelper::NoAd(Placement_Name, AnalyticsHelper::SkipFirstAd);
            if (onAdDismissed) onAdDismissed(false);
            return;
        }
        if (tooSoon) {
            AnalyticsHelper::NoAd(Placement_Name, AnalyticsHelper::AllowedInterval);
            if (onAdDismissed) onAdDismissed(false);
            return;
        }
    }
    // Has to come before the show: ShowOnOrchestrator uses Mediation_Network without testing it,
    // and this check covers that.
    if (!orchestrator.IsAdAvailable(Identifier)) {
        Refuse(onAdDismissed, AnalyticsHelper::NotAvailable);
        return;
    }
    orchestrator.ShowOnOrchestrator(*this, onAdDismissed);
}

void AdsPlacement::ShowBanner(AdsHelper& orchestrator) {
    if (DataManager::GetBalanceRemoveAds() >= 1) {
        AnalyticsHelper::NoAd(Placement_Name, AnalyticsHelper::RemoveAds);
    } else if (IsEnabled) {
        orchestrator.Mediation_Network->DisplayBanner();
    } else {
        AnalyticsHelper::NoAd(Placement_Name, AnalyticsHelper::Disabled);
    }
}

void AdsPlacement::HideBanner(AdsHelper& orchestrator) { orchestrator.Mediation_Network->HideBanner(); }

}  // namespace Orvane::Services
