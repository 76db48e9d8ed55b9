// Load on the analytics server over loopback: 32 and then 256 concurrent devices post upload
// files of about 10 KB, each file once (every upload new), then every file again (every upload a
// re-send after a lost answer). Measured in the same run: OpenSSL's single-core DES-CBC decrypt
// rate, the floor of any ingest. Prints, for each device count and phase, uploads/s, uploads per
// commit, p50/p99 answer latency, the CPU of the server's threads per upload (the process's CPU
// less the bench's own client threads') in ms and as a multiple of one core's DES decrypt of the
// upload, the server threads' context switches per upload, the bytes written to disk per upload,
// and the ratio of the server's MB/s to the DES
// rate (goal with 256 devices: at least 2.5); and checks that the store holds exactly the
// distinct records sent: nothing lost, nothing twice.
#include <benchmark/benchmark.h>

#include <httplib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/platform/common/ThreadName.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "server/AnalyticsServer.h"
#include "server/MallocArenas.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"
#include "support/BenchKey.h"
#include "support/LevelSnapshots.h"
#include "support/RatioReporter.h"
#include "support/ScratchFolder.h"
#include "support/ThreadTimes.h"
#include "support/UploadForm.h"

namespace {

using namespace Orvane;
using Bytes = std::vector<std::uint8_t>;
using Formats::KeyInfoPtr;
using Services::Analytics_File;

// Files per device for a device count: about 3,200 files in all (4,800 requests), so the two
// runs post the same amount and hold about the same memory.
int FilesPerDevice(int devices) { return std::max(8, 3200 / devices); }
// Each client checks this before it starts a file, measured from the common start. A run cut short
// here leaves records unsent, so it fails the count check in ServerLoad and yields no figures.
constexpr auto kTimeLimit = std::chrono::seconds(60);
// Plaintext size, header included. A run ends with the record that reaches or crosses it, so files
// come out at this size or slightly above.
constexpr std::size_t kTargetFileBytes = 10 * 1024;

using Bench::kIv;
using Bench::kKey;

// The record runs of every device's files: file f holds the next run of sequence numbers. The
// records carry no player id (only a file's header does), so all devices share them.
struct RecordRuns {
    std::vector<Bytes> full;
    std::vector<std::int64_t> recordsPerFile;
};

RecordRuns MakeRecordRuns(const std::vector<KeyInfoPtr>& keys, int filesPerDevice) {
    RecordRuns runs;
    std::int32_t seq = 1;
    for (int f = 0; f < filesPerDevice; ++f) {
        Bytes records;
        std::int64_t count = 0;
        while (Analytics_File::HEADER_LENGTH + records.size() < kTargetFileBytes) {
            Bytes record = Bench::LevelRecord(keys, seq);
            ++seq;
            records.insert(records.end(), record.begin(), record.end());
            ++count;
        }
        runs.full.push_back(std::move(records));
        runs.recordsPerFile.push_back(count);
    }
    return runs;
}

// One device's encrypted files: its header before each run.
struct DeviceFiles {
    std::vector<Bytes> full;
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
    }
    return files;
}

// What one phase of a run measured: every device posting each of its files once.
struct PhaseFigures {
    double seconds = 0;
    std::int64_t uploads = 0;
    std::int64_t bytes = 0;           // of the upload files
    double serverCpuSeconds = 0;      // the process's CPU less the bench's own client threads'
    double serverSwitches = 0;        // context switches, counted the same way
    Bench::ThreadTimesByName byRole;  // the server's threads, by the role each is named after
    double diskBytes = 0;             // written to the storage layer (/proc/self/io write_bytes)
    std::uint64_t commits = 0;
    double p50Millis = 0;
    double p99Millis = 0;
};

// The figures of one device count's run: the files as new uploads, then all of them again.
struct LoadFigures {
    PhaseFigures fresh;
    PhaseFigures resent;
};
// Filled by ServerLoad, keyed by device count, and only after a run has passed its checks. main
// reads it once the benchmarks are done.
std::map<int, LoadFigures> gFigures;

// Takes the value at index fraction * size, rounded down: of 10 values, 0.50 picks index 5 and
// 0.99 picks index 9. The min keeps a fraction of 1.0 inside the vector. nth_element reorders the
// caller's vector, but a later call still sees the same values.
double Percentile(std::vector<double>& values, double fraction) {
    if (values.empty()) return 0;
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

double Seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; }

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return Seconds(now);
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return Seconds(now);
}

// Context switches so far, voluntary (a wait) and not (the time slice taken away): of the whole
// process (every thread, ended ones too) or of the calling thread.
double ContextSwitches(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

// Bytes this process has caused to be written to the storage layer so far.
double DiskBytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string name;
    double value = 0;
    while (io >> name >> value) {
        if (name == "write_bytes:") return value;
    }
    return 0;
}

void DesDecrypt(benchmark::State& state) {
    Bytes plain(1 << 20, 0x5a);
    const Bytes encrypted = *Platform::DesCbc::Encrypt(plain, kKey, kIv);
    for (auto _ : state) benchmark::DoNotOptimize(Platform::DesCbc::Decrypt(encrypted, kKey, kIv));
    // The library derives the bytes_per_second counter from this, and main divides by that
    // counter.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encrypted.size()));
}

