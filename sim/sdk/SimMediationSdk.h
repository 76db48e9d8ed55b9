// A scriptable stand-in for the ad-mediation service: interstitial loads with a latency and a
// fill rate, rewarded videos that become available over time, shows that open and close after
// set times, rewards granted or not, show failures, banner loads that succeed or fail, and
// impression data. Seeded, so a run repeats exactly; every call made to it is recorded.
//
// Main loop only, apart from its notifications, which it may deliver from another thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "orvane/platform/sdk/MediationSdk.h"
#include "sim/sdk/SimSdkScheduler.h"

namespace Orvane::Sim {

// A change of the service's rewarded availability at a time after Init.
struct SimAvailabilityChange {
    double atSeconds = 0;
    bool available = false;
};

struct SimMediationScript {
    double initSeconds = 1.5;       // from Init to the first rewarded load
    double interstitialFill = 0.8;  // chance that an interstitial load succeeds
    double interstitialLoadSeconds = 2;
    double rewardedFill = 0.75;  // chance that a rewarded load succeeds
    double rewardedLoadSeconds = 3;
    double rewardedRetrySeconds = 30;                    // after a failed rewarded load
    std::vector<SimAvailabilityChange> rewardedChanges;  // scripted on top of the loads
    double rewardChance = 0.9;                           // a rewarded video earns its reward
    double rewardBeforeCloseSeconds = 0.5;               // negative: the reward comes after the close
    double showFailureChance = 0.02;
    bool closedAfterShowFailure = false;  // a failed show is also reported closed, as some services do
    double adSeconds = 6;                 // from show to close
    bool bannerLoads = true;
    double bannerLoadSeconds = 2;
    bool impressions = true;  // an impression notice when an ad opens
    double impressionRevenue = 0.0042;
    bool callbacksFromOtherThread = false;
};

struct SimSdkCall {
    double atSeconds = 0;
    std::string name;    // the operation's name, "LoadInterstitial"
    std::string detail;  // its arguments as text, "" when none
};

class SimMediationSdk : public Platform::MediationSdk {
public:
    SimMediationSdk(Platform::Engine& engine, SimMediationScript script, std::uint64_t seed);

    // ---- the SDK ----
    void SetImpressionDataListener(ImpressionListener listener) override;
    void Init(const std::string& appKey) override;
    void SetNetworkStateTracking(bool track) override;
    void SetListener(Platform::MediationSdkListener* listener) override;
    bool IsRewardedVideoAvailable() override;
    void ShowRewardedVideo() override;
    void LoadInterstitial() override;
    void ShowInterstitial() override;
    void LoadBanner(Platform::MediationBannerSize size, Platform::MediationBannerPosition position,
                    const std::optional<std::string>& placementName) override;
    void DisplayBanner() override;
    void HideBanner() override;
    void DestroyBanner() override;
    void OnApplicationPause(bool paused) override;

    // ---- what was asked of it ----
    const std::vector<SimSdkCall>& Calls() const { return calls_; }
    int CountOf(const std::string& name) const;
    // Names of the notifications delivered so far, in order ("InterstitialAdReadyEvent").
    const std::vector<std::string>& Notifications() const { return notifications_; }
    bool BannerVisible() const { return bannerVisible_; }
    bool BannerLoaded() const { return bannerLoaded_; }

    // ---- scripting while running (main loop) ----
    SimMediationScript& Script() { return script_; }
    // Results of the next interstitial loads, used before the fill rate.
    void QueueInterstitialLoadResults(std::initializer_list<bool> results);
    // The next show of either kind fails.
    void FailNextShow() { failNextShow_ = true; }
    // The service's rewarded availability changes now (announced in the next frame).
    void SetRewardedAvailable(bool available);
    void DeliverImpression(const Platform::ImpressionData& data);

private:
    void Record(std::string name, std::string detail = "");
    void Notify(double afterSeconds, std::string name, std::function<void(Platform::MediationSdkListener&)> call);
    bool Roll(double chance);
    bool ShowFails();
    void ScheduleRewardedLoad(double afterSeconds);
    Platform::ImpressionData MakeImpression(const std::string& format);

    SimMediationScript script_;
    std::mt19937_64 random_;
    SimSdkScheduler scheduler_;
    Platform::MediationSdkListener* listener_ = nullptr;
    ImpressionListener impressionListener_;
    std::vector<SimSdkCall> calls_;
    std::vector<std::string> notifications_;
    std::deque<bool> interstitialLoadResults_;
    bool failNextShow_ = false;
    bool initialized_ = false;
    bool interstitialLoading_ = false;
    bool interstitialReady_ = false;
    bool rewardedAvailable_ = false;
    bool rewardedLoading_ = false;
    bool bannerLoaded_ = false;
    bool bannerVisible_ = false;
    int impressionCount_ = 0;
};

}  // namespace Orvane::Sim
