// The dashboard over a large store: the page, a filtered page (one version, 30 days), the
// retention table, a 30-day export of the raw snapshots and one player's page, each timed over
// HTTP against one /api/stats of the same server and store in the same run. The store holds
// ORVANE_DASHBOARD_SNAPSHOTS snapshots (default 1,000,000: 10,000 players of 100 each over 90
// days, each active on five days of it, on two app versions, with the level, ad and session
// events and their keys, and one player of 50,000), written once before the timings. The export gives its snapshots a
// second and the most the process's resident memory grew while it ran; /api/snapshots reads the
// long player's records in pages of the page limit, its server CPU given per record returned, and
// beside it the CPU the store's read and the answer's text take of it on one thread.
// ORVANE_DASHBOARD_STORE=postgresql puts the store in a PostgreSQL cluster the bench starts.
// Goals: each page under 150 ms; the export at least 100,000 snapshots a second in under 64 MiB;
// at most 1 us of server CPU per record /api/snapshots returns.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <time.h>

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
#include "orvane/formats/UploadFileEncoder.h"
#include "server/AnalyticsServer.h"
#include "server/MallocArenas.h"
#include "server/ServerBackend.h"
#include "server/ingest/UploadIngest.h"
#include "server/read/DashboardQuery.h"
#include "server/read/SnapshotPageText.h"
#include "server/store/KeptKeysFile.h"
#include "server/store/KeyValuesJson.h"
#include "server/store/SnapshotStorage.h"
#include "server/store/StoredPage.h"
#include "support/BenchKey.h"
#include "support/PostgresCluster.h"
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

// ORVANE_DASHBOARD_STORE=postgresql: the store in PostgreSQL (a cluster the bench starts) instead
// of SQLite files.
bool OnPostgres() {
    const char* text = std::getenv("ORVANE_DASHBOARD_STORE");
    return text && std::string(text) == "postgresql";
}

std::int64_t SnapshotCount() {
    const char* text = std::getenv("ORVANE_DASHBOARD_SNAPSHOTS");
    // atoll gives 0 for text that is not a number, so such a setting ends up at the lower bound
    // below: one player's worth, 100 snapshots.
    const long long count = text ? std::atoll(text) : 1'000'000;
    return count >= kSnapshotsPerPlayer ? count : kSnapshotsPerPlayer;
}

Formats::KeysIndices_File BenchKeys() {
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
    return std::move(Formats::KeysFromJson({{"timestamp_ticks", 0}, {"keys", keys}}).value());
}

// Used both to write the store and to build the player page's address, so the page asks for an id
// in the form that was stored.
std::string PlayerId(int n) { return "bench-player-" + std::to_string(n); }

// One player's session: a start, then levels played, won, lost and restarted, with ads between.
std::vector<Formats::DecodedSnapshot> PlayerPlay(int player) {
    using Formats::DecodedKeyValue;
    using Formats::KeyValueTypes;
    const auto integer = [](int id, std::int32_t v) {
        return DecodedKeyValue{id, Platform::Value(v), KeyValueTypes::Integer};
    };
    const auto text = [](int id, std::string v) {
        return DecodedKeyValue{id, Platform::Value(std::move(v)), KeyValueTypes::String};
    };
    std::vector<Formats::DecodedSnapshot> play;
    // Installed on one of the 90 days, back 1, 7, 14 and 30 days later (what is left of them).
    const std::int64_t installDay = kFirstDay + player % kDays;
    const int returnDays[] = {0, 1, 7, 14, 30};
    int level = 1;
    for (int i = 0; i < kSnapshotsPerPlayer; ++i) {
        Formats::DecodedSnapshot snapshot;
        snapshot.seq = i + 1;
        snapshot.version = 1;
        snapshot.platform = 2;
        const int visit = i * 5 / kSnapshotsPerPlayer;
        snapshot.timeMs = kDayMs * (installDay + returnDays[visit]) + 1000 * (player % 3600) + 20'000 * i;
        switch (i % 6) {
            case 0:
                snapshot.eventId = 58;
                snapshot.keys = {integer(1, level)};
                break;
            case 1:
                snapshot.eventId = 59;
                snapshot.keys = {integer(5, level), {6, Platform::Value((player + i) % 3 != 0), KeyValueTypes::Bool}};
                if ((player + i) % 3 != 0) ++level;
                break;
            case 2:
                snapshot.eventId = 62;
                snapshot.keys = {text(9, kPlacements[(player + i) % 4])};
                break;
            case 3:
                snapshot.eventId = 63;
                snapshot.keys = {text(11, kPlacements[i % 4]), text(12, kReasons[(player + i) % 3])};
                break;
            case 4:
                snapshot.eventId = 67;
                snapshot.keys = {integer(13, level)};
                break;
            default:
                if (i % 12 == 5) {
                    snapshot.eventId = 69;
                    snapshot.keys = {text(15, player % 2 ? "1.1.9" : "1.1.8"), text(16, "android")};
                } else {
                    snapshot.eventId = 70;
                    snapshot.keys = {{17, Platform::Value(static_cast<float>(60 + i)), KeyValueTypes::Float}};
                }
                break;
        }
        play.push_back(std::move(snapshot));
    }
    return play;
}

