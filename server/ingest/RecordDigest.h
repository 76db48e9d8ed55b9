// The digest that tells a re-sent snapshot record from a different one under the same sequence
// number: the lowercase hex SHA-256 of the record's plain bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace Orvane::Server {

class RecordDigest {
public:
    static std::string Of(std::span<const std::uint8_t> recordBytes);
    // The SHA-256 of any bytes, as its 32 bytes.
    static void Sha256Of(std::span<const std::uint8_t> bytes, std::array<std::uint8_t, 32>& digest);
};

// The digests of an upload's records, one after another.
class RecordDigester {
public:
    std::string Of(std::span<const std::uint8_t> recordBytes);
    // The same digest as its 32 bytes too, in `bytes`.
    std::string Of(std::span<const std::uint8_t> recordBytes, std::array<std::uint8_t, 32>& bytes);
};

}  // namespace Orvane::Server
