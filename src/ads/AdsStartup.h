// The ads subsystem's part of the bootstrap's first run: starting the app-open ad SDK and the
// seams through which the bootstrap starts the orchestrator and the app-open ad manager.
#pragma once

namespace Orvane::Services {

struct BootstrapSeams;

class AdsStartup {
public:
    // Starts the installed app-open ad SDK unless the player owns a remove-ads balance. Any
    // failure to start is dropped. Its completion, once, reaches the bootstrap on the main loop.
    static void StartAppOpenAds();

    // Points the bootstrap's ad seams at AdsHelper::Instance, AppOpenAdManager::Instance() and
    // StartAppOpenAds. The other seams are left as they are.
    static void InstallBootstrapSeams(BootstrapSeams& seams);
};

}  // namespace Orvane::Services
