// The cost of one simulated second of the whole session (the stand-in game and its scripted
// player on every service, the simulated SDKs, uploads to the embedded server) against one
// second of an empty engine, both at 60 frames a second on the virtual clock; and how much
// faster than real time the session runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/engine/Engine.h"
#include "sim/SimHost.h"

namespace {

using namespace Orvane;

constexpr double kFps = 60;

void EmptyEngineSecond(benchmark::State& state) {
    Platform::Engine engine;
    for (auto _ : state) engine.RunFor(1.0, kFps);
}

// One session for the whole process: the services keep process-wide state.
Sim::SimHost& Session() {
    static std::unique_ptr<Sim::SimHost> host = [] {
        char folder[] = "/tmp/orvane-bench-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        Sim::SimOptions options;
        options.dataDir = folder;
        auto created = Sim::SimHost::Create(std::move(options));
        if (!created) {
            std::fprintf(stderr, "sim_session: %s\n", created.error().Describe().c_str());
            std::exit(1);
        }
        auto session = std::move(created.value());
        session->RunUntil([] { return false; }, 30);  // past the start-up, into the game
        return session;
    }();
    return *host;
}

void SessionSecond(benchmark::State& state) {
    Sim::SimHost& host = Session();
    for (auto _ : state) host.RunUntil([] { return false; }, 1.0);
}

BENCHMARK(EmptyEngineSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(SessionSecond)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                nanosPerSecond[run.benchmark_name()] = run.GetAdjustedRealTime() * 1000;  // reported in µs
    }
    std::map<std::string, double> nanosPerSecond;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto empty = reporter.nanosPerSecond.find("EmptyEngineSecond");
    auto session = reporter.nanosPerSecond.find("SessionSecond");
    if (empty == reporter.nanosPerSecond.end() || session == reporter.nanosPerSecond.end() || empty->second <= 0 ||
        session->second <= 0) {
        std::fprintf(stderr, "sim_session: both benchmarks must run to give a ratio\n");
        return 1;
    }
    // A line of its own: the console report may leave a colour reset at the start of the next one.
    std::printf("\nratio sim_session session/empty engine per simulated second: %.1f (%.0f us vs %.0f us)\n",
                session->second / empty->second, session->second / 1000, empty->second / 1000);
    std::printf("ratio sim_session simulated/wall time: %.0f (a 30-minute session in %.2f s)\n", 1e9 / session->second,
                1800 * session->second / 1e9);
    return 0;
}
