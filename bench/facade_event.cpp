// Cost of one game event through the analytics facade (the no-ad event: Firebase, AppMetrica and
// a snapshot appended to the upload file, with recording back-ends and an initialized snapshot
// manager, no upload), against the cost of appending the same snapshot to the file alone; and
// the facade's own part (the same event with no snapshot manager). Prints both ratios, from the
// medians of five repetitions, since the durable file write dominates and varies with the disk.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/analytics_pipeline/Analytics_Manager.h"
#include "orvane/core/DataManager.h"
#include "orvane/formats/Analytics_Snapshot.h"
#include "orvane/formats/KeysIndices_File.h"
#include "sim/sdk/RecordingAnalytics.h"
#include "support/ManagerWorld.h"
#include "support/RatioReporter.h"

namespace {

using namespace Orvane;
using Services::AnalyticsHelper;

constexpr std::int32_t kNoAd = 63;

// An initialized manager allowing the no-ad event, the recording back-ends, and an upload file
// holding a few records.
struct World {
    World()
        : served(kNoAd, {"Type", "Reason"},
                 [this](Services::ServicesContext& context) { recording.InstallInto(context); }) {
        Services::DataManager::SetIsFullyInitialized(true);
        served.StartManager();
        for (int i = 0; i < 8; ++i) {
            AnalyticsHelper::NoAd("afterlevel", AnalyticsHelper::LevelOccurrence);
            for (int frame = 0; frame < 3; ++frame) served.engine().Tick(1.0 / 60);
        }
        served.KeepFile();
    }

    // Puts the file and the recording back as they were, so every measured event starts alike.
    void Restore() {
        served.RestoreFile();
        recording.Clear();
    }

    Sim::RecordingAnalytics recording;  // outlives the engine, which reports to it until it goes
    Bench::ManagerWorld served;
};

void FacadeNoAdEvent(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        state.PauseTiming();
        world.Restore();
        state.ResumeTiming();
        // The registration runs to its write at once: the busy flag is free and the keys are loaded.
        AnalyticsHelper::NoAd("afterlevel", AnalyticsHelper::LevelOccurrence);
        if (world.served.manager().IsRegisteringEvent()) state.SkipWithError("registration did not finish at once");
    }
}

// The facade's own work: the same event while no snapshot manager exists.
void FacadeNoAdEventWithoutSnapshot(benchmark::State& state) {
    World world;
    world.served.RemoveManager();
    std::size_t recorded = 0;
    for (auto _ : state) {
        AnalyticsHelper::NoAd("afterlevel", AnalyticsHelper::LevelOccurrence);
        // No file is written here; only the recording grows, and it is emptied now and then.
        if (++recorded % 4096 == 0) world.recording.Clear();
    }
}

// The same snapshot appended by the upload file writer, nothing else.
void FileAppendAlone(benchmark::State& state) {
    World world;
    std::vector<Formats::KeyInfoPtr> keys(Formats::KeysIndices_File::Keys.begin(),
                                          Formats::KeysIndices_File::Keys.end());
    const auto target = Services::Analytics_File::DeviceTarget();
    for (auto _ : state) {
        state.PauseTiming();
        world.Restore();
        state.ResumeTiming();
        Formats::Analytics_Snapshot snapshot;
        snapshot.EventID = kNoAd;
        snapshot.Snapshot_Time = Formats::DateTime::FromSystemClock(world.served.engine().UtcNow());
        snapshot.KeysValues.Add(keys.at(0), Platform::Value{std::string("afterlevel")});
        snapshot.KeysValues.Add(keys.at(1), Platform::Value{std::string("CLO")});
        auto bytes = Services::Analytics_File::GenerateBytes({snapshot}, true, target);
        if (!bytes) state.SkipWithError("append failed");
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(FacadeNoAdEvent)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(FileAppendAlone)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(FacadeNoAdEventWithoutSnapshot)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    Bench::RatioReporter reporter("facade_event");
    if (!Bench::RunBenchmarks(argc, argv, reporter)) return 1;
    const bool throughFacade = reporter.PrintTimeRatio("no-ad event through the facade / file append alone",
                                                       "FacadeNoAdEvent", "FileAppendAlone", "event, medians");
    const bool facadeOnly =
        reporter.PrintTimeRatio("facade without the snapshot / file append alone", "FacadeNoAdEventWithoutSnapshot",
                                "FileAppendAlone", "event, medians");
    return throughFacade && facadeOnly ? 0 : 1;
}
