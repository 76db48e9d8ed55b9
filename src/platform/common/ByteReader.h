// Bounds-checked little-endian reading of a byte span. A read past the end is an error value
// naming the field and its offset, never undefined behaviour.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "orvane/platform/common/Result.h"

namespace Orvane::Platform {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return data_.size() - position_; }
    bool AtEnd() const { return position_ == data_.size(); }

    // `what` names the field in the error ("event id", "key count"...).
    Result<std::uint8_t> ReadU8(const char* what) { return ReadScalar<std::uint8_t>(what); }
    Result<std::uint16_t> ReadU16(const char* what) { return ReadScalar<std::uint16_t>(what); }
    Result<std::int16_t> ReadI16(const char* what) { return ReadScalar<std::int16_t>(what); }
    Result<std::int32_t> ReadI32(const char* what) { return ReadScalar<std::int32_t>(what); }
    Result<std::int64_t> ReadI64(const char* what) { return ReadScalar<std::int64_t>(what); }
    Result<float> ReadF32(const char* what) { return ReadScalar<float>(what); }
    Result<double> ReadF64(const char* what) { return ReadScalar<double>(what); }

    // The next `count` bytes, as a view into the data.
    Result<std::span<const std::uint8_t>> ReadBytes(std::size_t count, const char* what) {
        if (count > remaining()) return Truncated(what, count);
        auto bytes = data_.subspan(position_, count);
        position_ += count;
        return bytes;
    }

private:
    template <typename T>
    Result<T> ReadScalar(const char* what) {
        static_assert(std::endian::native == std::endian::little, "little-endian hosts only");
        if (sizeof(T) > remaining()) return Truncated(what, sizeof(T));
        T value;
        std::memcpy(&value, data_.data() + position_, sizeof(T));
        position_ += sizeof(T);
        return value;
    }

    Error Truncated(const char* what, std::size_t wanted) const {
        return MakeError(std::string("truncated ") + what + ": needs " + std::to_string(wanted) + " bytes, " +
                             std::to_string(remaining()) + " left",
                         position_);
    }

    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
};

}  // namespace Orvane::Platform