// Every device posts its first `files[d]` files (all of them when absent) on a connection of its
// own; the figures of the phase, or an error when an upload was not answered 200.
Platform::Result<PhaseFigures> RunPhase(int port, const std::vector<DeviceFiles>& devices,
                                        std::vector<int>& filesPosted, const Server::SqliteSnapshotStore& store) {
    std::atomic<std::int64_t> uploads{0}, bytes{0}, failures{0};
    std::mutex mutex;
    std::vector<double> latencies;  // milliseconds, every upload
    double clientCpuSeconds = 0;
    double clientSwitches = 0;
    std::string firstFailure;
    const bool firstPhase = filesPosted.empty();
    if (firstPhase) filesPosted.assign(devices.size(), 0);
    const std::uint64_t commitsBefore = store.Commits();
    const double diskBefore = DiskBytesWritten();
    const double cpuBefore = ProcessCpuSeconds();
    const double switchesBefore = ContextSwitches(RUSAGE_SELF);
    const Bench::ThreadTimesByName threadsBefore = Bench::ReadThreadTimes();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (std::size_t d = 0; d < devices.size(); ++d) {
        clients.emplace_back([&, d] {
            Platform::NameThisThread("bench-client");
            const double cpuStart = ThreadCpuSeconds();
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            const DeviceFiles& mine = devices[d];
            std::vector<double> mineLatencies;
            const int count = firstPhase ? static_cast<int>(mine.full.size()) : filesPosted[d];
            for (int f = 0; f < count; ++f) {
                if (firstPhase && std::chrono::steady_clock::now() - start > kTimeLimit) break;
                const Bytes& file = mine.full[static_cast<std::size_t>(f)];
                std::string contentType;
                const std::string body = Bench::UploadForm(file, contentType);
                const auto sent = std::chrono::steady_clock::now();
                auto res = client.Post("/api/advanced_analytics/upload.v2.php?type=PlayerAnalytics&game=velto_run",
                                       body, contentType.c_str());
                mineLatencies.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
                if (!res || res->status != 200) {
                    if (failures++ == 0) {
                        std::lock_guard lock(mutex);
                        firstFailure =
                            res ? std::to_string(res->status) + " " + res->body : httplib::to_string(res.error());
                    }
                }
                ++uploads;
                bytes += static_cast<std::int64_t>(file.size());
                if (firstPhase) filesPosted[d] = f + 1;
            }
            const double cpu = ThreadCpuSeconds() - cpuStart;
            const double switches = ContextSwitches(RUSAGE_THREAD);  // a new thread starts at none
            std::lock_guard lock(mutex);
            clientCpuSeconds += cpu;
            clientSwitches += switches;
            latencies.insert(latencies.end(), mineLatencies.begin(), mineLatencies.end());
        });
    }
    for (auto& client : clients) client.join();
    PhaseFigures figures;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.serverCpuSeconds = ProcessCpuSeconds() - cpuBefore - clientCpuSeconds;
    figures.serverSwitches = ContextSwitches(RUSAGE_SELF) - switchesBefore - clientSwitches;
    figures.byRole = Bench::Since(threadsBefore, Bench::ReadThreadTimes());  // the clients have ended
    figures.diskBytes = DiskBytesWritten() - diskBefore;
    figures.commits = store.Commits() - commitsBefore;
    if (failures > 0) return Platform::MakeError("an upload was not answered 200: " + firstFailure);
    figures.uploads = uploads;
    figures.bytes = bytes;
    figures.p50Millis = Percentile(latencies, 0.50);
    figures.p99Millis = Percentile(latencies, 0.99);
    return figures;
}

