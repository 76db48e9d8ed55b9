/*
 * Holds one app-open ad and takes it through loading, showing and disposal. LoadAd asks the SDK,
 * OnLoaded stores the ad with its load time, and ShowAdIfAvailable attaches the notifications
 * before it shows the ad. Those notifications go through OnMainLoop to the Handle methods, which
 * change the state. Dismissal and a failed presentation both drop the ad and request another,
 * while a failed load ends the chain until LoadAd is called again.
 */
#include "orvane/ads/AppOpenAdManager.h"

#include "orvane/ads/MainLoopDispatch.h"
#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/core/OrvaneManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

AppOpenAdManager& AppOpenAdManager::Instance() {
    static AppOpenAdManager instance;
    return instance;
}

// Defined here because the header only forward-declares MainLoopDispatch, and the unique_ptr needs
// the complete type to delete it.
AppOpenAdManager::~AppOpenAdManager() = default;

const std::string& AppOpenAdManager::AD_UNIT_ID() const { return Config().appOpenAdUnitId; }

bool AppOpenAdManager::IsAdAvailable() const {
    auto* engine = Context().engine;
    if (!ad || !engine) return false;
    // The 3600-second ratio makes count() return hours: an ad loaded at 10:00 is available at
    // 13:59 (about 3.98) and no longer at 14:00 (4).
    std::chrono::duration<double, std::ratio<3600>> age = engine->UtcNow() - loadTime;
    return age.count() < AdLifetimeHours;
}

// The instance outlives engines (a host may run several sessions), so the dispatcher follows
// the installed one.
MainLoopDispatch* AppOpenAdManager::Dispatch() {
    auto* engine = Context().engine;
    if (!engine) return nullptr;
    if (!mainLoop_ || dispatchEngine_ != engine) {
        mainLoop_ = std::make_unique<MainLoopDispatch>(*engine);
        dispatchEngine_ = engine;
    }
    return mainLoop_.get();
}

void AppOpenAdManager::OnMainLoop(std::function<void()> work) {
    // With no engine installed the work is dropped.
    if (auto* dispatch = Dispatch()) dispatch->Run(std::move(work));
}

void AppOpenAdManager::LoadAd() {
    // An ad within its lifetime is kept; an expired one stays in place until a successful load
    // overwrites it.
    if (IsAdAvailable()) return;
    auto* sdk = Context().appOpenAds;
    if (!sdk || !Dispatch()) return;
    sdk->LoadAppOpenAd(AD_UNIT_ID(), Platform::ScreenOrientation::Portrait, Platform::AdRequest{},
                       [this](std::shared_ptr<Platform::AppOpenAd> loaded, const Platform::AdError* error) {
                           // The error is reduced to a bool here, so the deferred work does not
                           // hold a pointer that belongs to the SDK's call.
                           bool failed = error != nullptr || !loaded;
                           OnMainLoop([this, loaded, failed] { OnLoaded(loaded, failed); });
                       });
}

void AppOpenAdManager::OnLoaded(std::shared_ptr<Platform::AppOpenAd> loaded, bool failed) {
    // A failed load is dropped: no retry, the manager stays as it was.
    if (failed) return;
    ad = std::move(loaded);
    loadTime = Context().engine->UtcNow();
}

void AppOpenAdManager::ShowAdIfAvailable() {
    if (!IsAdAvailable() || isShowingAd) return;
    // This second reference keeps the ad alive through Show even if a handler resets the member
    // meanwhile.
    auto shown = ad;
    shown->OnAdDidDismissFullScreenContent([this] { OnMainLoop([this] { HandleAdDidDismissFullScreenContent(); }); });
    shown->OnAdFailedToPresentFullScreenContent(
        [this](const Platform::AdError&) { OnMainLoop([this] { HandleAdFailedToPresentFullScreenContent(); }); });
    shown->OnAdDidPresentFullScreenContent([this] { OnMainLoop([this] { HandleAdDidPresentFullScreenContent(); }); });
    shown->OnAdDidRecordImpression([this] { OnMainLoop([this] { HandleAdDidRecordImpression(); }); });
    shown->OnPaidEvent([this](const Platform::AdValue&) { OnMainLoop([this] { HandlePaidEvent(); }); });
    shown->Show();
}

void AppOpenAdManager::Record(const std::string& status) {
    auto* bootstrap = OrvaneManager::Instance;
    if (!bootstrap || !bootstrap->IsFirebaseAvailable) return;
    try {
        AnalyticsHelper::RecordCustomEvent("OpenAd", "Loading screen", status);
    } catch (...) {
        // The ad flow goes on whatever the analytics back-ends do.
    }
}

void AppOpenAdManager::HandleAdDidDismissFullScreenContent() {
    // The ad must go first, or LoadAd would find it still available and return without loading.
    ad.reset();
    isShowingAd = false;
    LoadAd();
}

void AppOpenAdManager::HandleAdFailedToPresentFullScreenContent() {
    ad.reset();
    LoadAd();
    Record("Failed to present the ad");
}

void AppOpenAdManager::HandleAdDidPresentFullScreenContent() {
    // Set when the SDK reports the ad on screen, not when Show is called.
    isShowingAd = true;
    Record("Displayed app open ad");
}

void AppOpenAdManager::HandleAdDidRecordImpression() { Record("Recorded ad impression"); }

void AppOpenAdManager::HandlePaidEvent() { Record("Received paid event"); }

}  // namespace Orvane::Services
