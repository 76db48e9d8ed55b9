// The ad orchestrator: owns the placement table and the mediation adapter, keeps rewarded
// videos and interstitials requested in the background, decides whether a placement may
// show an ad, shows it, answers the caller after the ad closes, and keeps the one banner.
//
// One scene object that survives scene loads, reached through Instance. Main loop only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvane/ads/AdEvent.h"
#include "orvane/ads/AdPlacements.h"
#include "orvane/ads/AdsPlacement.h"
#include "orvane/ads/DynamicPlacement.h"
#include "orvane/ads/MediationNetwork.h"
#include "orvane/platform/common/Result.h"
#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/sdk/MediationSdk.h"

namespace Orvane::Platform {
class GameObject;
}

namespace Orvane::Services {

class AppOpenAdManager;

class AdsHelper : public Platform::Behaviour {
public:
    // The app-open ad belongs to the ad service; reached as AdsHelper::AppOpenAdManager.
    using AppOpenAdManager = Services::AppOpenAdManager;

    AdsHelper() = default;
    ~AdsHelper() override;

    // ---- statics ----
    static inline bool IS_ENABLED = true;  // master switch of the whole ad service
    static inline bool IS_LOG_ENABLED = false;
    static inline AdsHelper* Instance = nullptr;
    static inline bool IsAnzuRemotelyEnabled = false;
    static inline bool IsAnzuSDKGoEnabled = false;

    // ---- constants ----
    static constexpr const char* TAG = "AdsHelper";
    static constexpr const char* ANDROID_KEY_PREFIX = "A_";
    static constexpr const char* CurrentPlatformKey = "A_";
    static constexpr int EXTRA_INITIAL_WAIT_TIME = 5;
    static constexpr int UPDATE_RATE = 1000;  // milliseconds between request passes
    static constexpr int REWARDED_AD_REFRESH_RATE = 240;
    static constexpr int INTERSTITIAL_AD_REFRESH_RATE = 240;
    static constexpr int REWARDEDVIDEO_UNAVAILABLE_ERROR_REFRESH_RATE = 3000;
    static constexpr int INTERSTITIAL_UNAVAILABLE_ERROR_REFRESH_RATE = 3000;
    static constexpr const char* ShowAdsOnRestart_Key = "AdOnRestart";
    static constexpr const char* ShowAdsAfterRestart_Key = "AAR";
    static constexpr const char* EnsureDisplayAds_Key = "AdEnsuring";
    static constexpr const char* CountSecondsAfterFirstAd_Key = "A_SCISAFA";
    static constexpr const char* A_AfterLevelOccurence_Key = "afterlevel_ad_occurrence";
    static constexpr const char* A_InterstitialAdInterval_Key = "InterstitialAdInterval";
    static constexpr const char* A_VungleRewardVideo_Key = "VAPR";
    static constexpr const char* A_VungleInterstitial_Key = "VAPI";
    static constexpr const char* I_AfterLevelOccurence_Key = "afterlevel_ad_occurrence_ios";
    static constexpr const char* I_InterstitialAdInterval_Key = "InterstitialAdInterval_ios";
    static constexpr const char* I_VungleRewardVideo_Key = "VIPR";
    static constexpr const char* I_VungleInterstitial_Key = "VIPI";
    // A fetch time moved back by this much is never held back by the 240 s refresh.
    static constexpr double FetchTimeMoveBackSeconds = 241;
    static constexpr double StatusRoutinePauseSeconds = 0.01;
    static constexpr double CloseToCallbackSeconds = 0.15;
    // A "not available" report holds requests of its kind back this long; each further
    // consecutive report of the kind doubles the hold, up to the kind's
    // ..._UNAVAILABLE_ERROR_REFRESH_RATE. A no-fill is routine, so a kind is retried soon.
    static constexpr double FirstUnavailableHoldSeconds = 30;
    // The hold after the latest of `consecutiveReports` "not available" reports (at least one).
    static double UnavailableHoldSeconds(std::int32_t consecutiveReports, double capSeconds);

