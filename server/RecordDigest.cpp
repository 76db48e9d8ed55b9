#include "server/RecordDigest.h"

// A record is about 20 to 200 bytes, and every record of every upload is digested. Through EVP
// each digest pays OpenSSL 3's provider dispatch (set-up, the algorithm context, clean-up):
// about 135 ns for a 89-byte record against 88 ns with OpenSSL's own SHA-256 functions called
// directly, which are deprecated in favour of EVP but kept in OpenSSL 3 and run the same code.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <stdexcept>

namespace Orvane::Server {

std::string RecordDigest::Of(std::span<const std::uint8_t> recordBytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_CTX context;
    if (SHA256_Init(&context) != 1 || SHA256_Update(&context, recordBytes.data(), recordBytes.size()) != 1 ||
        SHA256_Final(digest, &context) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    char text[2 * SHA256_DIGEST_LENGTH];
    for (std::size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    return std::string(text, sizeof text);
}

}  // namespace Orvane::Server
