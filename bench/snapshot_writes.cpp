// What one snapshot costs the device's storage, the whole path: the upload file, the sequence
// counter and its redo record in the settings database. At upload files of 1 KB, 50 KB and
// 150 KB it measures, per snapshot, the bytes the process sent to storage (write_bytes of
// /proc/self/io), the sync calls it made (counted here, SQLite's own included), and the time as a
// ratio to the physical floor: one 4 KiB block written in place and synced, on the same disk,
// timed in turn with each snapshot. The earlier way (the whole file rewritten and renamed, the
// counter committed in a rollback-journal database) runs alongside for comparison.
// Goals: at most 8 KiB and 2 syncs per snapshot at every size.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "orvane/platform/files/DurableFile.h"
#include "orvane/platform/settings/SqliteSettings.h"
#include "support/AppendFixture.h"
#include "support/RatioReporter.h"
#include "support/ScratchFolder.h"

namespace {
std::atomic<long> syncCalls{0};
}  // namespace

// Every sync of the process passes here, SQLite's too, and is counted.
extern "C" int fsync(int fd) {
    syncCalls.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
    syncCalls.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace {

using namespace Orvane;
using Bytes = std::vector<std::uint8_t>;
using Services::Analytics_File;

using namespace Bench;  // the append fixture
constexpr int kSnapshots = 200;

long WriteBytesSoFar() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long value = 0;
    while (io >> name >> value)
        if (name == "write_bytes:") return value;
    return -1;
}

struct Cost {
    long bytes = 0;
    long syncs = 0;
    double micros = 0;
};

template <typename Work>
Cost Measure(Work&& work) {
    const long bytes = WriteBytesSoFar();
    const long syncs = syncCalls.load();
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    return {WriteBytesSoFar() - bytes, syncCalls.load() - syncs,
            std::chrono::duration<double, std::micro>(end - start).count()};
}

double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

// The floor: one block written in place and synced.
struct Floor {
    explicit Floor(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        const Bytes block(4096, 0x5A);
        if (::pwrite(fd, block.data(), block.size(), 0) != 4096) fd = -1;
        ::fdatasync(fd);
    }
    ~Floor() { ::close(fd); }
    bool Write() {
        const Bytes block(4096, 0xA5);
        return ::pwrite(fd, block.data(), block.size(), 0) == 4096 && ::fdatasync(fd) == 0;
    }
    int fd;
};

// The earlier way: the counter in a rollback-journal database, the whole file rewritten.
struct EarlierWay {
    explicit EarlierWay(const std::filesystem::path& folder) {
        sqlite3_open((folder / "earlier.db").c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                     "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, int_value INTEGER);"
                     "INSERT OR REPLACE INTO settings VALUES('LastEventID', 1);",
                     nullptr, nullptr, nullptr);
    }
    ~EarlierWay() { sqlite3_close(db); }
    bool Write(const std::filesystem::path& file, const Bytes& record) {
        auto plain = Platform::DesCbc::Decrypt(*Platform::ReadWholeFile(file), kKey, kIv);
        if (!plain) return false;
        plain->insert(plain->end(), record.begin(), record.end());
        if (sqlite3_exec(db, "UPDATE settings SET int_value = int_value + 1 WHERE key = 'LastEventID'", nullptr,
                         nullptr, nullptr) != SQLITE_OK)
            return false;
        return Platform::ReplaceFileDurably(file, *Platform::DesCbc::Encrypt(*plain, kKey, kIv)).ok();
    }
    sqlite3* db = nullptr;
};

void SnapshotWrites(benchmark::State& state, std::size_t size) {
    // The disk under the working folder, not a memory file system.
    Bench::ScratchFolder folder("orvane-snapshot-writes", std::filesystem::current_path());
    auto settings = Platform::SqliteSettings::Open((folder.path / "settings.db").string());
    if (!settings) {
        state.SkipWithError("settings could not be opened");
        return;
    }
    const Analytics_File::Target target{.path = folder.path / "analytics.dat",
                                        .settings = settings->get(),
                                        .playerId = kPlayerId,
                                        .key = kKey,
                                        .iv = kIv};
    const auto earlierFile = folder.path / "earlier.dat";
    Floor floor(folder.path / "floor.dat");
    EarlierWay earlier(folder.path);
    const std::vector<Services::Analytics_Snapshot> snapshots{OneSnapshot()};
    const Bytes record = Analytics_File::SnapshotRecord(OneSnapshot(), 1);
    const Bytes original = EncryptedFile(size);
    std::vector<double> oursUs, floorUs, earlierUs;
    Cost ours, floorTotal, earlierTotal;
    for (auto _ : state) {
        // Each round starts again from a file of the size under test.
        Platform::ReplaceFileDurably(target.path, original).ok();
        Platform::ReplaceFileDurably(earlierFile, original).ok();
        for (int i = 0; i < kSnapshots; ++i) {
            const Cost f = Measure([&] { benchmark::DoNotOptimize(floor.Write()); });
            const Cost o = Measure([&] {
                (*settings)->BeginFrame();
                if (!Analytics_File::GenerateBytes(snapshots, true, target)) state.SkipWithError("append failed");
                (*settings)->EndFrame();
            });
            const Cost e = Measure([&] {
                if (!earlier.Write(earlierFile, record)) state.SkipWithError("earlier way failed");
            });
            for (auto [total, one, times] : {std::tuple{&ours, o, &oursUs}, std::tuple{&floorTotal, f, &floorUs},
                                             std::tuple{&earlierTotal, e, &earlierUs}}) {
                total->bytes += one.bytes;
                total->syncs += one.syncs;
                times->push_back(one.micros);
            }
        }
    }
    const double count = static_cast<double>(oursUs.size());
    state.counters["ours_bytes"] = static_cast<double>(ours.bytes) / count;
    state.counters["ours_syncs"] = static_cast<double>(ours.syncs) / count;
    state.counters["ours_us"] = Median(oursUs);
    state.counters["floor_bytes"] = static_cast<double>(floorTotal.bytes) / count;
    state.counters["floor_syncs"] = static_cast<double>(floorTotal.syncs) / count;
    state.counters["floor_us"] = Median(floorUs);
    state.counters["earlier_bytes"] = static_cast<double>(earlierTotal.bytes) / count;
    state.counters["earlier_syncs"] = static_cast<double>(earlierTotal.syncs) / count;
    state.counters["earlier_us"] = Median(earlierUs);
}

std::string SizeName(std::size_t size) { return std::to_string(size / 1024) + "KB"; }
std::string Name(std::size_t size) { return "snapshot_writes/" + SizeName(size); }

}  // namespace

