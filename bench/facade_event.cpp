// Cost of one game event through the analytics facade (the no-ad event: Firebase, AppMetrica and
// a snapshot appended to the upload file, with recording back-ends and an initialized snapshot
// manager, no upload), against the cost of appending the same snapshot to the file alone; and
// the facade's own part (the same event with no snapshot manager). Prints both ratios, from the
// medians of five repetitions, since the durable file write dominates and varies with the disk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "analytics_events/AnalyticsHelper.h"
#include "analytics_pipeline/AnalyticsExchange.h"
#include "analytics_pipeline/Analytics_File.h"
#include "analytics_pipeline/Analytics_Manager.h"
#include "analytics_pipeline/Analytics_Snapshot.h"
#include "analytics_pipeline/ControlFilesEncoder.h"
#include "analytics_pipeline/DurableFile.h"
#include "analytics_pipeline/KeyValueTypes.h"
#include "analytics_pipeline/KeysIndices_File.h"
#include "core/DataManager.h"
#include "core/ServicesContext.h"
#include "platform/engine/Engine.h"
#include "platform/http/HttpClient.h"
#include "platform/settings/MemorySettings.h"
#include "sim/RecordingAnalytics.h"

namespace {

using namespace Orvane;
using Event = Services::Analytics_Manager::AnalyticsEvents;
using Services::AnalyticsHelper;

constexpr std::int32_t kNoAd = 63;

// Serves the two control files from memory; uploads never happen here.
class MemoryServer final : public Platform::HttpClient {
public:
    MemoryServer(Platform::Engine& engine, std::vector<std::uint8_t> control, std::vector<std::uint8_t> keys)
        : engine_(engine), control_(std::move(control)), keys_(std::move(keys)) {}
    Platform::Completion<Platform::HttpResponse> Get(const std::string& url) override {
        Platform::Completion<Platform::HttpResponse> answer;
        const bool isControl = url.ends_with(Services::AnalyticsExchange::ControlParameter_URL);
        Platform::HttpResponse response{200, isControl ? control_ : keys_, ""};
        engine_.Post([answer, response] { answer.Complete(response); });
        return answer;
    }
    Platform::Completion<Platform::HttpResponse> PostMultipart(const std::string&, Platform::MultipartFilePart) override {
        Platform::Completion<Platform::HttpResponse> answer;
        answer.Complete(Platform::HttpResponse{500, {}, ""});
        return answer;
    }

private:
    Platform::Engine& engine_;
    std::vector<std::uint8_t> control_;
    std::vector<std::uint8_t> keys_;
};

Services::KeyInfoPtr NoAdKey(std::int32_t id, const char* name) {
    auto key = std::make_shared<Services::KeyInfo>();
    key->ID = id;
    key->Name = name;
    key->EventID = kNoAd;
    key->ValueTypeID = static_cast<std::int32_t>(Services::KeyValueTypes::String);
    return key;
}

// An initialized manager allowing the no-ad event, the recording back-ends, and an upload file
// holding a few records.
class World {
public:
    World() {
        folder_ = std::filesystem::temp_directory_path() / ("orvane-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_);
        Platform::Engine::Options options;
        options.persistentDataPath = folder_.string();
        engine_ = std::make_unique<Platform::Engine>(options);

        Services::ControlParameters_File control;
        control.ID = 5;
        control.isAnalyticsEnabled = true;
        control.IsAndroidAnalyticsEnabled = true;
        control.AllowedEvents_And_AttachedKeys.Add(kNoAd);
        std::vector<Services::KeyInfoPtr> keys{NoAdKey(1, "Type"), NoAdKey(2, "Reason")};
        server_ = std::make_unique<MemoryServer>(*engine_, Services::EncodeControlParameters(control),
                                                 Services::EncodeKeysIndices(Services::KeysIndices_File(0, keys)));
        Services::ServicesContext context;
        context.engine = engine_.get();
        context.settings = &settings_;
        context.http = server_.get();
        recording_.InstallInto(context);
        Services::InstallContext(context);
        Services::DataManager::SetOneSignalPlayerId("4f1c2a9e-0b7d-4c3e-9a51-6d2e8f0c7b13");
        Services::DataManager::SetIsFullyInitialized(true);

        auto& object = engine_->CreateGameObject("Analytics_Manager");
        manager_ = &object.AddComponent<Services::Analytics_Manager>();
        manager_->Initialize(0, 0, 1 << 30);
        for (int i = 0; i < 8; ++i) {
            AnalyticsHelper::NoAd("afterlevel", AnalyticsHelper::LevelOccurrence);
            for (int frame = 0; frame < 3; ++frame) engine_->Tick(1.0 / 60);
        }
        savedFile_ = *Services::ReadWholeFile(FilePath());
    }
    ~World() {
        manager_ = nullptr;
        engine_.reset();
        Services::InstallContext({});
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // Puts the file and the recording back as they were, so every measured event starts alike.
    void Restore() {
        (void)Services::ReplaceFileDurably(FilePath(), savedFile_);
        recording_.Clear();
    }
    std::filesystem::path FilePath() const { return folder_ / "analytics.dat"; }
    void ClearRecording() { recording_.Clear(); }
    void RemoveManager() {
        engine_->Destroy(manager_->gameObject());
        manager_ = nullptr;
    }
    Services::Analytics_Manager& manager() { return *manager_; }
    Platform::Engine& engine() { return *engine_; }

private:
    std::filesystem::path folder_;
    Platform::MemorySettings settings_;
    Sim::RecordingAnalytics recording_;
    std::unique_ptr<Platform::Engine> engine_;
    std::unique_ptr<MemoryServer> server_;
    Services::Analytics_Manager* manager_ = nullptr;
    std::vector<std::uint8_t> savedFile_;
};

void FacadeNoAdEvent(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        state.PauseTiming();
        world.Restore();
        state.ResumeTiming();
        // The registration runs to its write at once: the busy flag is free and the keys are loaded.
        AnalyticsHelper::NoAd("afterlevel", AnalyticsHelper::LevelOccurrence);
        if (world.manager().IsRegisteringEvent()) state.SkipWithError("registration did not finish at once");
    }
}

// The facade's own work: the same event while no snapshot manager exists.
void FacadeNoAdEventWithoutSnapshot(benchmark::State& state) {
    World world;
    world.RemoveManager();
    std::size_t recorded = 0;
    for (auto _ : state) {
        AnalyticsHelper::NoAd("afterlevel", AnalyticsHelper::LevelOccurrence);
        // No file is written here; only the recording grows, and it is emptied now and then.
        if (++recorded % 4096 == 0) world.ClearRecording();
    }
}

// The same snapshot appended by the upload file writer, nothing else.
void FileAppendAlone(benchmark::State& state) {
    World world;
    std::vector<Services::KeyInfoPtr> keys(Services::KeysIndices_File::Keys.begin(), Services::KeysIndices_File::Keys.end());
    const auto target = Services::Analytics_File::DeviceTarget();
    for (auto _ : state) {
        state.PauseTiming();
        world.Restore();
        state.ResumeTiming();
        Services::Analytics_Snapshot snapshot;
        snapshot.EventID = kNoAd;
        snapshot.Snapshot_Time = Services::DateTime::FromSystemClock(world.engine().UtcNow());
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

// Keeps each benchmark's median time per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto facade = reporter.times.find("FacadeNoAdEvent");
    auto append = reporter.times.find("FileAppendAlone");
    auto own = reporter.times.find("FacadeNoAdEventWithoutSnapshot");
    if (facade != reporter.times.end() && append != reporter.times.end() && append->second > 0) {
        std::printf("ratio facade_event no-ad event through the facade / file append alone: %.2f\n",
                    facade->second / append->second);
        if (own != reporter.times.end())
            std::printf("ratio facade_event facade without the snapshot / file append alone: %.4f\n",
                        own->second / append->second);
    }
    benchmark::Shutdown();
    return 0;
}
