/*
 * Connects the mediation SDK to the MediationNetwork interface. Rewarded and interstitial
 * notifications only set flags, because they may arrive on another thread; Evaluate later takes
 * the flags on the main loop and raises the events or updates availability. Loaded banners and
 * impression data travel through mainLoop_ instead. Initialize registers this object with the SDK,
 * and the destructor takes it off again, so the SDK must outlive the adapter.
 */
#include "orvane/ads/IronSourceMediationNetwork.h"

#include "orvane/ads/AdsHelper.h"
#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

IronSourceMediationNetwork::IronSourceMediationNetwork(bool Is_LogEnabled, Platform::MediationSdk& sdk,
                                                       Platform::Engine& engine, AdsHelper& orchestrator)
    : MediationNetwork(Is_LogEnabled, engine, orchestrator), sdk_(sdk), mainLoop_(engine) {
    SetAppID(Config().ironSourceAppKey);
    SetInterstitialAdID("");
    SetRewardedAdID("");
}

IronSourceMediationNetwork::~IronSourceMediationNetwork() {
    // An adapter that was not initialized leaves the SDK's listeners alone, since they may belong
    // to another object.
    if (!listening_) return;
    sdk_.SetListener(nullptr);
    sdk_.SetImpressionDataListener({});
}

void IronSourceMediationNetwork::Initialize() {
    // Registered before Init, so impressions reported from the start are not missed. The data is
    // copied into the work because the reference may have ended by the time it runs.
    sdk_.SetImpressionDataListener([this](const Platform::ImpressionData& data) {
        mainLoop_.Run([data] { AnalyticsHelper::ImpressionSuccessEvent(data); });
    });
    sdk_.Init(AppID());
    sdk_.SetNetworkStateTracking(true);
    sdk_.SetListener(this);
    listening_ = true;
}

// ---- notifications: flags only ----

void IronSourceMediationNetwork::RewardedVideoAdClosedEvent() { isRewardedVideoAdClosedEvent = true; }

// The value is stored before the flag is raised, so Evaluate, which takes the flag first, reads
// the matching or a newer value. Two changes between passes collapse into the latest.
void IronSourceMediationNetwork::RewardedVideoAvailabilityChangedEvent(bool available) {
    RewardedVideoAvailability_IsAdAvailable = available;
    isRewardedVideoAvailabilityChangedEvent = true;
}

void IronSourceMediationNetwork::RewardedVideoAdRewardedEvent(const std::string& /*placement*/) {
    isRewardedVideoAdRewardedEvent = true;
}

void IronSourceMediationNetwork::RewardedVideoAdShowFailedEvent(const Platform::MediationError& /*error*/) {
    isRewardedVideoAdShowFailedEvent = true;
}

void IronSourceMediationNetwork::InterstitialAdReadyEvent() { isInterstitialAdReadyEvent = true; }

void IronSourceMediationNetwork::InterstitialAdLoadFailedEvent(const Platform::MediationError& /*error*/) {
    isInterstitialAdLoadFailedEvent = true;
}

void IronSourceMediationNetwork::InterstitialAdShowFailedEvent(const Platform::MediationError& /*error*/) {
    isInterstitialAdShowFailedEvent = true;
}

void IronSourceMediationNetwork::InterstitialAdClosedEvent() { isInterstitialAdClosedEvent = true; }

void IronSourceMediationNetwork::BannerAdLoadFailedEvent(const Platform::MediationError& /*error*/) {
    isBannerAdLoadFailedEvent = true;
}

void IronSourceMediationNetwork::BannerAdClickedEvent() { isBannerAdClickedEvent = true; }

// A freshly loaded banner stays invisible until DisplayBanner. It touches the SDK and the
// adapter's state, so from another thread the work moves to the main loop.
void IronSourceMediationNetwork::BannerAdLoadedEvent() {
    isBannerAdLoadedEvent = true;
    mainLoop_.Run([this] {
        // Goes to the SDK directly, because this class's own HideBanner does nothing unless
        // IsBannerPlaying_ is set.
        sdk_.HideBanner();
        BannerAdReady();
    });
}

void IronSourceMediationNetwork::BannerAdReady() {
    isBannerAdLoadedEvent = false;
    OnBannerAvailabilityChanged(true, "");
}

// ---- main loop ----

void IronSourceMediationNetwork::RewardedVideoAdRewarded() {
    // Set before the event so handlers already see it. AdsHelper reads it after the ad closes to
    // decide the caller's answer.
    IsLastAdRewarded = true;
    if (OnVideoRewardedEvent.HasHandlers()) OnVideoRewardedEvent.Raise();
}