// The player's play as the store is handed it, its records in their stored form.
Server::UploadBatch PlayerBatch(int player) {
    Server::UploadBatch batch;
    batch.playerId = PlayerId(player);
    for (const Formats::DecodedSnapshot& snapshot : PlayerPlay(player)) {
        batch.records.push_back(Server::SnapshotRecord{snapshot.seq, snapshot.version, snapshot.eventId,
                                                       snapshot.platform, snapshot.timeMs,
                                                       Server::KeyValuesJson::ToStored(snapshot.keys),
                                                       std::to_string(player) + "." + std::to_string(snapshot.seq)});
    }
    return batch;
}

// One player with many records, read back through /api/snapshots a page at a time. Its uploads
// go through the ingest as a device's would, so the store keeps their plain bytes and the pages
// decode them with the keys file.
const std::string kLongPlayer = "bench-long-player-000000000000000000";  // 36 characters
constexpr int kLongPlayerUploads = 500;

// The long player's `upload`-th upload file: a player's session as above, numbered on.
Platform::Result<Server::UploadBatch> LongPlayerBatch(int upload, const Server::KeptKeysFiles& keysFiles,
                                                      const std::filesystem::path& scratch) {
    Formats::DecodedUpload file{2, kLongPlayer, PlayerPlay(upload)};
    const auto firstSeq = static_cast<std::int32_t>(upload * kSnapshotsPerPlayer + 1);
    for (std::size_t i = 0; i < file.snapshots.size(); ++i)
        file.snapshots[i].seq = firstSeq + static_cast<std::int64_t>(i);
    ORVANE_ASSIGN_OR_RETURN(auto encrypted, Formats::EncodeUploadFile(file, keysFiles.front()->keys,
                                                                      {scratch / "long-player-upload.dat", Bench::kKey,
                                                                       Bench::kIv, firstSeq}));
    return Server::UploadIngest::FromEncrypted(encrypted, keysFiles, Bench::kKey, Bench::kIv, false);
}

// The store and a server on it, built once for every benchmark of the run.
struct World {
    Bench::ScratchFolder folder{"orvane-dashboard-bench"};
    std::unique_ptr<Server::ServerBackend> backend;
    std::unique_ptr<Server::ServedFiles> files;
    std::unique_ptr<Server::AnalyticsServer> server;
    std::thread serving;
    int port = 0;
    std::int64_t snapshots = 0;
    double fillSeconds = 0;
    std::string error;

