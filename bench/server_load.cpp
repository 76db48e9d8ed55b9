// Load on the analytics server over loopback: 32 and then 256 concurrent devices post upload
// files of about 10 KB, with re-uploads mixed in (the same file again after a lost answer, and
// a grown file whose first part was stored already). Measured in the same run: OpenSSL's
// single-core DES-CBC decrypt rate, the floor of any ingest. Prints, for each device count,
// uploads/s, uploads per commit and per disk sync, p50/p99 answer latency and the
// ratio of the server's MB/s to the DES rate (goal with 256 devices: at least 2.0), and checks
// that the store holds exactly the distinct records sent: nothing lost, nothing twice.
#include <benchmark/benchmark.h>

#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "server/AnalyticsServer.h"
#include "server/MallocArenas.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"
#include "support/BenchKey.h"
#include "support/LevelSnapshots.h"
#include "support/RatioReporter.h"
#include "support/ScratchFolder.h"
#include "support/UploadForm.h"

namespace {

using namespace Orvane;
using Bytes = std::vector<std::uint8_t>;
using Services::Analytics_File;
using Services::KeyInfoPtr;

// Files per device for a device count: about 3,200 files in all (4,800 requests), so the two
// runs post the same amount and hold about the same memory.
int FilesPerDevice(int devices) { return std::max(8, 3200 / devices); }
constexpr auto kTimeLimit = std::chrono::seconds(60);
constexpr std::size_t kTargetFileBytes = 10 * 1024;

using Bench::kIv;
using Bench::kKey;

// The record runs of every device's files: file f holds the next run of sequence numbers. The
// records carry no player id (only a file's header does), so all devices share them.
struct RecordRuns {
    std::vector<Bytes> full;
    std::vector<std::size_t> partialLength;  // the first 60% of each run: a grown re-upload's first try
    std::int64_t recordsPerDevice = 0;
};

RecordRuns MakeRecordRuns(const std::vector<KeyInfoPtr>& keys, int filesPerDevice) {
    RecordRuns runs;
    std::int32_t seq = 1;
    for (int f = 0; f < filesPerDevice; ++f) {
        Bytes records;
        std::size_t partialLength = 0;
        while (Analytics_File::HEADER_LENGTH + records.size() < kTargetFileBytes) {
            Bytes record = Bench::LevelRecord(keys, seq);
            ++seq;
            records.insert(records.end(), record.begin(), record.end());
            if (Analytics_File::HEADER_LENGTH + records.size() <= kTargetFileBytes * 6 / 10) {
                partialLength = records.size();
            }
            ++runs.recordsPerDevice;
        }
        runs.full.push_back(std::move(records));
        runs.partialLength.push_back(partialLength);
    }
    return runs;
}

// One device's encrypted files: its header before each run.
struct DeviceFiles {
    std::vector<Bytes> full;
    std::vector<Bytes> partial;
};

DeviceFiles MakeDeviceFiles(const RecordRuns& runs, int device) {
    // In the push service's UUID form, as the server requires.
    char uuid[37];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8001-%012x", static_cast<unsigned>(device));
    const std::string playerId = uuid;
    const Bytes header = *Analytics_File::Header(playerId);
    DeviceFiles files;
    for (std::size_t f = 0; f < runs.full.size(); ++f) {
        Bytes plain = header;
        plain.insert(plain.end(), runs.full[f].begin(), runs.full[f].end());
        files.full.push_back(*Platform::DesCbc::Encrypt(plain, kKey, kIv));
        plain.resize(header.size() + runs.partialLength[f]);
        files.partial.push_back(*Platform::DesCbc::Encrypt(plain, kKey, kIv));
    }
    return files;
}

// The figures of one device count's run.
struct LoadFigures {
    double serverBytesPerSecond = 0;
    double uploadsPerSecond = 0;
    double uploadsPerCommit = 0;
    double uploadsPerSync = 0;
    double p50Millis = 0;
    double p99Millis = 0;
    double coresBusy = 0;  // server and clients together, during the load
    double cpuMillisPerUpload = 0;
};
std::map<int, LoadFigures> gFigures;

double Percentile(std::vector<double>& values, double fraction) {
    if (values.empty()) return 0;
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void DesDecrypt(benchmark::State& state) {
    Bytes plain(1 << 20, 0x5a);
    const Bytes encrypted = *Platform::DesCbc::Encrypt(plain, kKey, kIv);
    for (auto _ : state) benchmark::DoNotOptimize(Platform::DesCbc::Decrypt(encrypted, kKey, kIv));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encrypted.size()));
}