// Each exchange reads and clears a flag in one step, so a notification that arrives while its
// handler runs is kept for the next pass. Several notifications of the same kind between two
// passes are handled as one.
void IronSourceMediationNetwork::Evaluate() {
    // Comes before the close, so when both arrive in one pass the reward is already known when the
    // close is handled.
    if (isRewardedVideoAdRewardedEvent.exchange(false)) RewardedVideoAdRewarded();
    if (isRewardedVideoAvailabilityChangedEvent.exchange(false))
        OnRewardedVideoAdAvailabilityChanged(RewardedVideoAvailability_IsAdAvailable, "");
    if (isRewardedVideoAdClosedEvent.exchange(false)) OnAdClosedEvent.Raise(true);
    if (isInterstitialAdClosedEvent.exchange(false)) OnAdClosedEvent.Raise(false);
    // Handled before the ready flag: if both are set in one pass, the ad ends up available.
    if (isInterstitialAdLoadFailedEvent.exchange(false)) OnInterstitialAvailabilityChanged(false, "");
    if (isInterstitialAdReadyEvent.exchange(false)) OnInterstitialAvailabilityChanged(true, "");
    if (isRewardedVideoAdShowFailedEvent.exchange(false)) OnAdShowFailedEvent.Raise(true);
    if (isInterstitialAdShowFailedEvent.exchange(false)) OnAdShowFailedEvent.Raise(false);
}

void IronSourceMediationNetwork::OnRewardedVideoAdAvailabilityChanged(bool IsAvailable,
                                                                      const std::string& Description) {
    if (IsAvailable) {
        AnalyticsHelper::IronSource(AnalyticsHelper::Available, CurrentShownAd, RewardedCountOfRetryNotAvailable, 0,
                                    "");
    } else {
        // Counted before reporting, so the first miss is sent as 1. The count is not reset when a
        // video becomes available: after three misses that event carries 3.
        ++RewardedCountOfRetryNotAvailable;
        AnalyticsHelper::IronSource(AnalyticsHelper::NotAvailable, CurrentShownAd, RewardedCountOfRetryNotAvailable, 0,
                                    Description);
    }
    MediationNetwork::OnRewardedVideoAdAvailabilityChanged(IsAvailable, Description);
}

void IronSourceMediationNetwork::OnInterstitialAvailabilityChanged(bool IsAvailable, const std::string& Description) {
    // Either result ends the pending request; without this, LoadAd would keep returning false
    // after a failed load.
    isWaitingForInterstitialAd = false;
    if (IsAvailable) {
        AnalyticsHelper::IronSource(AnalyticsHelper::Available, CurrentShownAd, InterstitialCountOfRetryNotAvailable, 0,
                                    "");
    } else {
        ++InterstitialCountOfRetryNotAvailable;
        AnalyticsHelper::IronSource(AnalyticsHelper::NotAvailable, CurrentShownAd, InterstitialCountOfRetryNotAvailable,
                                    0, Description);
    }
    MediationNetwork::OnInterstitialAvailabilityChanged(IsAvailable, Description);
}

// The result tells whether the request was accepted, not whether an ad is ready: rewarded requests
// return true even when the SDK has no video. An interstitial request returns false while one is
// loading or ready.
bool IronSourceMediationNetwork::LoadAd(bool IsRewarded) {
    if (IsRewarded) {
        // The SDK loads rewarded videos by itself; this only re-reads its state.
        if (sdk_.IsRewardedVideoAvailable()) OnRewardedVideoAdAvailabilityChanged(true, "");
        return true;
    }
    if (isWaitingForInterstitialAd || IsInterstitialAdAvailable) return false;
    sdk_.LoadInterstitial();
    isWaitingForInterstitialAd = true;
    return true;
}

void IronSourceMediationNetwork::ShowAd(bool IsRewarded) {
    if (IsRewarded) {
        sdk_.ShowRewardedVideo();
        return;
    }
    // The ready ad counts as used from here, so LoadAd accepts a request for the next one even
    // before this one closes.
    isWaitingForInterstitialAd = false;
    IsInterstitialAdAvailable = false;
    sdk_.ShowInterstitial();
}

void IronSourceMediationNetwork::ApplicationPaused(bool isPaused) { sdk_.OnApplicationPause(isPaused); }

void IronSourceMediationNetwork::LoadBanner(bool Placement, const std::string& PlacementName, int Width, int Height,
                                            Platform::MediationBannerPosition Position) {
    Platform::MediationBannerSize size{Width, Height};
    // Placement only says whether a name is passed on; when it is false, PlacementName is ignored.
    if (Placement)
        sdk_.LoadBanner(size, Position, PlacementName);
    else
        sdk_.LoadBanner(size, Position, std::nullopt);
}

void IronSourceMediationNetwork::DisplayBanner() {
    // A call before a banner is available is dropped, not remembered, so the caller has to ask
    // again once it has loaded.
    if (!IsBannerAdAvailable || IsBannerPlaying_) return;
    IsBannerPlaying_ = true;
    sdk_.DisplayBanner();
}

void IronSourceMediationNetwork::HideBanner() {
    if (!IsBannerPlaying_) return;
    sdk_.HideBanner();
    IsBannerPlaying_ = false;
}

void IronSourceMediationNetwork::DestroyBanner() {
    sdk_.DestroyBanner();
    // Makes DisplayBanner ignore calls until a banner is reported available again.
    IsBannerAdAvailable = false;
}

}  // namespace Orvane::Services
