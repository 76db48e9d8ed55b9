// The digest that tells a re-sent snapshot record from a different one under the same sequence
// number: the lowercase hex SHA-256 of the record's plain bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Orvane::Server {

class RecordDigest {
public:
    static std::string Of(std::span<const std::uint8_t> recordBytes);
};

}  // namespace Orvane::Server
