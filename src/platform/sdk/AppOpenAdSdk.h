// The app-open ad SDK as the ads subsystem uses it: start-up, loading one app-open ad for an
// ad unit, and the loaded ad's show and full-screen notifications.
//
// Thread-safety: operations are called on the main loop. Completions and ad notifications may
// arrive on any thread; receivers must only set flags or post to the main loop there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "orvane/platform/common/Result.h"

namespace Orvane::Platform {

enum class ScreenOrientation : std::int32_t { Portrait = 1, Landscape = 2 };

// A default ad request; the subsystem sets nothing on it.
struct AdRequest {};

struct AdError {
    std::int32_t code = 0;
    std::string message;
};

// The paid notification's amount.
struct AdValue {
    std::int64_t valueMicros = 0;
    std::string currencyCode;
};

// One loaded app-open ad. Handlers subscribed to an event are called in subscription order,
// each subscription once per notification.
class AppOpenAd {
public:
    virtual ~AppOpenAd() = default;

    virtual void OnAdDidDismissFullScreenContent(std::function<void()> handler) = 0;
    virtual void OnAdFailedToPresentFullScreenContent(std::function<void(const AdError&)> handler) = 0;
    virtual void OnAdDidPresentFullScreenContent(std::function<void()> handler) = 0;
    virtual void OnAdDidRecordImpression(std::function<void()> handler) = 0;
    virtual void OnPaidEvent(std::function<void(const AdValue&)> handler) = 0;
    virtual void Show() = 0;
};

class AppOpenAdSdk {
public:
    virtual ~AppOpenAdSdk() = default;

    // Starts the SDK; onComplete runs when its start-up has finished. An error means it could
    // not start (onComplete is then not called).
    virtual Status Initialize(std::function<void()> onComplete) = 0;

    // Exactly one of ad and error is set when completion runs.
    using LoadCompletion = std::function<void(std::shared_ptr<AppOpenAd> ad, const AdError* error)>;
    virtual void LoadAppOpenAd(const std::string& adUnitId, ScreenOrientation orientation, const AdRequest& request,
                               LoadCompletion completion) = 0;
};

}  // namespace Orvane::Platform
