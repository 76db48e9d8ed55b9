// Cost of one pass of the ad orchestrator's 0.01 s status routine (with all 27 placements
// switched on and listeners on both events) against a frame whose only routine waits 0.01 s,
// run side by side: once with no notification pending, once with the mediation service
// changing both kinds' availability before every pass (each change is an analytics report and
// an announcement to the listeners). Prints the ratios.
#include <benchmark/benchmark.h>

#include <string>

#include "orvane/ads/AdsHelper.h"
#include "orvane/ads/NoMediationSdk.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"
#include "support/RatioReporter.h"

namespace {

using namespace Orvane;
using Platform::Engine;

constexpr double kPass = 0.01;
constexpr int kListeners = 4;

// A service that only keeps its listener, so the bench can raise notifications at will.
class ListenerKeepingSdk : public Services::NoMediationSdk {
public:
    void SetListener(Platform::MediationSdkListener* l) override { listener = l; }
    Platform::MediationSdkListener* listener = nullptr;
};

class StatusIdle : public Platform::Behaviour {
public:
    void Awake() override { StartRoutine(Loop()); }
    Platform::Routine Loop() {
        for (;;) co_await Platform::WaitForSecondsRealtime{kPass};
    }
};

struct AdsWorld {
    // The service outlives the engine: the adapter detaches from it as the scene goes.
    ListenerKeepingSdk sdk;
    Engine engine;
    Services::AdsHelper* ads = nullptr;

    AdsWorld() {
        Services::ServicesContext context;
        context.engine = &engine;
        context.mediation = &sdk;
        Services::InstallContext(context);
        Services::DataManager::SetISLevelUpMediationIsInitialized(true);
        ads = &engine.CreateGameObject("AdsHelper").AddComponent<Services::AdsHelper>();
        for (auto& code : ads->PlacementsKeys) (void)ads->SetPlacementActive(code, true);
        for (int i = 0; i < kListeners; ++i) {
            ads->OnAvailabilityChanged.Subscribe([](bool rewarded, bool available) {
                benchmark::DoNotOptimize(rewarded);
                benchmark::DoNotOptimize(available);
            });
            ads->OnVideoRewarded.Subscribe([](Services::AdPlacements kind) { benchmark::DoNotOptimize(kind); });
        }
        ads->Initialize();
        engine.RunFor(6, 1 / kPass);  // past the initial wait, so request passes run too
    }
    ~AdsWorld() { Services::InstallContext({}); }
};

void EmptyRoutinePass(benchmark::State& state) {
    Engine engine;
    engine.CreateGameObject("idle").AddComponent<StatusIdle>();
    engine.Tick(kPass);
    for (auto _ : state) engine.Tick(kPass);
}

void StatusPassQuiet(benchmark::State& state) {
    AdsWorld world;
    for (auto _ : state) world.engine.Tick(kPass);
}

void StatusPassWithNotifications(benchmark::State& state) {
    AdsWorld world;
    auto& listener = *world.sdk.listener;
    bool available = false;
    for (auto _ : state) {
        available = !available;
        listener.RewardedVideoAvailabilityChangedEvent(available);
        if (available)
            listener.InterstitialAdReadyEvent();
        else
            listener.InterstitialAdLoadFailedEvent({509, "no fill"});
        world.engine.Tick(kPass);
    }
}

BENCHMARK(EmptyRoutinePass)->Unit(benchmark::kNanosecond);
BENCHMARK(StatusPassQuiet)->Unit(benchmark::kNanosecond);
BENCHMARK(StatusPassWithNotifications)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
    Bench::RatioReporter reporter("ads_status");
    if (!Bench::RunBenchmarks(argc, argv, reporter)) return 1;
    const bool quiet =
        reporter.PrintTimeRatio("quiet/empty (27 placements, " + std::to_string(kListeners) + " listeners per event)",
                                "StatusPassQuiet", "EmptyRoutinePass", "pass");
    const bool notified = reporter.PrintTimeRatio("notified/empty (2 availability changes before each pass)",
                                                  "StatusPassWithNotifications", "EmptyRoutinePass", "pass");
    return quiet && notified ? 0 : 1;
}
