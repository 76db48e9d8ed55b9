// The records blob of an upload row, packed: a row is written to disk twice (to the log, then
// into the database), and the validated plain bytes of an upload repeat much of themselves, so
// the blob is kept compressed whenever that makes it shorter. Consecutive records of one event
// and one length share their layout (key ids, types, texts) and differ in a few values, so each
// record as long as the one before it is first XORed with it, which leaves mostly zeros where
// they agree; then the whole is one LZ4 block (LZ4's block format, without a frame). A packed
// blob is the byte 1, then that block. It is always shorter than the records it holds, so a blob
// exactly as long as its records (their lengths summed from the key set) holds them as they are,
// as every row stored before packing does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "orvane/platform/common/Result.h"

namespace Orvane::Server {

class RecordPacking {
public:
    static constexpr std::uint8_t kXorLz4 = 1;

    // The blob to store for `records`, one after another of these `lengths`: packed into
    // `scratch` when that is shorter, else `records` themselves (also when the lengths do not
    // add up to them).
    static std::span<const std::uint8_t> Pack(std::span<const std::uint8_t> records,
                                              std::span<const std::uint32_t> lengths,
                                              std::vector<std::uint8_t>& scratch);
    // The records a blob holds, of these `lengths`: the blob itself when it is as long as they
    // add up to, else unpacked into `scratch`. An error for a blob longer than that, one packed in
    // a way not known here, or one that does not unpack to exactly that many bytes.
    static Platform::Result<std::span<const std::uint8_t>> Unpack(std::span<const std::uint8_t> blob,
                                                                  std::span<const std::uint32_t> lengths,
                                                                  std::vector<std::uint8_t>& scratch);
};

}  // namespace Orvane::Server
