// The mediation adapter over the IronSource service's SDK. SDK notifications only raise
// flags (they may arrive on any thread); Evaluate delivers them on the main loop in a fixed
// order. A loaded banner is hidden at once and shown only by DisplayBanner.
#pragma once

#include <atomic>
#include <string>

#include "orvane/ads/MainLoopDispatch.h"
#include "orvane/ads/MediationNetwork.h"
#include "orvane/platform/sdk/MediationSdk.h"

namespace Orvane::Services {

class IronSourceMediationNetwork : public MediationNetwork, private Platform::MediationSdkListener {
public:
    IronSourceMediationNetwork(bool Is_LogEnabled, Platform::MediationSdk& sdk, Platform::Engine& engine,
                               AdsHelper& orchestrator);
    // The service outlives the adapter: it is told to stop calling into it.
    ~IronSourceMediationNetwork() override;

    static constexpr const char* InterstitialAdId = "";
    static constexpr const char* RewardAdId = "";
    static constexpr bool IS_VALIDATION_ENABLED = false;

    bool IsWaitingForInterstitialAd() const { return isWaitingForInterstitialAd; }
    bool IsBannerPlaying() const { return IsBannerPlaying_; }

    void Initialize() override;
    bool LoadAd(bool IsRewarded) override;
    void Evaluate() override;
    void ShowAd(bool IsRewarded) override;
    void ApplicationPaused(bool isPaused) override;
    void OnRewardedVideoAdAvailabilityChanged(bool IsAvailable, const std::string& Description) override;
    void OnInterstitialAvailabilityChanged(bool IsAvailable, const std::string& Description) override;
    void LoadBanner(bool Placement, const std::string& PlacementName, int Width, int Height,
                    Platform::MediationBannerPosition Position) override;
    void HideBanner() override;
    void DisplayBanner() override;
    void DestroyBanner() override;

private:
    // ---- SDK notifications ----
    void RewardedVideoAdOpenedEvent() override {}
    void RewardedVideoAdClosedEvent() override;
    void RewardedVideoAvailabilityChangedEvent(bool available) override;
    void RewardedVideoAdStartedEvent() override {}
    void RewardedVideoAdEndedEvent() override {}
    void RewardedVideoAdRewardedEvent(const std::string& placement) override;
    void RewardedVideoAdShowFailedEvent(const Platform::MediationError& error) override;
    void InterstitialAdReadyEvent() override;
    void InterstitialAdLoadFailedEvent(const Platform::MediationError& error) override;
    void InterstitialAdShowSucceededEvent() override {}
    void InterstitialAdShowFailedEvent(const Platform::MediationError& error) override;
    void InterstitialAdClickedEvent() override {}
    void InterstitialAdOpenedEvent() override {}
    void InterstitialAdClosedEvent() override;
    void BannerAdLoadedEvent() override;
    void BannerAdLoadFailedEvent(const Platform::MediationError& error) override;
    void BannerAdClickedEvent() override;
    void BannerAdScreenPresentedEvent() override {}
    void BannerAdScreenDismissedEvent() override {}
    void BannerAdLeftApplicationEvent() override {}

    void RewardedVideoAdRewarded();
    void BannerAdReady();

    Platform::MediationSdk& sdk_;
    MainLoopDispatch mainLoop_;
    bool listening_ = false;  // Initialize handed this adapter to the service

    bool isWaitingForInterstitialAd = false;
    std::atomic<bool> isRewardedVideoAdRewardedEvent{false};
    std::atomic<bool> isRewardedVideoAvailabilityChangedEvent{false};
    std::atomic<bool> RewardedVideoAvailability_IsAdAvailable{false};
    std::atomic<bool> isRewardedVideoAdClosedEvent{false};
    std::atomic<bool> isInterstitialAdClosedEvent{false};
    std::atomic<bool> isInterstitialAdLoadFailedEvent{false};
    std::atomic<bool> isInterstitialAdReadyEvent{false};
    std::atomic<bool> isBannerAdClickedEvent{false};
    std::atomic<bool> isBannerAdLoadFailedEvent{false};
    std::atomic<bool> isBannerAdLoadedEvent{false};
    // Show failures finish the pending show like a close without reward.
    std::atomic<bool> isRewardedVideoAdShowFailedEvent{false};
    std::atomic<bool> isInterstitialAdShowFailedEvent{false};
    bool IsBannerPlaying_ = false;
};

}  // namespace Orvane::Services
