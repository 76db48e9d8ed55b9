// Little-endian writing into a growing byte array.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace Orvane::Platform {

// Appends scalars and byte runs to one vector. Writes wider than a byte go through Grow, which
// lengthens the vector and returns the address of the new bytes for memcpy to fill.
class ByteWriter {
public:
    void WriteU8(std::uint8_t value) { bytes_.push_back(value); }
    void WriteU16(std::uint16_t value) { WriteScalar(value); }
    void WriteI16(std::int16_t value) { WriteScalar(value); }
    void WriteI32(std::int32_t value) { WriteScalar(value); }
    void WriteI64(std::int64_t value) { WriteScalar(value); }
    void WriteF32(float value) { WriteScalar(value); }
    void WriteF64(double value) { WriteScalar(value); }
    void WriteBytes(std::span<const std::uint8_t> bytes) {
        // An empty span may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (bytes.empty()) return;
        std::memcpy(Grow(bytes.size()), bytes.data(), bytes.size());
    }

    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }
    void Reserve(std::size_t count) { bytes_.reserve(count); }

private:
    template <typename T>
    void WriteScalar(T value) {
        // memcpy keeps the host's byte order: 0x0102 becomes 02 01 only on a little-endian host.
        static_assert(std::endian::native == std::endian::little, "little-endian hosts only");
        std::memcpy(Grow(sizeof(T)), &value, sizeof(T));
    }

    // Room for `count` more bytes at the end.
    std::uint8_t* Grow(std::size_t count) {
        const std::size_t at = bytes_.size();
        // This may move the buffer, so the returned pointer holds only until the next write.
        bytes_.resize(at + count);
        return bytes_.data() + at;
    }

    std::vector<std::uint8_t> bytes_;
};

}  // namespace Orvane::Platform
