// The digest that tells a re-sent snapshot record from a different one under the same sequence
// number: the lowercase hex SHA-256 of the record's plain bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

struct evp_md_ctx_st;

namespace Orvane::Server {

class RecordDigest {
public:
    static std::string Of(std::span<const std::uint8_t> recordBytes);
    // The SHA-256 of any bytes, as its 32 bytes.
    static void Sha256Of(std::span<const std::uint8_t> bytes, std::array<std::uint8_t, 32>& digest);
};

// The digests of many records in a row, as an upload's are taken: one OpenSSL digest context,
// set up once and used by one thread at a time.
class RecordDigester {
public:
    RecordDigester();
    ~RecordDigester();
    RecordDigester(const RecordDigester&) = delete;
    RecordDigester& operator=(const RecordDigester&) = delete;

    std::string Of(std::span<const std::uint8_t> recordBytes);
    // The same digest as its 32 bytes too, in `bytes`.
    std::string Of(std::span<const std::uint8_t> recordBytes, std::array<std::uint8_t, 32>& bytes);

private:
    evp_md_ctx_st* context_;
};

}  // namespace Orvane::Server
