// Cost of one RegisterEvent up to the file write (no upload) with a 150 KB upload file: the
// manager's own path, which re-encrypts only the file's last block, against the same snapshot
// written by decrypting and re-encrypting the whole file. Prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/analytics_pipeline/Analytics_Manager.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/core/DataManager.h"
#include "orvane/formats/Analytics_Snapshot.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "orvane/platform/files/DurableFile.h"
#include "support/ManagerWorld.h"
#include "support/RatioReporter.h"

namespace {

using namespace Orvane;
using Event = Services::Analytics_Manager::AnalyticsEvents;
using Platform::Value;

constexpr std::int32_t kLevelStarted = 58;
constexpr std::size_t kFileBytes = 150 * 1024;

// An initialized manager whose upload file holds about 150 KB of plain records.
class World : public Bench::ManagerWorld {
public:
    World() : ManagerWorld(kLevelStarted, {"GameMode", "WayType", "TimesPlayed", "SelectedCar", "Filler"}) {
        Services::DataManager::SetData(3, "12", "Classic", "Road", "Day", "City", 12, 0, 120, 5, 6);
        StartManager();
        while (std::filesystem::exists(FilePath()) ? std::filesystem::file_size(FilePath()) < kFileBytes : true) {
            manager().SetKeyValue(Event::Level_Started, "Filler", Value{std::string(2000, 'f')});
            manager().RegisterEvent(Event::Level_Started);
            for (int i = 0; i < 3; ++i) engine().Tick(1.0 / 60);
        }
        KeepFile();
    }
};

void RegisterEventTailAppend(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        state.PauseTiming();
        world.RestoreFile();
        state.ResumeTiming();
        // The registration runs to its write at once: the flag is free and the keys are loaded.
        world.manager().RegisterEvent(Event::Level_Started);
        if (world.manager().IsRegisteringEvent()) state.SkipWithError("registration did not finish at once");
    }
}

// The same snapshot and write, with the whole plain stream decrypted and encrypted again.
void RegisterEventWholeFileReencryption(benchmark::State& state) {
    World world;
    const auto& config = Services::Config();
    for (auto _ : state) {
        state.PauseTiming();
        world.RestoreFile();
        state.ResumeTiming();
        Services::Analytics_Snapshot snapshot;
        snapshot.EventID = kLevelStarted;
        snapshot.Snapshot_Time = Services::DateTime::FromSystemClock(world.engine().UtcNow());
        for (const auto& key : Services::KeysIndices_File::Keys) {
            auto value = world.manager().getKeyValue(Event::Level_Started, key->Name);
            if (value && !Platform::IsAbsent(*value)) snapshot.KeysValues.Add(key, *value);
        }
        const std::int32_t sequence = world.settings().GetInt("LastEventID", 1);
        (void)world.settings().SetInt("LastEventID", sequence + 1);
        auto encrypted = Platform::ReadWholeFile(world.FilePath());
        auto plain = Platform::DesCbc::Decrypt(*encrypted, config.analyticsKey, config.analyticsIv);
        auto record = Services::Analytics_File::SnapshotRecord(snapshot, sequence);
        plain->insert(plain->end(), record.begin(), record.end());
        auto grown = Platform::DesCbc::Encrypt(*plain, config.analyticsKey, config.analyticsIv);
        (void)Platform::ReplaceFileDurably(world.FilePath(), *grown);
        benchmark::DoNotOptimize(grown->data());
    }
}

BENCHMARK(RegisterEventTailAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(RegisterEventWholeFileReencryption)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    Bench::RatioReporter reporter("register_event");
    if (!Bench::RunBenchmarks(argc, argv, reporter)) return 1;
    // Both writes end with the same flushed file replacement, whose disk time varies from run to
    // run; the CPU-time ratio shows the cipher work alone more steadily.
    const bool real =
        reporter.PrintTimeRatio("whole-file re-encryption / tail-only append at 150 KB, real time",
                                "RegisterEventWholeFileReencryption", "RegisterEventTailAppend", "registration");
    const bool cpu = reporter.PrintTimeRatio("whole-file re-encryption / tail-only append at 150 KB, CPU time",
                                             "RegisterEventWholeFileReencryption", "RegisterEventTailAppend",
                                             "registration", Bench::Clock::Cpu);
    return real && cpu ? 0 : 1;
}
