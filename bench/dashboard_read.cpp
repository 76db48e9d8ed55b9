// The dashboard over a large store: the page, a filtered page (one version, 30 days), the
// retention table, a 30-day export of the raw snapshots and one player's page, each timed over
// HTTP against one /api/stats of the same server and store in the same run. The store holds
// ORVANE_DASHBOARD_SNAPSHOTS snapshots (default 1,000,000: 10,000 players of 100 each over 90
// days, each active on five days of it, on two app versions, with the level, ad and session
// events and their keys), written once before the timings. The export gives its snapshots a
// second and the most the process's resident memory grew while it ran.
// Goals: each page under 150 ms; the export at least 100,000 snapshots a second in under 64 MiB.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/FormatsJson.h"
#include "server/AnalyticsServer.h"
#include "server/read/DashboardQuery.h"
#include "server/read/SqliteDashboardSource.h"
#include "server/store/KeptKeysFile.h"
#include "server/store/KeyValuesJson.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"
#include "support/RatioReporter.h"
#include "support/ScratchFolder.h"

using namespace Orvane;

namespace {

constexpr int kSnapshotsPerPlayer = 100;
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kFirstDay = 2900;  // 2026-11-05
constexpr std::int64_t kDays = 90;
const char* const kPlacements[] = {"afterlevel", "afterplaytostart", "wheel_fortune", "gift_box_reward"};
const char* const kReasons[] = {"NotAvailable", "Interval", "NoInternet"};

std::int64_t SnapshotCount() {
    const char* text = std::getenv("ORVANE_DASHBOARD_SNAPSHOTS");
    const long long count = text ? std::atoll(text) : 1'000'000;
    return count >= kSnapshotsPerPlayer ? count : kSnapshotsPerPlayer;
}

Services::KeysIndices_File BenchKeys() {
    nlohmann::json keys = nlohmann::json::array();
    const auto add = [&](int id, const char* name, int event, int type) {
        keys.push_back({{"id", id},
                        {"auto", false},
                        {"scene", ""},
                        {"object", ""},
                        {"component", ""},
                        {"property", ""},
                        {"type", type},
                        {"event_id", event},
                        {"name", name}});
    };
    add(1, "LevelNumber", 58, 5);
    add(5, "LevelNumber", 59, 5);
    add(6, "EndState", 59, 1);
    add(9, "Type", 62, 9);
    add(11, "Type", 63, 9);
    add(12, "Reason", 63, 9);
    add(13, "LevelNumber", 67, 5);
    add(15, "Version", 69, 9);
    add(16, "Os", 69, 9);
    add(17, "Length", 70, 6);
    return std::move(Services::KeysFromJson({{"timestamp_ticks", 0}, {"keys", keys}}).value());
}

std::string PlayerId(int n) { return "bench-player-" + std::to_string(n); }

// One player's session: a start, then levels played, won, lost and restarted, with ads between.
Server::UploadBatch PlayerBatch(int player) {
    using Services::DecodedKeyValue;
    using Services::KeyValueTypes;
    const auto integer = [](int id, std::int32_t v) {
        return DecodedKeyValue{id, Platform::Value(v), KeyValueTypes::Integer};
    };
    const auto text = [](int id, std::string v) {
        return DecodedKeyValue{id, Platform::Value(std::move(v)), KeyValueTypes::String};
    };
    Server::UploadBatch batch;
    batch.playerId = PlayerId(player);
    // Installed on one of the 90 days, back 1, 7, 14 and 30 days later (what is left of them).
    const std::int64_t installDay = kFirstDay + player % kDays;
    const int returnDays[] = {0, 1, 7, 14, 30};
    int level = 1;
    for (int i = 0; i < kSnapshotsPerPlayer; ++i) {
        Server::SnapshotRecord record;
        record.seq = i + 1;
        record.version = 1;
        record.platform = 2;
        const int visit = i * 5 / kSnapshotsPerPlayer;
        record.timeMs = kDayMs * (installDay + returnDays[visit]) + 1000 * (player % 3600) + 20'000 * i;
        record.digest = std::to_string(player) + "." + std::to_string(i);
        std::vector<DecodedKeyValue> keys;
        switch (i % 6) {
            case 0:
                record.eventId = 58;
                keys = {integer(1, level)};
                break;
            case 1:
                record.eventId = 59;
                keys = {integer(5, level), {6, Platform::Value((player + i) % 3 != 0), KeyValueTypes::Bool}};
                if ((player + i) % 3 != 0) ++level;
                break;
            case 2:
                record.eventId = 62;
                keys = {text(9, kPlacements[(player + i) % 4]), integer(10, 1)};
                break;
            case 3:
                record.eventId = 63;
                keys = {text(11, kPlacements[i % 4]), text(12, kReasons[(player + i) % 3])};
                break;
            case 4:
                record.eventId = 67;
                keys = {integer(13, level)};
                break;
            default:
                if (i % 12 == 5) {
                    record.eventId = 69;
                    keys = {text(15, player % 2 ? "1.1.9" : "1.1.8"), text(16, "android")};
                } else {
                    record.eventId = 70;
                    keys = {{17, Platform::Value(static_cast<float>(60 + i)), KeyValueTypes::Float}};
                }
                break;
        }
        record.keysJson = Server::KeyValuesJson::ToStored(keys);
        batch.records.push_back(std::move(record));
    }
    return batch;
}

// The store and a server on it, built once for every benchmark of the run.
struct World {
    Bench::ScratchFolder folder{"orvane-dashboard-bench"};
    std::unique_ptr<Server::SqliteSnapshotStore> store;
    std::unique_ptr<Server::ServedFiles> files;
    std::unique_ptr<Server::SqliteDashboardSource> source;
    std::unique_ptr<Server::UploadTally> tally;
    std::unique_ptr<Server::AnalyticsServer> server;
    std::thread serving;
    int port = 0;
    std::int64_t snapshots = 0;
    double fillSeconds = 0;
    std::string error;

