// The ad-mediation service's SDK as the ads subsystem uses it: one agent object for
// initialization, interstitials, rewarded videos, banners and impression data.
//
// Thread-safety: operations are called on the main loop. The SDK may deliver listener
// notifications on any thread; listeners must only set flags or post to the main loop there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Orvane::Platform {

// Banner position codes of the mediation service.
enum class MediationBannerPosition : std::int32_t { Top = 1, Bottom = 2 };

struct MediationBannerSize {
    std::int32_t width = 320;
    std::int32_t height = 50;
    bool operator==(const MediationBannerSize&) const = default;
};

// What the service tells about one ad impression.
struct ImpressionData {
    std::string adUnit;
    std::string adNetwork;
    std::string instanceName;
    std::optional<double> revenue;
    std::string allData;  // the full record as the service's text
};

// An error passed with a failure notification; the ads subsystem does not read it.
struct MediationError {
    std::int32_t code = 0;
    std::string description;
};

// Notifications of the service, in the order the adapter registers them.
class MediationSdkListener {
public:
    virtual ~MediationSdkListener() = default;

    virtual void RewardedVideoAdOpenedEvent() = 0;
    virtual void RewardedVideoAdClosedEvent() = 0;
    virtual void RewardedVideoAvailabilityChangedEvent(bool available) = 0;
    virtual void RewardedVideoAdStartedEvent() = 0;
    virtual void RewardedVideoAdEndedEvent() = 0;
    virtual void RewardedVideoAdRewardedEvent(const std::string& placement) = 0;
    virtual void RewardedVideoAdShowFailedEvent(const MediationError& error) = 0;
    virtual void InterstitialAdReadyEvent() = 0;
    virtual void InterstitialAdLoadFailedEvent(const MediationError& error) = 0;
    virtual void InterstitialAdShowSucceededEvent() = 0;
    virtual void InterstitialAdShowFailedEvent(const MediationError& error) = 0;
    virtual void InterstitialAdClickedEvent() = 0;
    virtual void InterstitialAdOpenedEvent() = 0;
    virtual void InterstitialAdClosedEvent() = 0;
    virtual void BannerAdLoadedEvent() = 0;
    virtual void BannerAdLoadFailedEvent(const MediationError& error) = 0;
    virtual void BannerAdClickedEvent() = 0;
    virtual void BannerAdScreenPresentedEvent() = 0;
    virtual void BannerAdScreenDismissedEvent() = 0;
    virtual void BannerAdLeftApplicationEvent() = 0;
};

class MediationSdk {
public:
    virtual ~MediationSdk() = default;

    using ImpressionListener = std::function<void(const ImpressionData&)>;
    virtual void SetImpressionDataListener(ImpressionListener listener) = 0;
    // Starts the service for every ad format.
    virtual void Init(const std::string& appKey) = 0;
    virtual void SetNetworkStateTracking(bool track) = 0;
    // The listener must outlive the SDK's use of it; nullptr removes it.
    virtual void SetListener(MediationSdkListener* listener) = 0;

    virtual bool IsRewardedVideoAvailable() = 0;
    virtual void ShowRewardedVideo() = 0;
    virtual void LoadInterstitial() = 0;
    virtual void ShowInterstitial() = 0;

    // Without a placement name the service uses its default banner placement.
    virtual void LoadBanner(MediationBannerSize size, MediationBannerPosition position,
                            const std::optional<std::string>& placementName) = 0;
    virtual void DisplayBanner() = 0;
    virtual void HideBanner() = 0;
    virtual void DestroyBanner() = 0;

    virtual void OnApplicationPause(bool paused) = 0;
};

}  // namespace Orvane::Platform
