// The app-open ad shown over the loading screen: loads one ad, keeps it for less than four
// hours on the UTC clock, shows it on request, and records what happens to it as custom
// analytics events. One lazily created instance for the life of the process.
//
// Main loop only; SDK completions and ad notifications from other threads are brought onto
// the main loop before they touch this state.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "orvane/platform/sdk/AppOpenAdSdk.h"

namespace Orvane::Services {

class MainLoopDispatch;

class AppOpenAdManager {
public:
    static constexpr double AdLifetimeHours = 4;

    static AppOpenAdManager& Instance();

    const std::string& AD_UNIT_ID() const;
    bool IsAdAvailable() const;
    bool IsShowingAd() const { return isShowingAd; }
    void LoadAd();
    void ShowAdIfAvailable();

    void HandleAdDidDismissFullScreenContent();
    void HandleAdFailedToPresentFullScreenContent();
    void HandleAdDidPresentFullScreenContent();
    void HandleAdDidRecordImpression();
    void HandlePaidEvent();

private:
    AppOpenAdManager() = default;
    ~AppOpenAdManager();
    void OnLoaded(std::shared_ptr<Platform::AppOpenAd> loaded, bool failed);
    // Custom event "OpenAd" / "Loading screen" / status, only while Firebase is available.
    static void Record(const std::string& status);
    MainLoopDispatch* Dispatch();
    void OnMainLoop(std::function<void()> work);

    std::shared_ptr<Platform::AppOpenAd> ad;
    bool isShowingAd = false;
    std::chrono::system_clock::time_point loadTime;
    std::unique_ptr<MainLoopDispatch> mainLoop_;
    const void* dispatchEngine_ = nullptr;
};

}  // namespace Orvane::Services
