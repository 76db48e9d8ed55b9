// Single DES in CBC mode with PKCS#7 padding (8-byte blocks), the cipher of the analytics
// upload file. Runs on OpenSSL 3's legacy provider, loaded into a library context of our own
// so the process-wide default context is left alone. Thread-safe; keys are never logged.
//
// Append support: CBC lets a stream grow without re-encrypting what is already there. The last
// ciphertext block, decrypted with the block before it as iv, gives the plain tail after the
// last whole block; encrypting tail + new bytes + padding from there on gives exactly the
// bytes that encrypting the whole grown stream would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "orvane/platform/crypto/DesBlock.h"

namespace Orvane::Platform {

// What an append needs to know of an encrypted stream: its plain length and the plain bytes
// after its last whole block (0..7 bytes).
struct DesCbcTail {
    std::size_t plainLength = 0;
    std::vector<std::uint8_t> bytes;
};

class DesCbc {
public:
    static constexpr std::size_t BlockSize = 8;

    static Result<std::vector<std::uint8_t>> Encrypt(std::span<const std::uint8_t> plain, const DesBlock& key,
                                                     const DesBlock& iv);
    // Fails on a length that is not a positive multiple of 8 or on bad padding.
    static Result<std::vector<std::uint8_t>> Decrypt(std::span<const std::uint8_t> encrypted, const DesBlock& key,
                                                     const DesBlock& iv);

    // Decrypts whole blocks and keeps the padding: the plain bytes of a stream cut short at a
    // block boundary. Fails on a length that is not a positive multiple of 8.
    static Result<std::vector<std::uint8_t>> DecryptBlocks(std::span<const std::uint8_t> encrypted, const DesBlock& key,
                                                           const DesBlock& iv);

    // Decrypts only the last block; fails as Decrypt does on its length and padding.
    static Result<DesCbcTail> ReadTail(std::span<const std::uint8_t> encrypted, const DesBlock& key,
                                       const DesBlock& iv);

    // `encrypted` (whose tail is `tail`) becomes the encryption of its plain stream followed by
    // `morePlain`, re-encrypting only from its last block on. On failure it is left unchanged.
    static Status Append(std::vector<std::uint8_t>& encrypted, const DesCbcTail& tail,
                         std::span<const std::uint8_t> morePlain, const DesBlock& key, const DesBlock& iv);
};

}  // namespace Orvane::Platform
