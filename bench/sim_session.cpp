// The cost of one simulated second of the whole session (the stand-in game and its scripted
// player on every service, the simulated SDKs, uploads to the embedded server) against one
// second of an empty engine, both at 60 frames a second on the virtual clock; and how much
// faster than real time the session runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/RatioReporter.h"

#include "orvane/platform/engine/Engine.h"
#include "sim/host/SimHost.h"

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

}  // namespace

int main(int argc, char** argv) {
    Orvane::Bench::RatioReporter reporter("sim_session");
    if (!Orvane::Bench::RunBenchmarks(argc, argv, reporter)) return 1;
    if (!reporter.PrintTimeRatio("session/empty engine per simulated second", "SessionSecond", "EmptyEngineSecond",
                                 "simulated second"))
        return 1;
    const Orvane::Bench::RunFigures* session = reporter.Require("SessionSecond", "simulated/wall time");
    if (!session || !(session->realNanos > 0)) return 1;
    Orvane::Bench::PrintRatio("sim_session", "simulated/wall time", 1e9 / session->realNanos,
                              "a 30-minute session in " + Orvane::Bench::FormatNanos(1800 * session->realNanos));
    return 0;
}