int main(int argc, char** argv) {
    for (std::size_t size : kSizes)
        benchmark::RegisterBenchmark(Name(size).c_str(), SnapshotWrites, size)->Iterations(2);
    Bench::RatioReporter reporter("snapshot_writes");
    if (!Bench::RunBenchmarks(argc, argv, reporter)) return 1;

    bool printed = true;
    for (std::size_t size : kSizes) {
        const std::string at = " at " + SizeName(size);
        const Bench::RunFigures* figures = reporter.Require(Name(size), "snapshot writes" + at);
        if (!figures) {
            printed = false;
            continue;
        }
        const auto value = [figures](const char* counter) { return figures->counters.at(counter).value; };
        std::printf(
            "snapshot_writes%s: per snapshot ours %.0f bytes, %.2f syncs; earlier way %.0f bytes, %.2f syncs; "
            "floor %.0f bytes, %.2f syncs\n",
            at.c_str(), value("ours_bytes"), value("ours_syncs"), value("earlier_bytes"), value("earlier_syncs"),
            value("floor_bytes"), value("floor_syncs"));
        const std::string per = "snapshot, medians timed in turn";
        printed = Bench::PrintTimeRatio(reporter.program(), "snapshot, ours/floor" + at, value("ours_us") * 1000,
                                        value("floor_us") * 1000, per) &&
                  printed;
        printed = Bench::PrintTimeRatio(reporter.program(), "snapshot, earlier/ours" + at, value("earlier_us") * 1000,
                                        value("ours_us") * 1000, per) &&
                  printed;
    }
    return printed ? 0 : 1;
}
