#include "server/RecordDigest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace Orvane::Server {

namespace {

// Fetched once: EVP_sha256() looks the algorithm up in OpenSSL's provider store on every use,
// under a lock that every request thread would take for every record.
const EVP_MD* Sha256() {
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return sha256;
}

}  // namespace

std::string RecordDigest::Of(std::span<const std::uint8_t> recordBytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 lives in OpenSSL's default provider, always present; failing here means no memory.
    const EVP_MD* sha256 = Sha256();
    if (!sha256 || EVP_Digest(recordBytes.data(), recordBytes.size(), digest, &length, sha256, nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0f]);
    }
    return text;
}

}  // namespace Orvane::Server
