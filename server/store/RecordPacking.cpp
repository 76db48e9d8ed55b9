#include "server/store/RecordPacking.h"

#include <lz4.h>

#include <algorithm>
#include <limits>

namespace Orvane::Server {
namespace {

std::size_t Sum(std::span<const std::uint32_t> lengths) {
    std::size_t sum = 0;
    for (std::uint32_t length : lengths) sum += length;
    return sum;
}

// Each record as long as the one before it XORed with that one, from `in` into `out` (as long
// as `in`). Packing reads the records from `in` and writes `out`; unpacking passes the same bytes
// as both and undoes it in place, front to back, each record XORed with the one before it as
// already restored.
void XorWithPrevious(const std::uint8_t* in, std::uint8_t* out, std::span<const std::uint32_t> lengths) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::size_t length = lengths[i];
        if (i > 0 && length == lengths[i - 1]) {
            const std::uint8_t* previous = out == in ? out + at - length : in + at - length;
            for (std::size_t k = 0; k < length; ++k) out[at + k] = in[at + k] ^ previous[k];
        } else if (out != in) {
            std::copy(in + at, in + at + length, out + at);
        }
        at += length;
    }
}

}  // namespace

std::span<const std::uint8_t> RecordPacking::Pack(std::span<const std::uint8_t> records,
                                                  std::span<const std::uint32_t> lengths,
                                                  std::vector<std::uint8_t>& scratch) {
    // LZ4 at its default speed: about 1 GB/s, far cheaper than the page writes it saves.
    if (records.size() < 2 || records.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE) ||
        Sum(lengths) != records.size()) {
        return records;
    }
    std::vector<std::uint8_t> xored(records.size());
    XorWithPrevious(records.data(), xored.data(), lengths);
    const int size = static_cast<int>(records.size());
    scratch.resize(1 + static_cast<std::size_t>(LZ4_compressBound(size)));
    scratch[0] = kXorLz4;
    const int packed =
        LZ4_compress_default(reinterpret_cast<const char*>(xored.data()), reinterpret_cast<char*>(scratch.data() + 1),
                             size, static_cast<int>(scratch.size() - 1));
    if (packed <= 0 || 1 + static_cast<std::size_t>(packed) >= records.size()) return records;
    scratch.resize(1 + static_cast<std::size_t>(packed));
    return scratch;
}

Platform::Result<std::span<const std::uint8_t>> RecordPacking::Unpack(std::span<const std::uint8_t> blob,
                                                                      std::span<const std::uint32_t> lengths,
                                                                      std::vector<std::uint8_t>& scratch) {
    const std::size_t recordBytes = Sum(lengths);
    if (blob.size() == recordBytes) return blob;
    if (blob.size() > recordBytes) return Platform::MakeError("a stored upload's records do not match its key set");
    if (blob.empty() || blob[0] != kXorLz4) {
        return Platform::MakeError("a stored upload's records are packed in an unknown way");
    }
    // An LZ4 block grows at most 255 times as it unpacks (each byte of a match's length 255 more
    // bytes): a key set listing more than that is damaged, and nothing that large is allocated.
    constexpr std::size_t kMostGrowth = 255;
    if (recordBytes > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        recordBytes > kMostGrowth * blob.size()) {
        return Platform::MakeError("a stored upload's packed records are damaged");
    }
    scratch.resize(recordBytes);
    const int unpacked =
        LZ4_decompress_safe(reinterpret_cast<const char*>(blob.data() + 1), reinterpret_cast<char*>(scratch.data()),
                            static_cast<int>(blob.size() - 1), static_cast<int>(recordBytes));
    if (unpacked != static_cast<int>(recordBytes)) {
        return Platform::MakeError("a stored upload's packed records are damaged");
    }
    XorWithPrevious(scratch.data(), scratch.data(), lengths);
    return std::span<const std::uint8_t>(scratch);
}

}  // namespace Orvane::Server
