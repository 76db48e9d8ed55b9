// The mediation SDK used when the host installed none: it never fills and never notifies, so
// the orchestrator runs its usual flow and every placement answers "not available".
#pragma once

#include "orvane/platform/sdk/MediationSdk.h"

namespace Orvane::Services {

class NoMediationSdk : public Platform::MediationSdk {
public:
    void SetImpressionDataListener(ImpressionListener) override {}
    void Init(const std::string&) override {}
    void SetNetworkStateTracking(bool) override {}
    void SetListener(Platform::MediationSdkListener*) override {}
    bool IsRewardedVideoAvailable() override { return false; }
    void ShowRewardedVideo() override {}
    void LoadInterstitial() override {}
    void ShowInterstitial() override {}
    void LoadBanner(Platform::MediationBannerSize, Platform::MediationBannerPosition,
                    const std::optional<std::string>&) override {}
    void DisplayBanner() override {}
    void HideBanner() override {}
    void DestroyBanner() override {}
    void OnApplicationPause(bool) override {}
};

}  // namespace Orvane::Services
