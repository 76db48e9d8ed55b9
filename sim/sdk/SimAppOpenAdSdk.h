// A scriptable stand-in for the app-open ad SDK: start-up that completes, fails or throws, ad
// loads with a latency that succeed or fail, and loaded ads that present (then record an
// impression, a paid event and are dismissed after a set time) or fail to present. Seeded;
// every call made to it or to its ads is recorded.
//
// Main loop only, apart from its notifications, which it may deliver from another thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "orvane/platform/sdk/AppOpenAdSdk.h"
#include "sim/sdk/SimMediationSdk.h"
#include "sim/sdk/SimSdkScheduler.h"

namespace Orvane::Sim {

struct SimAppOpenScript {
    bool initCompletes = true;
    bool initFails = false;   // Initialize answers an error
    bool initThrows = false;  // Initialize throws, as a broken SDK might
    double initSeconds = 0.3;
    double loadSeconds = 0.6;
    bool loadFails = false;
    bool presents = true;
    double adSeconds = 4;  // from presented to dismissed
    bool callbacksFromOtherThread = false;
};

class SimAppOpenAdSdk : public Platform::AppOpenAdSdk {
public:
    SimAppOpenAdSdk(Platform::Engine& engine, SimAppOpenScript script, std::uint64_t seed);
    ~SimAppOpenAdSdk() override;

    Platform::Status Initialize(std::function<void()> onComplete) override;
    void LoadAppOpenAd(const std::string& adUnitId, Platform::ScreenOrientation orientation,
                       const Platform::AdRequest& request, LoadCompletion completion) override;

    // Calls to the SDK and to the ads it handed out ("Show", "Subscribe dismissed").
    const std::vector<SimSdkCall>& Calls() const;
    int CountOf(const std::string& name) const;
    // Notifications delivered so far ("presented", "dismissed", "load failed").
    const std::vector<std::string>& Notifications() const;

    SimAppOpenScript& Script();
    // Results of the next loads (true: an ad), used before the script's loadFails.
    void QueueLoadResults(std::initializer_list<bool> results);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace Orvane::Sim