void ServerLoad(benchmark::State& state) {
    const int deviceCount = static_cast<int>(state.range(0));
    const int filesPerDevice = FilesPerDevice(deviceCount);
    const auto keys = Bench::LevelKeys();
    const RecordRuns runs = MakeRecordRuns(keys, filesPerDevice);
    std::vector<DeviceFiles> devices;
    for (int d = 0; d < deviceCount; ++d) devices.push_back(MakeDeviceFiles(runs, d));
    std::vector<std::int64_t> recordsInFiles{0};  // records in the first n files of a device
    for (std::int64_t records : runs.recordsPerFile) recordsInFiles.push_back(recordsInFiles.back() + records);
    auto files =
        Server::ServedFiles::FromBytes(Formats::EncodeControlParameters(
                                           Formats::ControlParameters_File{.ID = 1, .isAnalyticsEnabled = true}),
                                       Formats::EncodeKeysIndices(Formats::KeysIndices_File(0, keys)));
    if (!files) return state.SkipWithError(files.error().Describe().c_str());

    for (auto _ : state) {
        Bench::ScratchFolder folder("orvane-server-bench");
        auto store = Server::SqliteSnapshotStore::Open(folder.path);
        if (!store) return state.SkipWithError(store.error().Describe().c_str());
        Server::AnalyticsServer server(*files, **store, Server::ServerOptions{.key = kKey, .iv = kIv});
        auto port = server.Bind("127.0.0.1", 0);
        if (!port) return state.SkipWithError(port.error().Describe().c_str());
        std::thread serving([&] {
            Platform::NameThisThread("http-io");  // Run makes this thread one of the io threads
            static_cast<void>(server.Run());
        });

        std::vector<int> filesPosted;
        auto fresh = RunPhase(*port, devices, filesPosted, **store);
        auto resent = fresh ? RunPhase(*port, devices, filesPosted, **store) : fresh;
        server.Stop();
        serving.join();
        if (!fresh || !resent) {
            const std::string why = !fresh ? fresh.error().Describe() : resent.error().Describe();
            std::printf("%s\n", why.c_str());
            return state.SkipWithError("some uploads were not answered 200");
        }
        std::int64_t distinct = 0;
        for (int posted : filesPosted) distinct += recordsInFiles[static_cast<std::size_t>(posted)];
        auto stats = (*store)->ReadStats();
        if (!stats || stats->total != distinct) {
            std::printf("stored %lld, distinct records sent %lld\n",
                        stats ? static_cast<long long>(stats->total) : -1LL, static_cast<long long>(distinct));
            return state.SkipWithError("the store does not hold exactly the distinct records sent");
        }
        state.SetIterationTime(fresh->seconds + resent->seconds);
        gFigures[deviceCount] = LoadFigures{*fresh, *resent};
        state.counters["uploads"] = static_cast<double>(fresh->uploads + resent->uploads);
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
        const std::string with = " with " + std::to_string(devices) + " devices";
        for (const auto* phase : {&figures.fresh, &figures.resent}) {
            const bool fresh = phase == &figures.fresh;
            const double uploads = static_cast<double>(phase->uploads);
            const double bytesPerUpload = static_cast<double>(phase->bytes) / uploads;
            const double cpuMillis = phase->serverCpuSeconds * 1000.0 / uploads;
            const double desMillis = bytesPerUpload / desBytesPerSecond * 1000.0;
            std::printf(
                "\nserver load: %d devices, ~10 KB uploads, %s, loopback: %.0f uploads/s, %.1f uploads per commit, "
                "latency p50 %.1f ms p99 %.1f ms, server threads' CPU %.3f ms per upload (one core's DES decrypt of "
                "it: %.3f ms), %.1f context switches of the server's threads per upload, disk written %.0f bytes per "
                "upload of %.0f bytes\n",
                devices, fresh ? "each file new" : "each file sent again", uploads / phase->seconds,
                phase->commits > 0 ? uploads / static_cast<double>(phase->commits) : 0.0, phase->p50Millis,
                phase->p99Millis, cpuMillis, desMillis, phase->serverSwitches / uploads, phase->diskBytes / uploads,
                bytesPerUpload);
            // Where that CPU and those switches went, by the role of the server's threads.
            std::string roles;
            for (const char* role : {"http-io", "http-handler", "store-writer", "store-sync", "store-checkpt"}) {
                const auto found = phase->byRole.find(role);
                if (found == phase->byRole.end()) continue;
                char part[96];
                std::snprintf(part, sizeof part, "%s%s %.3f ms, %.1f switches", roles.empty() ? "" : "; ", role,
                              found->second.cpuSeconds * 1000.0 / uploads, found->second.switches / uploads);
                roles += part;
            }
            std::printf("  per upload by thread: %s\n", roles.c_str());
            char detail[128];
            std::snprintf(detail, sizeof detail, "%.3f ms vs %.3f ms", cpuMillis, desMillis);
            Bench::PrintRatio(reporter.program(),
                              std::string("server CPU per ") + (fresh ? "new upload" : "re-sent upload") +
                                  " / one core's DES decrypt of it" + with +
                                  (fresh ? " (goal: at most 3.0)" : " (goal: at most 2.0)"),
                              cpuMillis / desMillis, detail);
            if (fresh) {
                std::snprintf(detail, sizeof detail, "%.0f vs %.0f bytes", phase->diskBytes / uploads, bytesPerUpload);
                Bench::PrintRatio(reporter.program(),
                                  "disk bytes written per new upload / its size" + with + " (goal: at most 3)",
                                  phase->diskBytes / static_cast<double>(phase->bytes), detail);
                const double serverBytesPerSecond = static_cast<double>(phase->bytes) / phase->seconds;
                std::snprintf(detail, sizeof detail, "%.1f MB/s vs %.1f MB/s", serverBytesPerSecond / mb,
                              desBytesPerSecond / mb);
                Bench::PrintRatio(reporter.program(),
                                  what + with + " (new uploads)" + (devices == 256 ? " (goal: at least 2.5)" : ""),
                                  serverBytesPerSecond / desBytesPerSecond, detail);
            }
        }
    }
    if (gFigures.size() != 2) {
        std::fprintf(stderr, "server_load: a load run did not finish\n");
        return 1;
    }
    return 0;
}