    // ---- fields ----
    float MoveElementsInGameBanner = 100;  // banner offset; set on the scene object, then remotely
    std::vector<std::string> FACEBOOK_TEST_DEVICE_IDs{"4f1c2e8a-93b7-4d65-a0e2-7c9b15d3f864"};
    // Code -> record, in insertion order.
    std::vector<std::pair<std::string, std::unique_ptr<AdsPlacement>>> AdsPlacements;
    bool IsInitialized = false;
    std::unique_ptr<MediationNetwork> Mediation_Network;
    ShowAdCallback RewardedAdCallback;
    ShowAdCallback InterstitialAdCallback;
    double RewardedVideo_FetchTime = 0;
    double Interstitial_FetchTime = 0;
    // A time stamp: when the last interstitial started or the first chance was skipped.
    float SecondsSinceLatestInterstitialAd = 0;
    float AllowedIntervalSecondsForInterstitialAd = 0;
    bool VideoReward_LastAvailabilityState = false;
    bool Interstitial_LastAvailabilityState = false;
    double InitializationTime = 0;
    double LastCheckTime = 0;
    bool IsRewardedAdOnGoing = false;
    bool IsInterstitialAdOnGoing = false;
    bool IsShowAdsOnRestart = false;
    bool IsShowAdsAfterRestart = false;
    bool IsEnsureDisplayAds = false;
    bool IsCountSecondsAfterFirstAd = false;
    AdEvent<bool, bool> OnAvailabilityChanged;  // (IsRewardedVideo, IsAvailble)
    AdEvent<AdPlacements> OnVideoRewarded;      // (Kind)
    bool IsBannerPlacement = false;
    std::int32_t _BannerWidth = 320;
    std::int32_t _BannerHeight = 50;
    std::vector<std::string> PlacementsKeys;
    Platform::GameObject* AdmixManagerObj = nullptr;
    std::vector<DynamicPlacement> DynamicPlacements;
    bool ResumeAfterFocus = false;
    bool hasFocused = true;

    std::int32_t BannerWidth() const { return _BannerWidth; }
    std::int32_t BannerHeight() const { return _BannerHeight; }
    Platform::MediationBannerPosition BannerPosition() const { return Platform::MediationBannerPosition::Top; }

    // ---- engine hooks ----
    void Awake() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnLowMemory() override;
    void OnDestroy() override;

    // ---- start-up ----
    void Initialize();

    // ---- placement table ----
    void InitAdsPlacements();
    AdsPlacement* GetPlacement(AdPlacements Identifier);
    AdsPlacement* GetPlacement(const std::string& Name);
    // Empty text with the master switch off; no value when no record matches.
    std::optional<std::string> GetPlacementName(AdPlacements Identifier);
    bool IsPlacementEnabled(AdPlacements Placement);
    // An unknown code is an error and changes nothing.
    Platform::Status SetPlacementActive(const std::string& PlacementKey, bool IsEnabled);
    // A missing or unparseable text gives 2.
    void SetAfterLevelOccurrence(const std::optional<std::string>& alostr);
    // A missing or unparseable text gives 60.
    void SetIntervalSecondsForInterstitialAd(const std::optional<std::string>& intervalStr);

    // ---- full-screen ads ----
    bool IsAdAvailable(AdPlacements Identifier);
    void ShowAd(AdPlacements Placement, const ShowAdCallback& OnAdDismissed = {});
    void SetAd(bool IsAvailable, bool IsRewardedVideoAd);
    void ResumeSceneAfterAds();
    void OnResumeGame_event() {}
    void OnRace_Started();

    // ---- banners ----
    bool IsBannerAvalibale();
    void ShowBanner(AdPlacements Placement);
    void HideBanner(AdPlacements Placement);
    void DestroyBanner();

    // ---- side integrations kept for later networks ----
    void InitializeTapjoy() {}
    void ShowOfferWall() {}
    static void InitializeAnzu() {}
    void SetAnzuCamera(Platform::GameObject* /*camera*/) {}
    void DisableAnzu() {}
    void DisableAdmix(Platform::GameObject* AdmixObj);
    void UpdateAdmixManager(Platform::GameObject* manager = nullptr);
    void LinkAdmixPlacementToTrafficObject(const std::string& /*id*/, Platform::GameObject* /*trafficObj*/) {}
    void TerminateCurrentAdmixManager() {}
    void SetVunglePlacementIDs(const std::string& ID, bool IsReward);

    // Seconds since app start on the real-time clock, read in single precision.
    float Now() const;

    // Steps of the show flow reached from the placement record.
    void ShowOnOrchestrator(const AdsPlacement& placement, const ShowAdCallback& onAdDismissed);

private:
    Platform::Routine UpdateStatus();
    Platform::Routine LoadBanner();
    void RunStatusPass();
    void RequestAd(bool IsRewarded);
    void OnAdStarted(bool IsRewarded);
    void AdFinished(bool IsRewarded);
    // The service could not show the ad: finished like a close without reward.
    void AdShowFailed(bool IsRewarded);
    // Starts the finish of the kind's latest show, unless it has begun already.
    void FinishShow(bool IsRewarded, bool wasShown);
    Platform::Routine OnAdFinished(bool IsRewarded, std::uint64_t show);
    void OnVideoRewardedEvent();
    void Log(const std::string& message) const;

    bool lowMemoryHandlerRegistered_ = false;
    // Shows of a kind started so far, and the latest one whose finish has begun. The service's
    // end notices do not say which show they end, and some services send both "show failed"
    // and "closed" for one show: a finish belongs to the show that was on screen.
    struct ShowCount {
        std::uint64_t started = 0;
        std::uint64_t finishing = 0;
        bool failed = false;  // the service reported the latest show failed, whatever else it sent
    };
    ShowCount rewardedShows_;
    ShowCount interstitialShows_;
};

}  // namespace Orvane::Services
