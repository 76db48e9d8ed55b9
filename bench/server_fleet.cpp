// Uploads/s of 1, 2 and 4 server instances on one PostgreSQL database, and of one server on its
// SQLite files, in the same run: 64 devices post upload files of 115 snapshots, first every file
// once (each upload new; about 16 KB), then a quarter of them again (as after a lost answer), spread over the
// instances as a round-robin balancer would. The database is a throw-away cluster on this
// machine, durable as in production (fsync and synchronous_commit on). Prints the ratios 2/1
// (goal: at least 1.6) and 4/1 (goal: at least 2.5), of one instance with four times the
// database connections to one (what bounds a single instance), and of one PostgreSQL instance to
// SQLite; and the CPU per new and per re-sent upload, of the server's threads (the process's CPU
// less the bench's own clients') and of the PostgreSQL processes together, in ms and as a
// multiple of one core's DES decrypt of the upload (goal with one instance: at most 6 per new
// upload). Checks that each store holds exactly the distinct snapshots sent.
#include <benchmark/benchmark.h>

#include <httplib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "server/AnalyticsServer.h"
#include "server/ServerBackend.h"
#include "support/BenchKey.h"
#include "support/PostgresCluster.h"
#include "support/RatioReporter.h"
#include "support/ScratchFolder.h"
#include "support/UploadForm.h"

namespace {

using namespace Orvane;
using Bytes = std::vector<std::uint8_t>;
using Formats::KeyInfo;
using Formats::KeyInfoPtr;
using Services::Analytics_File;

constexpr int kDevices = 64;
constexpr int kFilesPerDevice = 40;
constexpr int kSnapshotsPerFile = 115;
constexpr std::int64_t kConnectionsPerInstance = 8;
// Devices start no new file after this. A run cut short this way lacks snapshots and so fails the
// count check in Measure.
constexpr auto kTimeLimit = std::chrono::seconds(60);

using Bench::kIv;
using Bench::kKey;

// UploadFile picks these keys by position, so their order matters, and the values it adds must fit
// the types: an integer for 5, a bool for 1, a string for 9.
std::vector<KeyInfoPtr> BenchKeys() {
    return {std::make_shared<const KeyInfo>(KeyInfo{.ID = 1, .Name = "Level", .EventID = 59, .ValueTypeID = 5}),
            std::make_shared<const KeyInfo>(KeyInfo{.ID = 2, .Name = "Won", .EventID = 59, .ValueTypeID = 1}),
            std::make_shared<const KeyInfo>(KeyInfo{.ID = 3, .Name = "Mode", .EventID = 59, .ValueTypeID = 9})};
}

// Device d's file f: its header, then snapshots f*kSnapshotsPerFile+1 ... of its own.
Bytes UploadFile(const std::vector<KeyInfoPtr>& keys, int device, int file) {
    // In the push service's UUID form, as the server requires.
    char uuid[37];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8002-%012x", static_cast<unsigned>(device));
    const std::string playerId = uuid;
    Bytes plain = *Analytics_File::Header(playerId);
    for (int i = 1; i <= kSnapshotsPerFile; ++i) {
        const std::int32_t seq = file * kSnapshotsPerFile + i;
        Formats::Analytics_Snapshot snapshot;
        snapshot.EventID = 59;
        snapshot.Snapshot_Time = Analytics_File::BASE_DATE_TIME().AddTicks(std::int64_t{seq} * 10'000'000);
        snapshot.KeysValues.Add(keys[0], std::int32_t{seq % 500});
        snapshot.KeysValues.Add(keys[1], seq % 3 != 0);
        // A long mode name: a file of about 16 KB, of the size of a device's larger uploads.
        snapshot.KeysValues.Add(keys[2], std::string("classic-") + std::string(48, static_cast<char>('a' + seq % 26)));
        const Bytes record = Analytics_File::SnapshotRecord(snapshot, seq);
        plain.insert(plain.end(), record.begin(), record.end());
    }
    return *Platform::DesCbc::Encrypt(plain, kKey, kIv);
}

struct Workload {
    Server::ServedFiles files;
    std::vector<std::vector<std::string>> bodies;     // per device, per file
    std::vector<std::vector<std::size_t>> fileBytes;  // the encrypted upload file of each body
    std::string contentType;
};

const Workload& TheWorkload() {
    static const Workload workload = [] {
        const auto keys = BenchKeys();
        auto files =
            Server::ServedFiles::FromBytes(Formats::EncodeControlParameters(
                                               Formats::ControlParameters_File{.ID = 1, .isAnalyticsEnabled = true}),
                                           Formats::EncodeKeysIndices(Formats::KeysIndices_File(0, keys)));
        Workload made{std::move(*files), {}, {}, {}};
        for (int d = 0; d < kDevices; ++d) {
            made.bodies.emplace_back();
            made.fileBytes.emplace_back();
            for (int f = 0; f < kFilesPerDevice; ++f) {
                const Bytes file = UploadFile(keys, d, f);
                made.fileBytes.back().push_back(file.size());
                made.bodies.back().push_back(Bench::UploadForm(file, made.contentType));
            }
        }
        return made;
    }();
    return workload;
}

// Created on first use and shared by the PostgreSQL runs, which each make their own database in
// it.
Testing::PostgresCluster& Cluster() {
    static Testing::PostgresCluster cluster;
    return cluster;
}

double Seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; }

double ClockSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return Seconds(now);
}

// What one phase of the load took.
struct Phase {
    std::int64_t uploads = 0;
    double seconds = 0;
    double serverCpuSeconds = 0;    // the process's CPU less the bench's own client threads'
    double postgresCpuSeconds = 0;  // the PostgreSQL processes' (0 on SQLite)
    double bytes = 0;               // of the upload files posted
};

// Every device posts its files (device d to ports[d % size]): each once when `fresh`, else every
// fourth one again; the phase's figures, or an error when any upload was not answered 200.
Platform::Result<Phase> RunPhase(const std::vector<int>& ports, bool fresh, bool postgres) {
    const Workload& workload = TheWorkload();
    std::atomic<std::int64_t> uploads{0}, failures{0};
    std::atomic<std::int64_t> bytes{0};
    std::mutex clientCpuMutex;
    double clientCpuSeconds = 0;
    const double postgresBefore = postgres ? Cluster().CpuSeconds() : 0;
    const double cpuBefore = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int d = 0; d < kDevices; ++d) {
        clients.emplace_back([&, d] {
            const double cpuStart = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
            httplib::Client client("127.0.0.1", ports[static_cast<std::size_t>(d) % ports.size()]);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            for (int f = 0; f < kFilesPerDevice && std::chrono::steady_clock::now() - start < kTimeLimit; ++f) {
                if (!fresh && f % 4 != 2) continue;  // the answer lost: the same file again
                auto res = client.Post("/api/advanced_analytics/upload.v2.php?type=PlayerAnalytics&game=velto_run",
                                       workload.bodies[d][f], workload.contentType.c_str());
                if (!res || res->status != 200) ++failures;
                ++uploads;
                bytes += static_cast<std::int64_t>(workload.fileBytes[d][f]);
            }
            const double cpu = ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
            std::lock_guard lock(clientCpuMutex);
            clientCpuSeconds += cpu;
        });
    }
    for (auto& client : clients) client.join();
    Phase phase;
    phase.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    phase.serverCpuSeconds = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore - clientCpuSeconds;
    if (postgres) phase.postgresCpuSeconds = Cluster().CpuSeconds() - postgresBefore;
    phase.uploads = uploads;
    phase.bytes = static_cast<double>(bytes);
    if (failures > 0) return Platform::MakeError(std::to_string(failures.load()) + " uploads not answered 200");
    return phase;
}

// The phases of each run, by its name.
std::map<std::string, std::pair<Phase, Phase>> gPhases;

