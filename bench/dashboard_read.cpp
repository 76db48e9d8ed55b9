// The dashboard over a large store: the dashboard page and one player's page, each timed over
// HTTP against one /api/stats of the same server and store in the same run. The store holds
// ORVANE_DASHBOARD_SNAPSHOTS snapshots (default 1,000,000: 10,000 players of 100 each, the
// level, ad and session events with their keys), written once before the timings.
// Goal: each page within 3 s at 1,000,000 snapshots on the development machine.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/FormatsJson.h"
#include "server/AnalyticsServer.h"
#include "server/read/SqliteDashboardSource.h"
#include "server/store/KeyValuesJson.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"
#include "support/RatioReporter.h"
#include "support/ScratchFolder.h"

using namespace Orvane;

namespace {

constexpr int kSnapshotsPerPlayer = 100;
constexpr std::int64_t kDayMs = 86'400'000;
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
    const std::int64_t start = kDayMs * (2900 + player % 30) + 1000 * player;
    int level = 1;
    for (int i = 0; i < kSnapshotsPerPlayer; ++i) {
        Server::SnapshotRecord record;
        record.seq = i + 1;
        record.version = 1;
        record.platform = 2;
        record.timeMs = start + 20'000 * i;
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
                record.eventId = 69;
                keys = {text(15, "1.1.9")};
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

void Stats(benchmark::State& state) { Get(state, "/api/stats", "\"total\""); }
void Dashboard(benchmark::State& state) { Get(state, "/", "id=\"funnel\""); }
void PlayerPage(benchmark::State& state) {
    const auto players = std::max<std::int64_t>(1, TheWorld().snapshots / kSnapshotsPerPlayer);
    Get(state, "/player?id=" + PlayerId(static_cast<int>(4242 % players)), "player-count");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("api_stats", Stats)->Unit(benchmark::kMillisecond)->Iterations(20);
    benchmark::RegisterBenchmark("dashboard_page", Dashboard)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("player_page", PlayerPage)->Unit(benchmark::kMillisecond)->Iterations(20);
    Bench::RatioReporter reporter("dashboard_read");
    if (!Bench::RunBenchmarks(argc, argv, reporter)) return 1;
    const World& world = TheWorld();
    std::printf("\nstore: %lld snapshots of %lld players, written in %.1f s\n", static_cast<long long>(world.snapshots),
                static_cast<long long>(world.snapshots / kSnapshotsPerPlayer), world.fillSeconds);
    const bool dashboard = reporter.PrintTimeRatio("dashboard page / one /api/stats (goal: the page within 3 s)",
                                                   "dashboard_page", "api_stats", "request");
    const bool player = reporter.PrintTimeRatio("player page / one /api/stats (goal: the page within 3 s)",
                                                "player_page", "api_stats", "request");
    return dashboard && player ? 0 : 1;
}
