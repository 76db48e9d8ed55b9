// One core's cost of taking in one upload on the server, against the floor of decrypting it:
// a typical upload file of about 10 KB (the load bench's level snapshots, about 115 records of
// twelve keys of mixed encodings) is DES-CBC decrypted alone, and taken in whole by
// UploadIngest::FromEncrypted (decrypt, decode, rule checks, stored JSON and record digests).
// The plain stream's part alone (FromPlain) is shown too, and the ingest as the server runs it
// (with its kept keys files, keeping the records' plain bytes rather than their JSON). Prints the
// ratio of each ingest's MB/s to the decrypt's MB/s, both of the same file in the same run (1.0
// would be decrypt alone).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "server/ingest/UploadIngest.h"
#include "server/store/KeptKeysFile.h"
#include "support/BenchKey.h"
#include "support/LevelSnapshots.h"
#include "support/RatioReporter.h"

namespace {

using namespace Orvane;
using Bytes = std::vector<std::uint8_t>;
using Services::Analytics_File;

constexpr std::size_t kTargetFileBytes = 10 * 1024;

struct UploadFixture {
    Formats::KeysIndices_File keys;
    Server::KeptKeysFiles keysFiles;
    Bytes plain;
    Bytes encrypted;
    std::size_t records = 0;
};

// The keys file as the server reads it (encoded and parsed back) and one device's file.
const UploadFixture& Fixture() {
    static const UploadFixture fixture = [] {
        UploadFixture built;
        const auto keys = Bench::LevelKeys();
        const auto keysBytes = Formats::EncodeKeysIndices(Formats::KeysIndices_File(0, keys));
        built.keys = *Formats::KeysIndices_File::Parse(keysBytes);
        built.keysFiles.push_back(*Server::KeptKeysFile::FromBytes(keysBytes));
        std::string playerId = "bench-device-0-";
        playerId.resize(36, 'x');
        built.plain = *Analytics_File::Header(playerId);
        for (std::int32_t seq = 1; built.plain.size() < kTargetFileBytes; ++seq) {
            const Bytes record = Bench::LevelRecord(keys, seq);
            built.plain.insert(built.plain.end(), record.begin(), record.end());
            ++built.records;
        }
        built.encrypted = *Platform::DesCbc::Encrypt(built.plain, Bench::kKey, Bench::kIv);
        return built;
    }();
    return fixture;
}

void SetFileBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void DesDecrypt(benchmark::State& state) {
    const UploadFixture& fixture = Fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(Platform::DesCbc::Decrypt(fixture.encrypted, Bench::kKey, Bench::kIv));
    SetFileBytes(state, fixture.encrypted.size());
}

// The batch must hold every record, or the bench would time a refusal.
bool Whole(benchmark::State& state, const Platform::Result<Server::UploadBatch>& batch) {
    if (!batch) {
        state.SkipWithError(batch.error().Describe().c_str());
        return false;
    }
    if (batch->records.size() != Fixture().records) {
        state.SkipWithError("the upload did not decode to every record it holds");
        return false;
    }
    return true;
}

void IngestEncrypted(benchmark::State& state) {
    const UploadFixture& fixture = Fixture();
    if (!Whole(state, Server::UploadIngest::FromEncrypted(fixture.encrypted, fixture.keys, Bench::kKey, Bench::kIv)))
        return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Server::UploadIngest::FromEncrypted(fixture.encrypted, fixture.keys, Bench::kKey, Bench::kIv));
    }
    SetFileBytes(state, fixture.encrypted.size());
    state.counters["records"] = static_cast<double>(fixture.records);
}

void IngestAsStored(benchmark::State& state) {
    const UploadFixture& fixture = Fixture();
    const auto ingest = [&] {
        return Server::UploadIngest::FromEncrypted(fixture.encrypted, fixture.keysFiles, Bench::kKey, Bench::kIv,
                                                   false);
    };
    if (!Whole(state, ingest())) return;
    for (auto _ : state) benchmark::DoNotOptimize(ingest());
    SetFileBytes(state, fixture.encrypted.size());
}

void IngestPlain(benchmark::State& state) {
    const UploadFixture& fixture = Fixture();
    if (!Whole(state, Server::UploadIngest::FromPlain(fixture.plain, fixture.keys))) return;
    for (auto _ : state) benchmark::DoNotOptimize(Server::UploadIngest::FromPlain(fixture.plain, fixture.keys));
    SetFileBytes(state, fixture.encrypted.size());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("des_cbc_decrypt_upload", DesDecrypt);
    benchmark::RegisterBenchmark("upload_ingest_from_encrypted", IngestEncrypted);
    benchmark::RegisterBenchmark("upload_ingest_from_plain", IngestPlain);
    benchmark::RegisterBenchmark("upload_ingest_as_stored", IngestAsStored);
    Bench::RatioReporter reporter("upload_ingest");
    if (!Bench::RunBenchmarks(argc, argv, reporter)) return 1;

    const std::string what = "one upload's ingest MB/s / its DES decrypt MB/s, one core";
    const Bench::RunFigures* des = reporter.Require("des_cbc_decrypt_upload", what);
    const Bench::RunFigures* ingest = reporter.Require("upload_ingest_from_encrypted", what);
    const Bench::RunFigures* asStored = reporter.Require("upload_ingest_as_stored", what);
    if (!des || !ingest || !asStored) return 1;
    const double desRate = des->counters.at("bytes_per_second").value;
    if (!(desRate > 0)) {
        std::fprintf(stderr, "upload_ingest: no ratio %s: the DES decrypt rate is %g\n", what.c_str(), desRate);
        return 1;
    }
    const double mb = 1024.0 * 1024.0;
    const auto print = [&](const Bench::RunFigures& run, const std::string& which) {
        const double ingestRate = run.counters.at("bytes_per_second").value;
        char detail[128];
        std::snprintf(detail, sizeof detail, "%.1f MB/s vs %.1f MB/s, %zu-byte file of %zu records", ingestRate / mb,
                      desRate / mb, Fixture().encrypted.size(), Fixture().records);
        Bench::PrintRatio(reporter.program(), what + which, ingestRate / desRate, detail);
    };
    print(*ingest, "");
    print(*asStored, ", as the server stores it");
    return 0;
}
