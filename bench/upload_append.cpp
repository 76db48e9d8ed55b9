// One append to the encrypted upload file at plain sizes of 1 KB, 50 KB and 150 KB:
//  - crypto only: decrypt everything and re-encrypt everything (the literal way) against
//    re-encrypting from the last ciphertext block on (ours);
//  - the whole append including the crash-safe write, literal against ours (Analytics_File),
//    and ours against the floor of that crash-safe write of a file of that size alone; the three
//    are timed in turn in every iteration and compared by their medians.
// Prints the ratios side by side after the runs. Goals at 150 KB: crypto at least 300 times
// faster, and the whole append within 1.2 times the floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "orvane/platform/files/DurableFile.h"
#include "orvane/platform/settings/MemorySettings.h"
#include "support/AppendFixture.h"
#include "support/RatioReporter.h"
#include "support/ScratchFolder.h"

namespace {

using namespace Orvane;
using Bytes = std::vector<std::uint8_t>;
using Services::Analytics_File;

using namespace Bench;  // the append fixture

void SaveQuickly(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void CryptoLiteral(benchmark::State& state, std::size_t size) {
    const Bytes encrypted = EncryptedFile(size);
    const Bytes record = Analytics_File::SnapshotRecord(OneSnapshot(), 1);
    for (auto _ : state) {
        Bytes plain = *Platform::DesCbc::Decrypt(encrypted, kKey, kIv);
        plain.insert(plain.end(), record.begin(), record.end());
        benchmark::DoNotOptimize(Platform::DesCbc::Encrypt(plain, kKey, kIv));
    }
}

void CryptoOurs(benchmark::State& state, std::size_t size) {
    Bytes encrypted = EncryptedFile(size);
    const Bytes record = Analytics_File::SnapshotRecord(OneSnapshot(), 1);
    const std::size_t originalSize = encrypted.size();
    const Bytes lastBlock(encrypted.end() - 8, encrypted.end());
    for (auto _ : state) {
        auto tail = Platform::DesCbc::ReadTail(encrypted, kKey, kIv);
        benchmark::DoNotOptimize(Platform::DesCbc::Append(encrypted, *tail, record, kKey, kIv));
        // Back to the original stream: only the last block and the length changed.
        encrypted.resize(originalSize - 8);
        encrypted.insert(encrypted.end(), lastBlock.begin(), lastBlock.end());
    }
}

double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

template <typename Work>
double TimeOnce(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void AppendSideBySide(benchmark::State& state, std::size_t size) {
    Bench::ScratchFolder folder("orvane-upload-bench");
    Platform::MemorySettings settings;
    const Analytics_File::Target target{
        .path = folder.path / "analytics.dat", .settings = &settings, .playerId = kPlayerId, .key = kKey, .iv = kIv};
    const Bytes original = EncryptedFile(size);
    const std::vector<Services::Analytics_Snapshot> snapshots{OneSnapshot()};
    const Bytes record = Analytics_File::SnapshotRecord(OneSnapshot(), 1);
    std::vector<double> literal, ours, floor;
    for (auto _ : state) {
        SaveQuickly(target.path, original);
        literal.push_back(TimeOnce([&] {
            Bytes plain = *Platform::DesCbc::Decrypt(*Platform::ReadWholeFile(target.path), kKey, kIv);
            plain.insert(plain.end(), record.begin(), record.end());
            const Bytes encrypted = *Platform::DesCbc::Encrypt(plain, kKey, kIv);
            benchmark::DoNotOptimize(Platform::ReplaceFileDurably(target.path, encrypted));
        }));
        SaveQuickly(target.path, original);
        ours.push_back(TimeOnce([&] {
            if (!Analytics_File::GenerateBytes(snapshots, true, target)) state.SkipWithError("append failed");
        }));
        SaveQuickly(target.path, original);
        floor.push_back(
            TimeOnce([&] { benchmark::DoNotOptimize(Platform::ReplaceFileDurably(target.path, original)); }));
    }
    // Medians of the three, timed in turn within each iteration so that the disk's changing flush
    // times fall on all three alike.
    state.counters["literal_us"] = Median(literal);
    state.counters["ours_us"] = Median(ours);
    state.counters["floor_us"] = Median(floor);
}

std::string SizeName(std::size_t size) { return std::to_string(size / 1024) + "KB"; }
std::string Name(const char* what, std::size_t size) { return std::string(what) + "/" + SizeName(size); }

}  // namespace

int main(int argc, char** argv) {
    for (std::size_t size : kSizes) {
        benchmark::RegisterBenchmark(Name("crypto_literal", size).c_str(), CryptoLiteral, size);
        benchmark::RegisterBenchmark(Name("crypto_ours", size).c_str(), CryptoOurs, size);
        benchmark::RegisterBenchmark(Name("append_side_by_side", size).c_str(), AppendSideBySide, size)
            ->Iterations(size > 100 * 1024 ? 200 : 300);
    }
    Bench::RatioReporter reporter("upload_append");
    if (!Bench::RunBenchmarks(argc, argv, reporter)) return 1;

    bool printed = true;
    for (std::size_t size : kSizes) {
        const std::string at = " at " + SizeName(size);
        printed = reporter.PrintTimeRatio("crypto only, literal/ours" + at, Name("crypto_literal", size),
                                          Name("crypto_ours", size), "append") &&
                  printed;
        const Bench::RunFigures* sideBySide =
            reporter.Require(Name("append_side_by_side", size), "crash-safe append" + at);
        if (!sideBySide) {
            printed = false;
            continue;
        }
        const auto medianNanos = [sideBySide](const char* counter) {
            return sideBySide->counters.at(counter).value * 1000;  // the counters are in microseconds
        };
        const std::string per = "append, medians timed in turn";
        printed = Bench::PrintTimeRatio(reporter.program(), "crash-safe append, literal/ours" + at,
                                        medianNanos("literal_us"), medianNanos("ours_us"), per) &&
                  printed;
        printed = Bench::PrintTimeRatio(reporter.program(), "crash-safe append, ours/floor" + at,
                                        medianNanos("ours_us"), medianNanos("floor_us"), per) &&
                  printed;
    }
    return printed ? 0 : 1;
}
