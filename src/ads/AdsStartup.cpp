/*
 * Connects the ads code to the bootstrap through callbacks. The installed callbacks look up the
 * singletons when they are called, so the seams can be filled before AdsHelper::Instance exists.
 * Starting the app-open SDK ends in a completion that travels through a dispatcher to
 * OrvaneManager.
 */
#include "ads/AdsStartup.h"

#include <memory>

#include "ads/AdsHelper.h"
#include "ads/AppOpenAdManager.h"
#include "ads/MainLoopDispatch.h"
#include "core/DataManager.h"
#include "core/OrvaneManager.h"
#include "core/ServicesContext.h"
#include "platform/engine/Engine.h"

namespace Orvane::Services {

void AdsStartup::StartAppOpenAds() {
    if (DataManager::GetBalanceRemoveAds() >= 1) return;
    auto* sdk = Context().appOpenAds;
    auto* engine = Context().engine;
    if (!sdk || !engine) return;
    // Shared ownership keeps the dispatcher and the flag alive for as long as the SDK holds the
    // completion, well after this method has returned.
    auto dispatch = std::make_shared<MainLoopDispatch>(*engine);
    auto completed = std::make_shared<bool>(false);
    auto onComplete = [dispatch, completed] {
        dispatch->Run([completed] {
            // The flag is tested and set only inside dispatched work, so a repeated completion is
            // dropped without a lock.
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
    // Before an orchestrator exists this answers false rather than failing.
    seams.isAdsHelperInitialized = [] { return AdsHelper::Instance && AdsHelper::Instance->IsInitialized; };
    seams.loadAppOpenAd = [] { AppOpenAdManager::Instance().LoadAd(); };
    seams.isAppOpenAdAvailable = [] { return AppOpenAdManager::Instance().IsAdAvailable(); };
    seams.showAppOpenAdIfAvailable = [] { AppOpenAdManager::Instance().ShowAdIfAvailable(); };
}

}  // namespace Orvane::Services
