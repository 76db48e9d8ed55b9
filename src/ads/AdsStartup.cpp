/*
 * Starts the app-open ad SDK if one is installed, and fills the hooks through which the bootstrap
 * reaches the ads code. The SDK's completion passes through a main-loop dispatcher before it
 * reaches OrvaneManager. The hooks look up their targets at each call, so they can be installed
 * before AdsHelper exists.
 */
#include "orvane/ads/AdsStartup.h"

#include <memory>

#include "orvane/ads/AdsHelper.h"
#include "orvane/ads/AppOpenAdManager.h"
#include "orvane/ads/MainLoopDispatch.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/OrvaneManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

void AdsStartup::StartAppOpenAds() {
    if (DataManager::GetBalanceRemoveAds() >= 1) return;
    auto* sdk = Context().appOpenAds;
    auto* engine = Context().engine;
    if (!sdk || !engine) return;
    // The dispatcher and the flag are shared because the SDK may complete after this function has
    // returned; the callback keeps both alive.
    auto dispatch = std::make_shared<MainLoopDispatch>(*engine);
    auto completed = std::make_shared<bool>(false);
    auto onComplete = [dispatch, completed] {
        dispatch->Run([completed] {
            // Tested inside the dispatched work, so repeated completions are sorted out on the
            // main loop without a lock.
            if (*completed) return;
            *completed = true;
            if (OrvaneManager::Instance) OrvaneManager::Instance->OnAppOpenAdsInitialized();
        });
    };
    try {
        // A start-up error is dropped like an exception: the launch goes on without app-open ads.
        (void)sdk->Initialize(onComplete);
    } catch (...) {
    }
}

void AdsStartup::InstallBootstrapSeams(BootstrapSeams& seams) {
    seams.startAppOpenAds = [] { StartAppOpenAds(); };
    seams.initAdsHelper = [] {
        if (AdsHelper::Instance) AdsHelper::Instance->Initialize();
    };
    seams.isAdsHelperInitialized = [] { return AdsHelper::Instance && AdsHelper::Instance->IsInitialized; };
    seams.loadAppOpenAd = [] { AppOpenAdManager::Instance().LoadAd(); };
    seams.isAppOpenAdAvailable = [] { return AppOpenAdManager::Instance().IsAdAvailable(); };
    seams.showAppOpenAdIfAvailable = [] { AppOpenAdManager::Instance().ShowAdIfAvailable(); };
}

}  // namespace Orvane::Services