// Serves `stores` with one in-process instance each, runs the load, checks what was stored.
void Measure(benchmark::State& state, const std::string& name, std::vector<Server::SnapshotStorage*> stores) {
    const bool postgres = name != "sqlite";
    const Workload& workload = TheWorkload();
    std::vector<std::unique_ptr<Server::AnalyticsServer>> servers;
    std::vector<std::thread> serving;
    std::vector<int> ports;
    const std::size_t threads = kDevices / stores.size() + 8;  // a kept-alive connection holds one
    for (Server::SnapshotStorage* store : stores) {
        servers.push_back(std::make_unique<Server::AnalyticsServer>(
            workload.files, *store, Server::ServerOptions{.key = kKey, .iv = kIv, .threads = threads}));
        auto port = servers.back()->Bind("127.0.0.1", 0);
        if (!port) return state.SkipWithError(port.error().Describe().c_str());
        ports.push_back(*port);
    }
    for (auto& server : servers) serving.emplace_back([&server] { static_cast<void>(server->Run()); });
    const auto fresh = RunPhase(ports, true, postgres);
    const auto resent = fresh ? RunPhase(ports, false, postgres) : fresh;
    for (auto& server : servers) server->Stop();
    for (auto& thread : serving) thread.join();
    if (!fresh) return state.SkipWithError(fresh.error().message.c_str());
    if (!resent) return state.SkipWithError(resent.error().message.c_str());

    const std::int64_t distinct = std::int64_t{kDevices} * kFilesPerDevice * kSnapshotsPerFile;
    auto stats = stores.front()->ReadStats();
    if (!stats || stats->total != distinct) {
        std::printf("stored %lld, distinct snapshots sent %lld\n", stats ? static_cast<long long>(stats->total) : -1LL,
                    static_cast<long long>(distinct));
        return state.SkipWithError("the store does not hold exactly the distinct snapshots sent");
    }
    const double rate = static_cast<double>(fresh->uploads + resent->uploads) / (fresh->seconds + resent->seconds);
    gPhases[name] = {*fresh, *resent};
    state.SetIterationTime(1.0 / rate);
    state.counters["uploads_per_second"] = rate;
}

void DesDecrypt(benchmark::State& state) {
    Bytes plain(1 << 20, 0x5a);
    const Bytes encrypted = *Platform::DesCbc::Encrypt(plain, kKey, kIv);
    for (auto _ : state) benchmark::DoNotOptimize(Platform::DesCbc::Decrypt(encrypted, kKey, kIv));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encrypted.size()));
}

void Sqlite(benchmark::State& state) {
    for (auto _ : state) {
        Bench::ScratchFolder folder("orvane-fleet-bench");
        auto backend = Server::ServerBackend::Open({.dataFolder = folder.path});
        if (!backend) return state.SkipWithError(backend.error().Describe().c_str());
        Measure(state, "sqlite", {&(*backend)->Store()});
    }
}

void Postgres(benchmark::State& state) {
    const int instances = static_cast<int>(state.range(0));
    const auto connections = static_cast<std::size_t>(state.range(1));
    for (auto _ : state) {
        if (!Cluster().Ok()) return state.SkipWithError(Cluster().Failure().c_str());
        static int runs = 0;  // a fresh database for every run, repetitions included
        const std::string database = "fleet_" + std::to_string(++runs);
        if (!Cluster().CreateDatabase(database)) return state.SkipWithError(Cluster().Failure().c_str());
        std::vector<std::unique_ptr<Server::ServerBackend>> backends;
        std::vector<Server::SnapshotStorage*> storage;
        for (int i = 0; i < instances; ++i) {
            auto backend =
                Server::ServerBackend::Open({.storeUri = Cluster().Uri(database), .storeConnections = connections});
            if (!backend) return state.SkipWithError(backend.error().message.c_str());
            storage.push_back(&(*backend)->Store());
            backends.push_back(std::move(*backend));
        }
        Measure(state, "postgresql/" + std::to_string(instances) + "/" + std::to_string(connections), storage);
    }
}

