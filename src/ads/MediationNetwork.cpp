/*
 * Keeps the base bookkeeping of ad availability: each report overwrites a flag, and those for the
 * two full-screen kinds are also passed to the orchestrator, while a banner report stays here.
 */
#include "orvane/ads/MediationNetwork.h"

#include "orvane/ads/AdsHelper.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

MediationNetwork::MediationNetwork(bool IsLogEnabled, Platform::Engine& engine, AdsHelper& orchestrator)
    : engine_(engine), orchestrator_(orchestrator), isLogEnabled_(IsLogEnabled) {}

double MediationNetwork::RealtimeNow() const {
    // Narrowing to float limits the resolution as uptime grows: from 131072 seconds on,
    // neighbouring values lie 1/64 second apart.
    return static_cast<double>(static_cast<float>(engine_.RealtimeSinceStartup()));
}

void MediationNetwork::OnRewardedVideoAdAvailabilityChanged(bool IsAvailable, const std::string& /*Description*/) {
    IsRewardedAdAvailable = IsAvailable;
    // SetAd runs after the flag changes but before the count or time below, so during that call
    // those still hold their earlier values.
    orchestrator_.SetAd(IsAvailable, true);
    if (IsAvailable)
        RewardedCountOfRetryNotAvailable = 0;
    else
        Last_RewardedVideo_UnAvailbleError_Time = RealtimeNow();
}

void MediationNetwork::OnInterstitialAvailabilityChanged(bool IsAvailable, const std::string& /*Description*/) {
    IsInterstitialAdAvailable = IsAvailable;
    orchestrator_.SetAd(IsAvailable, false);
    if (IsAvailable)
        InterstitialCountOfRetryNotAvailable = 0;
    else
        Last_Interstitial_UnAvailbleError_Time = RealtimeNow();
}

void MediationNetwork::OnBannerAvailabilityChanged(bool IsAvailable, const std::string& /*Description*/) {
    IsBannerAdAvailable = IsAvailable;
}

}  // namespace Orvane::Services
