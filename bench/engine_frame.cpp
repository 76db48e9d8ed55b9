// Engine cost per frame: a frame with 50 updating behaviours and 200 waiting routines (game
// time, real time and condition waits) against an empty frame, run side by side; prints the
// ratio loaded/empty.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/engine/Engine.h"

namespace {

using namespace Orvane::Platform;

constexpr double kFrame = 1.0 / 60;
constexpr int kBehaviours = 50;
constexpr int kRoutines = 200;

class Counter : public Behaviour {
public:
    void Update() override { benchmark::DoNotOptimize(++updates); }
    long long updates = 0;
};

Routine WaitGameTime() { co_await WaitForSeconds{1e9}; }
Routine WaitRealTime() { co_await WaitForSecondsRealtime{1e9}; }
Routine WaitCondition(const bool* flag) { co_await WaitUntil{[flag] { return *flag; }}; }

void EmptyFrame(benchmark::State& state) {
    Engine engine;
    engine.Tick(kFrame);
    for (auto _ : state) engine.Tick(kFrame);
}

void LoadedFrame(benchmark::State& state) {
    Engine engine;
    static const bool never = false;
    for (int i = 0; i < kBehaviours; ++i) {
        auto& counter = engine.CreateGameObject("behaviour" + std::to_string(i)).AddComponent<Counter>();
        for (int r = i; r < kRoutines; r += kBehaviours) {
            switch (r % 3) {
                case 0: counter.StartRoutine(WaitGameTime()); break;
                case 1: counter.StartRoutine(WaitRealTime()); break;
                default: counter.StartRoutine(WaitCondition(&never)); break;
            }
        }
    }
    engine.Tick(kFrame);  // first-run steps out of the way
    for (auto _ : state) engine.Tick(kFrame);
}

BENCHMARK(EmptyFrame)->Unit(benchmark::kNanosecond);
BENCHMARK(LoadedFrame)->Unit(benchmark::kNanosecond);

// Keeps each benchmark's time per frame so the ratio can be printed after the console report.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                nanosPerFrame[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> nanosPerFrame;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto empty = reporter.nanosPerFrame.find("EmptyFrame");
    auto loaded = reporter.nanosPerFrame.find("LoadedFrame");
    if (empty == reporter.nanosPerFrame.end() || loaded == reporter.nanosPerFrame.end() || empty->second <= 0) {
        std::fprintf(stderr, "engine_frame: both benchmarks must run to give a ratio\n");
        return 1;
    }
    std::printf("ratio engine_frame loaded/empty (50 behaviours, 200 waiting routines): %.1f (%.0f ns vs %.0f ns per frame)\n",
                loaded->second / empty->second, loaded->second, empty->second);
    return 0;
}
