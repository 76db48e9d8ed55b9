// The orchestrator's view of an ad-mediation service: initialize, load, show and evaluate
// pending events of the two full-screen kinds, and the one banner. Keeps the availability of
// each kind, the consecutive "not available" counts and when the last one came.
//
// Main loop only; a concrete adapter's SDK callbacks reach this state through Evaluate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orvane/ads/AdEvent.h"
#include "orvane/platform/sdk/MediationSdk.h"

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Services {

class AdsHelper;

class MediationNetwork {
public:
    // engine gives the real-time clock; orchestrator receives the availability reports.
    MediationNetwork(bool IsLogEnabled, Platform::Engine& engine, AdsHelper& orchestrator);
    virtual ~MediationNetwork() = default;
    MediationNetwork(const MediationNetwork&) = delete;
    MediationNetwork& operator=(const MediationNetwork&) = delete;

    bool IS_LOG_ENABLED() const { return isLogEnabled_; }
    const std::string& AppID() const { return appId_; }

    std::string Vungle_RewardedVideo_PlacementID;
    std::string Vungle_Interstitial_PlacemenmtID;
    // Placement name of the ad on screen; empty after an ad finishes.
    std::string CurrentShownAd;
    bool IsRaceStarted = false;
    std::optional<double> Last_RewardedVideo_UnAvailbleError_Time;
    std::optional<double> Last_Interstitial_UnAvailbleError_Time;
    bool IsLastAdRewarded = false;
    bool IsRewardedAdAvailable = false;
    bool IsInterstitialAdAvailable = false;
    bool IsBannerAdAvailable = false;

    AdEvent<bool> OnAdClosedEvent;  // argument: IsRewarded
    AdEvent<> OnVideoRewardedEvent;
    AdEvent<> OnResumeGame_Event;  // declared for game-distribution builds; never raised
    // Raised when the service could not show a full-screen ad (argument: IsRewarded), so the
    // orchestrator can finish that show instead of waiting for a close that never comes.
    AdEvent<bool> OnAdShowFailedEvent;

    virtual void Initialize() = 0;
    // Whether a request was made.
    virtual bool LoadAd(bool IsRewarded) = 0;
    // Delivers the SDK events that arrived since the last call.
    virtual void Evaluate() = 0;
    virtual void ShowAd(bool IsRewarded) = 0;
    virtual void ApplicationPaused(bool isPaused) = 0;
    virtual void OnRewardedVideoAdAvailabilityChanged(bool IsAvailable, const std::string& Description);
    virtual void OnInterstitialAvailabilityChanged(bool IsAvailable, const std::string& Description);
    virtual void OnBannerAvailabilityChanged(bool IsAvailable, const std::string& Description);
    virtual void LoadBanner(bool Placement, const std::string& PlacementName, int Width, int Height,
                            Platform::MediationBannerPosition Position) = 0;
    virtual void HideBanner() = 0;
    virtual void DisplayBanner() = 0;
    virtual void DestroyBanner() = 0;

    std::int32_t RewardedCountOfRetryNotAvailable = 0;
    std::int32_t InterstitialCountOfRetryNotAvailable = 0;

protected:
    const std::string& InterstitialAdID() const { return interstitialAdId_; }
    const std::string& RewardedAdID() const { return rewardedAdId_; }
    void SetAppID(std::string value) { appId_ = std::move(value); }
    void SetInterstitialAdID(std::string value) { interstitialAdId_ = std::move(value); }
    void SetRewardedAdID(std::string value) { rewardedAdId_ = std::move(value); }
    // Seconds since start on the real-time clock.
    double RealtimeNow() const;

    Platform::Engine& engine_;
    AdsHelper& orchestrator_;

private:
    bool isLogEnabled_ = false;
    std::string appId_;
    std::string interstitialAdId_;
    std::string rewardedAdId_;
};

}  // namespace Orvane::Services
