// Showing full-screen ads: availability per placement, the show request, the start of an ad,
// rewards, and answering the caller 0.15 s after the ad closes.
#include "orvane/ads/AdsHelper.h"
#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/core/DataManager.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

bool AdsHelper::IsAdAvailable(AdPlacements Identifier) {
    DataManager::UpdateData();
    if (!IS_ENABLED || !Mediation_Network) return false;
    auto* record = GetPlacement(Identifier);
    if (!record) return false;
    bool kindAvailable = record->IsRewardedVideo ? Mediation_Network->IsRewardedAdAvailable
                                                 : Mediation_Network->IsInterstitialAdAvailable;
    return record->IsEnabled && kindAvailable;
}

void AdsHelper::ShowAd(AdPlacements Placement, const ShowAdCallback& OnAdDismissed) {
    DataManager::UpdateData();
    AdsPlacement* record = IS_ENABLED && Mediation_Network ? GetPlacement(Placement) : nullptr;
    if (!record) {
        if (OnAdDismissed) OnAdDismissed(false);
        return;
    }
    record->ShowAd(*this, OnAdDismissed);
}

void AdsHelper::ShowOnOrchestrator(const AdsPlacement& placement, const ShowAdCallback& onAdDismissed) {
    bool rewarded = placement.IsRewardedVideo;
    Mediation_Network->CurrentShownAd = placement.Placement_Name;
    ShowCount& shows = rewarded ? rewardedShows_ : interstitialShows_;
    ++shows.started;
    shows.failed = false;
    if (rewarded) {
        RewardedAdCallback = onAdDismissed;
        IsRewardedAdOnGoing = true;
    } else {
        InterstitialAdCallback = onAdDismissed;
        IsInterstitialAdOnGoing = true;
    }
    OnAdStarted(rewarded);
    Mediation_Network->ShowAd(rewarded);
    SetAd(false, rewarded);
}

void AdsHelper::OnAdStarted(bool IsRewarded) {
    DataManager::UpdateData();
    AnalyticsHelper::WatchAd(Mediation_Network->CurrentShownAd, 1);
    if (IsRewarded)
        Mediation_Network->IsLastAdRewarded = false;
    else
        SecondsSinceLatestInterstitialAd = Now();
}

void AdsHelper::OnVideoRewardedEvent() {
    if (!OnVideoRewarded.HasHandlers()) return;
    if (auto* record = GetPlacement(Mediation_Network->CurrentShownAd)) OnVideoRewarded.Raise(record->Identifier);
}

void AdsHelper::AdFinished(bool IsRewarded) { FinishShow(IsRewarded, true); }

void AdsHelper::AdShowFailed(bool IsRewarded) { FinishShow(IsRewarded, false); }

void AdsHelper::FinishShow(bool IsRewarded, bool wasShown) {
    ShowCount& shows = IsRewarded ? rewardedShows_ : interstitialShows_;
    if (!wasShown) shows.failed = true;
    if (shows.started != 0 && shows.finishing == shows.started) {
        Log(std::string(TAG) + " ignored a second end notice of the " +
            (IsRewarded ? "rewarded video" : "interstitial") + " already finished");
        return;
    }
    shows.finishing = shows.started;
    StartRoutine(OnAdFinished(IsRewarded, shows.started));
}

Platform::Routine AdsHelper::OnAdFinished(bool IsRewarded, std::uint64_t show) {
    co_await Platform::WaitForSecondsRealtime{CloseToCallbackSeconds};
    const ShowCount& shows = IsRewarded ? rewardedShows_ : interstitialShows_;
    // A show started meanwhile is on screen now; its callback and state are its own.
    if (show != shows.started) co_return;
    const bool wasShown = !shows.failed;
    DataManager::UpdateData();
    // The show is over before the caller hears of it, so a caller that asks for the next ad
    // from inside its callback starts a fresh show that this step does not undo.
    ShowAdCallback callback;
    bool outcome = false;
    if (IsRewarded) {
        callback = std::exchange(RewardedAdCallback, nullptr);
        outcome = wasShown && Mediation_Network->IsLastAdRewarded;
        IsRewardedAdOnGoing = false;
    } else {
        callback = std::exchange(InterstitialAdCallback, nullptr);
        outcome = wasShown;
        IsInterstitialAdOnGoing = false;
    }
    Mediation_Network->CurrentShownAd.clear();
    if (callback) callback(outcome);
}

}  // namespace Orvane::Services
