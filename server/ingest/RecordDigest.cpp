#include "server/ingest/RecordDigest.h"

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

// SHA-256 lives in OpenSSL's default provider, always present; failing here means no memory.
[[noreturn]] void Unavailable() { throw std::runtime_error("SHA-256 is not available"); }

}  // namespace

std::string RecordDigest::Of(std::span<const std::uint8_t> recordBytes) { return RecordDigester().Of(recordBytes); }

void RecordDigest::Sha256Of(std::span<const std::uint8_t> bytes, std::array<std::uint8_t, 32>& digest) {
    unsigned int length = 0;
    if (!Sha256() || EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, Sha256(), nullptr) != 1 ||
        length != digest.size()) {
        Unavailable();
    }
}

RecordDigester::RecordDigester() : context_(EVP_MD_CTX_new()) {
    if (!context_ || !Sha256()) {
        EVP_MD_CTX_free(context_);
        Unavailable();
    }
}

RecordDigester::~RecordDigester() { EVP_MD_CTX_free(context_); }

std::string RecordDigester::Of(std::span<const std::uint8_t> recordBytes) {
    std::array<std::uint8_t, 32> bytes;
    return Of(recordBytes, bytes);
}

std::string RecordDigester::Of(std::span<const std::uint8_t> recordBytes, std::array<std::uint8_t, 32>& bytes) {
    unsigned int length = 0;
    if (EVP_DigestInit_ex2(context_, Sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context_, recordBytes.data(), recordBytes.size()) != 1 ||
        EVP_DigestFinal_ex(context_, bytes.data(), &length) != 1 || length != bytes.size()) {
        Unavailable();
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(2 * bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = kHex[bytes[i] >> 4];
        text[2 * i + 1] = kHex[bytes[i] & 0x0f];
    }
    return text;
}

}  // namespace Orvane::Server