    World() {
        // The store keeps the served keys file from the start, as orvane-server's does, so its
        // figures count the levels and ads by their keys' names.
        auto kept = Server::KeptKeysFile::FromBytes(Formats::EncodeKeysIndices(BenchKeys()));
        if (!kept) {
            error = kept.error().Describe();
            return;
        }
        Server::BackendOptions options{.dataFolder = folder.path, .keep = {*kept}};
        if (OnPostgres()) {
            // A throw-away cluster of its own, started once; the store on one database in it.
            static Testing::PostgresCluster cluster;
            if (!cluster.Ok()) {
                error = "PostgreSQL: " + cluster.Failure();
                return;
            }
            options.storeUri = cluster.Uri();
        }
        auto opened = Server::ServerBackend::Open(options);
        if (!opened) {
            error = opened.error().Describe();
            return;
        }
        backend = std::move(*opened);
        Server::SnapshotStorage& store = backend->Store();
        if (auto keptInStore = store.KeepKeysFile(*kept); !keptInStore) {
            error = keptInStore.error().Describe();
            return;
        }
        const int players = static_cast<int>(SnapshotCount() / kSnapshotsPerPlayer);
        const auto begin = std::chrono::steady_clock::now();
        std::vector<std::thread> writers;
        const int threads = 8;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&, t] {
                for (int p = t; p < players; p += threads) {
                    if (!store.Store(PlayerBatch(p))) std::fprintf(stderr, "dashboard_read: a batch was not stored\n");
                }
            });
        }
        for (auto& writer : writers) writer.join();
        for (int upload = 0; upload < kLongPlayerUploads; ++upload) {
            auto batch = LongPlayerBatch(upload, {*kept}, folder.path);
            if (!batch) {
                error = batch.error().Describe();
                return;
            }
            if (!store.Store(std::move(*batch))) std::fprintf(stderr, "dashboard_read: a batch was not stored\n");
        }
        fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        snapshots = static_cast<std::int64_t>(players) * kSnapshotsPerPlayer;

        const Formats::KeysIndices_File keys = BenchKeys();
        auto served =
            Server::ServedFiles::FromBytes(Formats::EncodeControlParameters(
                                               Formats::ControlParameters_File{.ID = 1, .isAnalyticsEnabled = true}),
                                           Formats::EncodeKeysIndices(keys));
        if (!served) {
            error = served.error().Describe();
            return;
        }
        files = std::make_unique<Server::ServedFiles>(std::move(*served));
        server = std::make_unique<Server::AnalyticsServer>(*files, store, backend->With({}));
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

// Built on the first call. Get makes that call before its timing loop, so filling the store is not
// part of a measured request.
World& TheWorld() {
    static World world;
    return world;
}

void Get(benchmark::State& state, const std::string& path, const char* mustContain) {
    World& world = TheWorld();
    if (!world.error.empty()) return state.SkipWithError(world.error.c_str());
    httplib::Client client("127.0.0.1", world.port);
    // Five minutes, so a page far beyond the goal is still measured rather than cut off.
    client.set_read_timeout(300, 0);
    for (auto _ : state) {
        auto answer = client.Get(path.c_str());
        // The marker text must be in the body too, so a page that answers 200 without the expected
        // content ends the benchmark with an error.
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
double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Every record of the long player, in pages of the page limit; the server's CPU is the process's
// less this thread's (the client's). One untimed pass first lets what the fill left to do (the
// log's checkpoints) finish, so the other threads of the bench are idle while it is timed.
void SnapshotPages(benchmark::State& state) {
    World& world = TheWorld();
    if (!world.error.empty()) return state.SkipWithError(world.error.c_str());
    httplib::Client client("127.0.0.1", world.port);
    client.set_read_timeout(300, 0);
    const std::string limit = std::to_string(Server::SnapshotStorage::kMaxPageRows);
    long long records = 0;
    // The records of every page, or -1 when a page fails.
    const auto readAll = [&]() -> long long {
        long long read = 0;
        std::string after;
        do {
            const std::string path =
                "/api/snapshots?player=" + kLongPlayer + "&limit=" + limit + (after.empty() ? "" : "&after=" + after);
            auto answer = client.Get(path.c_str());
            if (!answer || answer->status != 200) return -1;
            const std::string& body = answer->body;
            for (std::size_t at = body.find("\"seq\":"); at != std::string::npos; at = body.find("\"seq\":", at + 6))
                ++read;
            const std::size_t next = body.rfind("\"next\":\"");
            after = next == std::string::npos ? "" : body.substr(next + 8, body.find('"', next + 8) - next - 8);
        } while (!after.empty());
        return read;
    };
    if (readAll() < 0) return state.SkipWithError("GET /api/snapshots failed");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double serverSeconds = 0;
    for (auto _ : state) {
        const double processBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double clientBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const long long read = readAll();
        serverSeconds += (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) -
                         (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - clientBefore);
        if (read < 0) return state.SkipWithError("GET /api/snapshots failed");
        records += read;
    }
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
    state.counters["server_cpu_ns_per_record"] = records > 0 ? serverSeconds * 1e9 / static_cast<double>(records) : 0;
}

// The same pages read from the store and written as the answer's text on this one thread, with
// no HTTP around them: the part of the server's CPU per record that the store and the text take.
void SnapshotPagesInProcess(benchmark::State& state) {
    World& world = TheWorld();
    if (!world.error.empty()) return state.SkipWithError(world.error.c_str());
    const Server::SnapshotStorage& store = world.backend->Store();
    long long records = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double before = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        std::optional<Server::SnapshotCursor> after;
        do {
            auto page = store.ReadStoredPage(kLongPlayer, after, Server::SnapshotStorage::kMaxPageRows);
            if (!page) return state.SkipWithError(page.error().Describe().c_str());
            auto text = Server::SnapshotPageText::Of(kLongPlayer, *page);
            if (!text) return state.SkipWithError(text.error().Describe().c_str());
            benchmark::DoNotOptimize(text->data());
            records += static_cast<long long>(page->records.size());
            after = page->next;
        } while (after);
        seconds += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
    }
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
    state.counters["cpu_ns_per_record"] = records > 0 ? seconds * 1e9 / static_cast<double>(records) : 0;
}

void PlayerPage(benchmark::State& state) {
    const auto players = std::max<std::int64_t>(1, TheWorld().snapshots / kSnapshotsPerPlayer);
    Get(state, "/player?id=" + PlayerId(static_cast<int>(4242 % players)), "player-count");
}

}  // namespace

