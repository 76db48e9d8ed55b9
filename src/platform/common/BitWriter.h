// A bit stream written least significant bit first: stream bit k is bit (k mod 8) of byte
// (k div 8). Unwritten bits of the last byte are zero.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

namespace Orvane::Platform {

class BitWriter {
public:
    // The low `count` bits of value (count <= 64), lowest first.
    void WriteBits(std::uint64_t value, unsigned count) {
        assert(count <= 64);
        for (unsigned i = 0; i < count; ++i) WriteBit(((value >> i) & 1u) != 0);
    }

    void WriteBit(bool bit) {
        if (bitCount_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (1u << (bitCount_ % 8)));
        ++bitCount_;
    }

    // Zero bits up to the next byte boundary.
    void PadToByte() { bitCount_ = bytes_.size() * 8; }

    std::size_t bitCount() const { return bitCount_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t bitCount_ = 0;
};

}  // namespace Orvane::Platform