void ServerLoad(benchmark::State& state) {
    const int deviceCount = static_cast<int>(state.range(0));
    const int filesPerDevice = FilesPerDevice(deviceCount);
    const auto keys = Bench::LevelKeys();
    const RecordRuns runs = MakeRecordRuns(keys, filesPerDevice);
    std::vector<DeviceFiles> devices;
    for (int d = 0; d < deviceCount; ++d) devices.push_back(MakeDeviceFiles(runs, d));
    const std::int64_t distinct = runs.recordsPerDevice * deviceCount;
    auto files =
        Server::ServedFiles::FromBytes(Services::EncodeControlParameters(
                                           Services::ControlParameters_File{.ID = 1, .isAnalyticsEnabled = true}),
                                       Services::EncodeKeysIndices(Services::KeysIndices_File(0, keys)));
    if (!files) return state.SkipWithError(files.error().Describe().c_str());

    for (auto _ : state) {
        Bench::ScratchFolder folder("orvane-server-bench");
        auto store = Server::SqliteSnapshotStore::Open(folder.path);
        if (!store) return state.SkipWithError(store.error().Describe().c_str());
        Server::AnalyticsServer server(*files, **store, Server::ServerOptions{.key = kKey, .iv = kIv});
        auto port = server.Bind("127.0.0.1", 0);
        if (!port) return state.SkipWithError(port.error().Describe().c_str());
        std::thread serving([&] { static_cast<void>(server.Run()); });

        std::atomic<std::int64_t> uploads{0}, bytes{0}, failures{0};
        std::mutex latenciesMutex;
        std::vector<double> latencies;  // milliseconds, every upload
        const std::uint64_t commitsBefore = (*store)->Commits();
        const std::uint64_t syncsBefore = (*store)->Syncs();
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (int d = 0; d < deviceCount; ++d) {
            clients.emplace_back([&, d] {
                httplib::Client client("127.0.0.1", *port);
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true);
                const DeviceFiles& mine = devices[d];
                std::vector<double> mineLatencies;
                auto post = [&](const Bytes& file) {
                    std::string contentType;
                    const std::string body = Bench::UploadForm(file, contentType);
                    const auto sent = std::chrono::steady_clock::now();
                    auto res = client.Post("/api/advanced_analytics/upload.v2.php?type=PlayerAnalytics&game=velto_run",
                                           body, contentType.c_str());
                    mineLatencies.push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
                    if (!res || res->status != 200) {
                        if (failures++ == 0) {
                            std::printf("first failure: %s\n",
                                        res ? (std::to_string(res->status) + " " + res->body).c_str()
                                            : httplib::to_string(res.error()).c_str());
                        }
                    }
                    ++uploads;
                    bytes += static_cast<std::int64_t>(file.size());
                };
                for (int f = 0; f < filesPerDevice && std::chrono::steady_clock::now() - start < kTimeLimit; ++f) {
                    switch (f % 4) {
                        case 2:
                            post(mine.full[f]);
                            post(mine.full[f]);
                            break;  // answer lost, sent again
                        case 3:
                            post(mine.partial[f]);
                            post(mine.full[f]);
                            break;  // grown before resending
                        default:
                            post(mine.full[f]);
                            break;
                    }
                }
                std::lock_guard lock(latenciesMutex);
                latencies.insert(latencies.end(), mineLatencies.begin(), mineLatencies.end());
            });
        }
        for (auto& client : clients) client.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        LoadFigures figures;
        figures.coresBusy = (ProcessCpuSeconds() - cpuBefore) / seconds;
        const std::uint64_t commits = (*store)->Commits() - commitsBefore;
        const std::uint64_t syncs = (*store)->Syncs() - syncsBefore;
        server.Stop();
        serving.join();

        auto stats = (*store)->ReadStats();
        if (failures > 0) return state.SkipWithError("some uploads were not answered 200");
        if (!stats || stats->total != distinct) {
            std::printf("stored %lld, distinct records sent %lld\n",
                        stats ? static_cast<long long>(stats->total) : -1LL, static_cast<long long>(distinct));
            return state.SkipWithError("the store does not hold exactly the distinct records sent");
        }
        state.SetIterationTime(seconds);
        figures.uploadsPerSecond = static_cast<double>(uploads) / seconds;
        figures.serverBytesPerSecond = static_cast<double>(bytes) / seconds;
        figures.cpuMillisPerUpload = figures.coresBusy * seconds * 1000.0 / static_cast<double>(uploads);
        figures.uploadsPerCommit = commits > 0 ? static_cast<double>(uploads) / static_cast<double>(commits) : 0;
        figures.uploadsPerSync = syncs > 0 ? static_cast<double>(uploads) / static_cast<double>(syncs) : 0;
        figures.p50Millis = Percentile(latencies, 0.50);
        figures.p99Millis = Percentile(latencies, 0.99);
        gFigures[deviceCount] = figures;
        state.counters["uploads"] = static_cast<double>(uploads);
        state.counters["stored"] = static_cast<double>(stats->total);
        state.counters["distinct_sent"] = static_cast<double>(distinct);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The allocator orvane-server ships with, before any thread.
    if (auto settings = Server::ApplyServerMallocSettings(argv); !settings) {
        std::fprintf(stderr, "server_load: %s\n", settings.error().message.c_str());
    }
    benchmark::RegisterBenchmark("des_cbc_decrypt_1MB", DesDecrypt);
    benchmark::RegisterBenchmark("server_load", ServerLoad)
        ->Arg(32)
        ->Arg(256)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    Bench::RatioReporter reporter("server_load");
    if (!Bench::RunBenchmarks(argc, argv, reporter)) return 1;

    const std::string what = "server MB/s / single-core DES decrypt MB/s";
    const Bench::RunFigures* des = reporter.Require("des_cbc_decrypt_1MB", what);
    if (!des) return 1;
    const double desBytesPerSecond = des->counters.at("bytes_per_second").value;
    if (!(desBytesPerSecond > 0)) {
        std::fprintf(stderr, "server_load: no ratio %s: the DES decrypt rate is %g\n", what.c_str(), desBytesPerSecond);
        return 1;
    }
    const double mb = 1024.0 * 1024.0;
    for (const auto& [devices, figures] : gFigures) {
        std::printf(
            "\nserver load: %d devices, ~10 KB uploads, re-uploads mixed in, loopback: %.0f uploads/s, "
            "%.1f uploads per commit, %.1f per disk sync, latency p50 %.1f ms p99 %.1f ms, %.1f cores busy, "
            "%.2f ms of CPU per upload\n",
            devices, figures.uploadsPerSecond, figures.uploadsPerCommit, figures.uploadsPerSync, figures.p50Millis,
            figures.p99Millis, figures.coresBusy, figures.cpuMillisPerUpload);
        // What the goal asks of the machine at this cost: the upload rate of twice the DES rate,
        // times the CPU each upload took here.
        const double bytesPerUpload = figures.serverBytesPerSecond / figures.uploadsPerSecond;
        const double goalCores = 2.0 * desBytesPerSecond / bytesPerUpload * figures.cpuMillisPerUpload / 1000.0;
        std::printf("  a ratio of 2.0 at this CPU per upload keeps %.1f cores busy; this machine has %u\n", goalCores,
                    std::thread::hardware_concurrency());
        char detail[96];
        std::snprintf(detail, sizeof detail, "%.1f MB/s vs %.1f MB/s", figures.serverBytesPerSecond / mb,
                      desBytesPerSecond / mb);
        const std::string goal = devices == 256 ? " (goal: at least 2.0)" : "";
        Bench::PrintRatio(reporter.program(), what + " with " + std::to_string(devices) + " devices" + goal,
                          figures.serverBytesPerSecond / desBytesPerSecond, detail);
    }
    if (gFigures.size() != 2) {
        std::fprintf(stderr, "server_load: a load run did not finish\n");
        return 1;
    }
    return 0;
}
