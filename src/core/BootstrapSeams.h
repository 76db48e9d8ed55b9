// The first-run steps of the bootstrap whose services live in other subsystems. The host fills
// them in (the ads and analytics start-ups each offer theirs) as part of the services context,
// so installing a new context clears them all. An unset seam is skipped; an unset
// isAdsHelperInitialized counts as ready.
#pragma once

#include <functional>

namespace Orvane::Services {

struct BootstrapSeams {
    // Starts the app-open ad SDK (its completion loads an ad and starts ShowAdWhenAvailable).
    // Not called when ads are removed; anything it throws is dropped.
    std::function<void()> startAppOpenAds;
    std::function<void()> initAdsHelper;           // AdsHelper.Instance.Initialize()
    std::function<bool()> isAdsHelperInitialized;  // AdsHelper.Instance.IsInitialized
    std::function<void()> initializeIronSourceAnalytics;
    // The app-open ad manager: LoadAd(), IsAdAvailable, ShowAdIfAvailable().
    std::function<void()> loadAppOpenAd;
    std::function<bool()> isAppOpenAdAvailable;
    std::function<void()> showAppOpenAdIfAvailable;
    // Told when the bootstrap hands over to the (built-in) connectivity gate because the
    // device has no network at start.
    std::function<void()> startConnectivityGate;
};

}  // namespace Orvane::Services