// Needs figures that are not null; main checks all five before the first call.
double Rate(const Bench::RunFigures* figures) { return figures->counters.at("uploads_per_second").value; }

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("des_cbc_decrypt_1MB", DesDecrypt);
    benchmark::RegisterBenchmark("sqlite", Sqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    // {instances, database connections of each}
    benchmark::RegisterBenchmark("postgresql", Postgres)
        ->Args({1, kConnectionsPerInstance})
        ->Args({2, kConnectionsPerInstance})
        ->Args({4, kConnectionsPerInstance})
        ->Args({1, 4 * kConnectionsPerInstance})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    Bench::RatioReporter reporter("server_fleet");
    if (!Bench::RunBenchmarks(argc, argv, reporter)) return 1;

    // The CPU first, so that a run of some of the benchmarks (--benchmark_filter) still shows it.
    const std::string cpu = "CPU per upload / one core's DES decrypt of it";
    const Bench::RunFigures* des = reporter.Require("des_cbc_decrypt_1MB", cpu);
    if (!des) return 1;
    const double desBytesPerSecond = des->counters.at("bytes_per_second").value;
    if (!(desBytesPerSecond > 0) || gPhases.empty()) {
        std::fprintf(stderr, "server_fleet: no ratio %s: no DES rate or no run\n", cpu.c_str());
        return 1;
    }
    for (const auto& [name, phases] : gPhases) {
        const bool onPostgres = name.rfind("postgresql", 0) == 0;
        for (const Phase* phase : {&phases.first, &phases.second}) {
            const bool fresh = phase == &phases.first;
            const double uploads = static_cast<double>(phase->uploads);
            const double desMillis = phase->bytes / uploads / desBytesPerSecond * 1000.0;
            const double serverMillis = phase->serverCpuSeconds * 1000.0 / uploads;
            const double postgresMillis = phase->postgresCpuSeconds * 1000.0 / uploads;
            char text[160];
            std::snprintf(text, sizeof text,
                          "%.3f ms (server %.3f, postgres %.3f) vs %.3f ms for %.0f bytes, %.0f uploads/s",
                          serverMillis + postgresMillis, serverMillis, postgresMillis, desMillis,
                          phase->bytes / uploads, uploads / phase->seconds);
            const bool goal = fresh && name == "postgresql/1/" + std::to_string(kConnectionsPerInstance);
            Bench::PrintRatio(reporter.program(),
                              std::string(fresh ? "CPU per new upload" : "CPU per re-sent upload") +
                                  (onPostgres ? ", server and PostgreSQL," : ", server,") +
                                  " / one core's DES decrypt of it, " + name + (goal ? " (goal: at most 6)" : ""),
                              (serverMillis + postgresMillis) / desMillis, text);
        }
    }

    const std::string two = "uploads/s of 2 instances / 1 on one PostgreSQL (goal: at least 1.6)";
    const std::string four = "uploads/s of 4 instances / 1 on one PostgreSQL (goal: at least 2.5)";
    const std::string sqlite = "uploads/s of 1 PostgreSQL instance / the SQLite store";
    const std::string wide = "uploads/s of 1 instance with 4x the connections / 1 instance";
    const auto run = [](int instances, std::int64_t connections) {
        return "postgresql/" + std::to_string(instances) + "/" + std::to_string(connections);
    };
    const auto* one = reporter.Require(run(1, kConnectionsPerInstance), two);
    const auto* twoInstances = reporter.Require(run(2, kConnectionsPerInstance), two);
    const auto* fourInstances = reporter.Require(run(4, kConnectionsPerInstance), four);
    const auto* oneWide = reporter.Require(run(1, 4 * kConnectionsPerInstance), wide);
    const auto* local = reporter.Require("sqlite", sqlite);
    if (!one || !twoInstances || !fourInstances || !oneWide || !local) return 1;
    const auto detail = [](double top, double bottom) {
        char text[64];
        std::snprintf(text, sizeof text, "%.0f vs %.0f uploads/s", top, bottom);
        return std::string(text);
    };
    std::printf("\n%d devices, %d-snapshot uploads, %lld database connections per instance, %ld cores\n", kDevices,
                kSnapshotsPerFile, static_cast<long long>(kConnectionsPerInstance), sysconf(_SC_NPROCESSORS_ONLN));
    Bench::PrintRatio(reporter.program(), two, Rate(twoInstances) / Rate(one), detail(Rate(twoInstances), Rate(one)));
    Bench::PrintRatio(reporter.program(), four, Rate(fourInstances) / Rate(one),
                      detail(Rate(fourInstances), Rate(one)));
    Bench::PrintRatio(reporter.program(), wide, Rate(oneWide) / Rate(one), detail(Rate(oneWide), Rate(one)));
    Bench::PrintRatio(reporter.program(), sqlite, Rate(one) / Rate(local), detail(Rate(one), Rate(local)));

    return 0;
}