    World() {
        // The store keeps the served keys file from the start, as orvane-server's does, so its
        // figures count the levels and ads by their keys' names.
        auto kept = Server::KeptKeysFile::FromBytes(Services::EncodeKeysIndices(BenchKeys()));
        if (!kept) {
            error = kept.error().Describe();
            return;
        }
        auto opened = Server::SqliteSnapshotStore::Open(folder.path, {}, {*kept});
        if (!opened) {
            error = opened.error().Describe();
            return;
        }
        store = std::move(*opened);
        const int players = static_cast<int>(SnapshotCount() / kSnapshotsPerPlayer);
        const auto begin = std::chrono::steady_clock::now();
        std::vector<std::thread> writers;
        const int threads = 8;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&, t] {
                for (int p = t; p < players; p += threads) {
                    if (!store->Store(PlayerBatch(p))) std::fprintf(stderr, "dashboard_read: a batch was not stored\n");
                }
            });
        }
        for (auto& writer : writers) writer.join();
        fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        snapshots = static_cast<std::int64_t>(players) * kSnapshotsPerPlayer;

        const Services::KeysIndices_File keys = BenchKeys();
        auto served =
            Server::ServedFiles::FromBytes(Services::EncodeControlParameters(
                                               Services::ControlParameters_File{.ID = 1, .isAnalyticsEnabled = true}),
                                           Services::EncodeKeysIndices(keys));
        if (!served) {
            error = served.error().Describe();
            return;
        }
        files = std::make_unique<Server::ServedFiles>(std::move(*served));
        source = std::make_unique<Server::SqliteDashboardSource>(folder.path);
        auto counted = Server::UploadTally::Open(folder.path);
        if (!counted) {
            error = counted.error().Describe();
            return;
        }
        tally = std::move(*counted);
        Server::ServerOptions options;
        options.dashboard = source.get();
        options.uploadTally = tally.get();
        server = std::make_unique<Server::AnalyticsServer>(*files, *store, options);
        auto bound = server->Bind("127.0.0.1", 0);
        if (!bound) {
            error = bound.error().Describe();
            return;
        }
        port = *bound;
        serving = std::thread([this] { static_cast<void>(server->Run()); });
    }
    ~World() {
        if (server) server->Stop();
        if (serving.joinable()) serving.join();
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void Get(benchmark::State& state, const std::string& path, const char* mustContain) {
    World& world = TheWorld();
    if (!world.error.empty()) return state.SkipWithError(world.error.c_str());
    httplib::Client client("127.0.0.1", world.port);
    client.set_read_timeout(300, 0);
    for (auto _ : state) {
        auto answer = client.Get(path.c_str());
        if (!answer || answer->status != 200 || answer->body.find(mustContain) == std::string::npos) {
            return state.SkipWithError(("GET " + path + " failed").c_str());
        }
        state.counters["bytes"] = static_cast<double>(answer->body.size());
    }
}

// The largest resident set of the process while `work` runs, less the one before it, in bytes.
long long ResidentGrowth(const std::function<void()>& work) {
    const auto resident = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
        }
        return 0LL;
    };
    const long long before = resident();
    std::atomic<bool> done{false};
    std::atomic<long long> highest{before};
    std::thread sampler([&] {
        while (!done) {
            highest = std::max(highest.load(), resident());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    work();
    done = true;
    sampler.join();
    return highest - before;
}

// 30 days in the middle of the 90.
std::string ThirtyDays() {
    return "from=" + Server::DayText(kFirstDay + 30) + "&to=" + Server::DayText(kFirstDay + 59);
}

void Stats(benchmark::State& state) { Get(state, "/api/stats", "\"total\""); }
void Dashboard(benchmark::State& state) { Get(state, "/", "id=\"funnel\""); }
void FilteredPage(benchmark::State& state) { Get(state, "/?version=1.1.9&" + ThirtyDays(), "id=\"funnel\""); }
void RetentionTable(benchmark::State& state) { Get(state, "/export/retention.csv", "cohort_day"); }
void Export(benchmark::State& state) {
    World& world = TheWorld();
    if (!world.error.empty()) return state.SkipWithError(world.error.c_str());
    httplib::Client client("127.0.0.1", world.port);
    client.set_read_timeout(600, 0);
    long long lines = 0, bytes = 0, growth = 0;
    double seconds = 0;
    for (auto _ : state) {
        lines = 0;
        bytes = 0;
        bool ok = false;
        const auto begin = std::chrono::steady_clock::now();
        growth = std::max(growth, ResidentGrowth([&] {
                              auto answer = client.Get("/export/snapshots.csv?" + ThirtyDays(),
                                                       [&](const char* data, std::size_t size) {
                                                           lines += std::count(data, data + size, '\n');
                                                           bytes += static_cast<long long>(size);
                                                           return true;
                                                       });
                              ok = answer && answer->status == 200;
                          }));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!ok) return state.SkipWithError("GET /export/snapshots.csv failed");
    }
    state.counters["snapshots"] = static_cast<double>(lines - 1);
    state.counters["snapshots_per_s"] = seconds > 0 ? static_cast<double>(lines - 1) / seconds : 0;
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["resident_growth_MiB"] = static_cast<double>(growth) / (1024.0 * 1024.0);
}
void PlayerPage(benchmark::State& state) {
    const auto players = std::max<std::int64_t>(1, TheWorld().snapshots / kSnapshotsPerPlayer);
    Get(state, "/player?id=" + PlayerId(static_cast<int>(4242 % players)), "player-count");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("api_stats", Stats)->Unit(benchmark::kMillisecond)->Iterations(20);
    benchmark::RegisterBenchmark("dashboard_page", Dashboard)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("filtered_page", FilteredPage)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("retention_table", RetentionTable)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("export_30_days", Export)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("player_page", PlayerPage)->Unit(benchmark::kMillisecond)->Iterations(20);
    Bench::RatioReporter reporter("dashboard_read");
    if (!Bench::RunBenchmarks(argc, argv, reporter)) return 1;
    const World& world = TheWorld();
    std::printf("\nstore: %lld snapshots of %lld players, written in %.1f s\n", static_cast<long long>(world.snapshots),
                static_cast<long long>(world.snapshots / kSnapshotsPerPlayer), world.fillSeconds);
    bool ratios = true;
    for (const auto& [what, name] : std::initializer_list<std::pair<const char*, const char*>>{
             {"dashboard page / one /api/stats (goal: the page under 150 ms)", "dashboard_page"},
             {"filtered page / one /api/stats (goal: under 150 ms)", "filtered_page"},
             {"retention table / one /api/stats (goal: under 150 ms)", "retention_table"},
             {"30-day export / one /api/stats (goal: 100,000 snapshots a second in under 64 MiB)", "export_30_days"},
             {"player page / one /api/stats", "player_page"}}) {
        ratios = reporter.PrintTimeRatio(what, name, "api_stats", "request") && ratios;
    }
    return ratios ? 0 : 1;
}