int main(int argc, char** argv) {
    // The allocator orvane-server ships with, before any thread.
    if (auto settings = Server::ApplyServerMallocSettings(argv); !settings) {
        std::fprintf(stderr, "dashboard_read: %s\n", settings.error().message.c_str());
    }
    benchmark::RegisterBenchmark("api_stats", Stats)->Unit(benchmark::kMillisecond)->Iterations(20);
    benchmark::RegisterBenchmark("dashboard_page", Dashboard)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("filtered_page", FilteredPage)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("retention_table", RetentionTable)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("export_30_days", Export)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("player_page", PlayerPage)->Unit(benchmark::kMillisecond)->Iterations(20);
    benchmark::RegisterBenchmark("api_snapshots_pages", SnapshotPages)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("api_snapshots_in_process", SnapshotPagesInProcess)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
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
    // The page's CPU per record against the goal of 1 us, and against one /api/stats answer.
    const Bench::RunFigures* pages = reporter.Require("api_snapshots_pages", "of /api/snapshots per record");
    const Bench::RunFigures* stats = reporter.Require("api_stats", "of /api/snapshots per record");
    if (pages && stats && pages->counters.count("server_cpu_ns_per_record") > 0) {
        const double perRecord = pages->counters.at("server_cpu_ns_per_record");
        Bench::PrintRatio("dashboard_read", "/api/snapshots server CPU per record returned / 1 us (goal: at most 1)",
                          perRecord / 1000.0,
                          Bench::FormatNanos(perRecord) + " per record, pages of " +
                              std::to_string(Server::SnapshotStorage::kMaxPageRows));
        if (const Bench::RunFigures* inProcess = reporter.Require("api_snapshots_in_process", "of the store and text");
            inProcess && inProcess->counters.count("cpu_ns_per_record") > 0 && perRecord > 0) {
            const double storeAndText = inProcess->counters.at("cpu_ns_per_record");
            Bench::PrintRatio("dashboard_read", "/api/snapshots: the store's read and the text / the whole request",
                              storeAndText / perRecord,
                              Bench::FormatNanos(storeAndText) + " of " + Bench::FormatNanos(perRecord) +
                                  " per record on one thread, no HTTP");
        }
        ratios = reporter.PrintTimeRatio("/api/snapshots, every page of the long player / one /api/stats",
                                         "api_snapshots_pages", "api_stats", "request") &&
                 ratios;
    } else {
        ratios = false;
    }
    return ratios ? 0 : 1;
}
