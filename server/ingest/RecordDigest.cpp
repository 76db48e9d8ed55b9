// SHA-256 through OpenSSL's own functions for it rather than an EVP context: OpenSSL 3.0 allocates
// and frees the context's state on every EVP_DigestInit, which for an upload's hundred-odd short
// records was a malloc and free each and nearly twice the time of the digests themselves. These
// functions are deprecated in favour of EVP, but kept and unchanged; nothing else here needs them.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "server/ingest/RecordDigest.h"

#include <openssl/sha.h>

namespace Orvane::Server {

std::string RecordDigest::Of(std::span<const std::uint8_t> recordBytes) { return RecordDigester().Of(recordBytes); }

void RecordDigest::Sha256Of(std::span<const std::uint8_t> bytes, std::array<std::uint8_t, 32>& digest) {
    SHA256_CTX context;
    SHA256_Init(&context);
    SHA256_Update(&context, bytes.data(), bytes.size());
    SHA256_Final(digest.data(), &context);
}

std::string RecordDigester::Of(std::span<const std::uint8_t> recordBytes) {
    std::array<std::uint8_t, 32> bytes;
    return Of(recordBytes, bytes);
}

std::string RecordDigester::Of(std::span<const std::uint8_t> recordBytes, std::array<std::uint8_t, 32>& bytes) {
    RecordDigest::Sha256Of(recordBytes, bytes);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(2 * bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = kHex[bytes[i] >> 4];
        text[2 * i + 1] = kHex[bytes[i] & 0x0f];
    }
    return text;
}

}  // namespace Orvane::Server
