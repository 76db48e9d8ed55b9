// Cost of one RegisterEvent up to the file write (no upload) with a 150 KB upload file: the
// manager's own path, which re-encrypts only the file's last block, against the same snapshot
// written by decrypting and re-encrypting the whole file. Prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "analytics_pipeline/AnalyticsExchange.h"
#include "analytics_pipeline/Analytics_File.h"
#include "analytics_pipeline/Analytics_Manager.h"
#include "analytics_pipeline/Analytics_Snapshot.h"
#include "analytics_pipeline/ControlFilesEncoder.h"
#include "analytics_pipeline/DurableFile.h"
#include "analytics_pipeline/KeyValueTypes.h"
#include "analytics_pipeline/KeysIndices_File.h"
#include "core/BuildConfig.h"
#include "core/DataManager.h"
#include "core/ServicesContext.h"
#include "platform/crypto/DesCbc.h"
#include "platform/engine/Engine.h"
#include "platform/http/HttpClient.h"
#include "platform/settings/MemorySettings.h"

namespace {

using namespace Orvane;
using Event = Services::Analytics_Manager::AnalyticsEvents;
using Platform::Value;

constexpr std::int32_t kLevelStarted = 58;
constexpr std::size_t kFileBytes = 150 * 1024;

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

Services::KeyInfoPtr MakeKey(std::int32_t id, const char* name, Services::KeyValueTypes type) {
    auto key = std::make_shared<Services::KeyInfo>();
    key->ID = id;
    key->Name = name;
    key->EventID = kLevelStarted;
    key->ValueTypeID = static_cast<std::int32_t>(type);
    return key;
}

// An initialized manager whose upload file holds about 150 KB of plain records.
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
        control.AllowedEvents_And_AttachedKeys.Add(kLevelStarted);
        std::vector<Services::KeyInfoPtr> keys{MakeKey(1, "GameMode", Services::KeyValueTypes::String),
                                               MakeKey(2, "WayType", Services::KeyValueTypes::String),
                                               MakeKey(3, "TimesPlayed", Services::KeyValueTypes::String),
                                               MakeKey(4, "SelectedCar", Services::KeyValueTypes::String),
                                               MakeKey(5, "Filler", Services::KeyValueTypes::String)};
        server_ = std::make_unique<MemoryServer>(*engine_, Services::EncodeControlParameters(control),
                                                 Services::EncodeKeysIndices(Services::KeysIndices_File(0, keys)));
        Services::ServicesContext context;
        context.engine = engine_.get();
        context.settings = &settings_;
        context.http = server_.get();
        Services::InstallContext(context);
        Services::DataManager::SetOneSignalPlayerId("4f1c2a9e-0b7d-4c3e-9a51-6d2e8f0c7b13");
        Services::DataManager::SetData(3, "12", "Classic", "Road", "Day", "City", 12, 0, 120, 5, 6);

        auto& object = engine_->CreateGameObject("Analytics_Manager");
        manager_ = &object.AddComponent<Services::Analytics_Manager>();
        manager_->Initialize(0, 0, 1 << 30);
        while (std::filesystem::exists(FilePath()) ? FileSize() < kFileBytes : true) {
            manager_->SetKeyValue(Event::Level_Started, "Filler", Value{std::string(2000, 'f')});
            manager_->RegisterEvent(Event::Level_Started);
            for (int i = 0; i < 3; ++i) engine_->Tick(1.0 / 60);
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

    // Puts the 150 KB file back, so every measured write starts from the same size.
    void RestoreFile() { (void)Services::ReplaceFileDurably(FilePath(), savedFile_); }
    std::size_t FileSize() const { return std::filesystem::file_size(FilePath()); }
    std::filesystem::path FilePath() const { return folder_ / "analytics.dat"; }
    Services::Analytics_Manager& manager() { return *manager_; }
    Platform::Settings& settings() { return settings_; }
    Platform::Engine& engine() { return *engine_; }

private:
    std::filesystem::path folder_;
    Platform::MemorySettings settings_;
    std::unique_ptr<Platform::Engine> engine_;
    std::unique_ptr<MemoryServer> server_;
    Services::Analytics_Manager* manager_ = nullptr;
    std::vector<std::uint8_t> savedFile_;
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
        world.settings().SetInt("LastEventID", sequence + 1);
        auto encrypted = Services::ReadWholeFile(world.FilePath());
        auto plain = Platform::DesCbc::Decrypt(*encrypted, config.analyticsKey, config.analyticsIv);
        auto record = Services::Analytics_File::SnapshotRecord(snapshot, sequence);
        plain->insert(plain->end(), record.begin(), record.end());
        auto grown = Platform::DesCbc::Encrypt(*plain, config.analyticsKey, config.analyticsIv);
        (void)Services::ReplaceFileDurably(world.FilePath(), *grown);
        benchmark::DoNotOptimize(grown->data());
    }
}

BENCHMARK(RegisterEventTailAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(RegisterEventWholeFileReencryption)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }
    struct Times {
        double real;
        double cpu;
    };
    std::map<std::string, Times> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto tail = reporter.times.find("RegisterEventTailAppend");
    auto whole = reporter.times.find("RegisterEventWholeFileReencryption");
    // Both writes end with the same flushed file replacement, whose disk time varies from run to
    // run; the CPU-time ratio shows the cipher work alone more steadily.
    if (tail != reporter.times.end() && whole != reporter.times.end() && tail->second.real > 0 && tail->second.cpu > 0) {
        std::printf("ratio register_event whole-file re-encryption / tail-only append at 150 KB, real time: %.2f\n",
                    whole->second.real / tail->second.real);
        std::printf("ratio register_event whole-file re-encryption / tail-only append at 150 KB, CPU time: %.2f\n",
                    whole->second.cpu / tail->second.cpu);
    }
    benchmark::Shutdown();
    return 0;
}
