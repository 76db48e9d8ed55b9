// Engine cost per frame: a frame with 50 updating behaviours and 200 waiting routines (game
// time, real time and condition waits) against an empty frame, run side by side; prints the
// ratio loaded/empty.
#include <benchmark/benchmark.h>

#include <string>

#include "orvane/platform/engine/Engine.h"
#include "support/RatioReporter.h"

namespace {

using namespace Orvane::Platform;

// Passed to each Tick as the frame's length in seconds, so both benchmarks advance the engine by
// the same step.
constexpr double kFrame = 1.0 / 60;
constexpr int kBehaviours = 50;
constexpr int kRoutines = 200;

class Counter : public Behaviour {
public:
    // DoNotOptimize keeps the increment from being removed, since nothing else reads the counter.
    void Update() override { benchmark::DoNotOptimize(++updates); }
    long long updates = 0;
};

// At 1/60 s a frame, 1e9 seconds is about 6e10 frames, so the wait outlasts the run and the load
// stays constant.
Routine WaitGameTime() { co_await WaitForSeconds{1e9}; }
Routine WaitRealTime() { co_await WaitForSecondsRealtime{1e9}; }
// Only the pointer is kept, so the flag must outlive the routine.
Routine WaitCondition(const bool* flag) {
    co_await WaitUntil{[flag] { return *flag; }};
}

void EmptyFrame(benchmark::State& state) {
    Engine engine;
    engine.Tick(kFrame);
    for (auto _ : state) engine.Tick(kFrame);
}

void LoadedFrame(benchmark::State& state) {
    Engine engine;
    // Static, so it is still there for the waiting routines until the engine is gone.
    static const bool never = false;
    for (int i = 0; i < kBehaviours; ++i) {
        auto& counter = engine.CreateGameObject("behaviour" + std::to_string(i)).AddComponent<Counter>();
        // Stepping by 50 gives each behaviour four routines: behaviour 0 takes r = 0, 50, 100 and
        // 150. Over all 200, r % 3 yields 67 game-time, 67 real-time and 66 condition waits.
        for (int r = i; r < kRoutines; r += kBehaviours) {
            switch (r % 3) {
                case 0:
                    counter.StartRoutine(WaitGameTime());
                    break;
                case 1:
                    counter.StartRoutine(WaitRealTime());
                    break;
                default:
                    counter.StartRoutine(WaitCondition(&never));
                    break;
            }
        }
    }
    engine.Tick(kFrame);  // first-run steps out of the way
    for (auto _ : state) engine.Tick(kFrame);
}

BENCHMARK(EmptyFrame)->Unit(benchmark::kNanosecond);
BENCHMARK(LoadedFrame)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
    Orvane::Bench::RatioReporter reporter("engine_frame");
    if (!Orvane::Bench::RunBenchmarks(argc, argv, reporter)) return 1;
    // The label spells out the counts, so change it along with kBehaviours and kRoutines.
    const bool printed = reporter.PrintTimeRatio("loaded/empty (50 behaviours, 200 waiting routines)", "LoadedFrame",
                                                 "EmptyFrame", "frame");
    return printed ? 0 : 1;
}
