#include "orvane/platform/crypto/DesCbc.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace Orvane::Platform {

namespace {

// Our own library context with the legacy (single DES) and default providers, and the DES-CBC
// cipher fetched once from it.
class LegacyDes {
public:
    static const LegacyDes& Instance() {
        // Built on the first call, and the language makes that initialisation thread-safe. A
        // failed load is kept too and not tried again.
        static const LegacyDes instance;
        return instance;
    }

    const EVP_CIPHER* cipher() const { return cipher_; }

    LegacyDes(const LegacyDes&) = delete;
    LegacyDes& operator=(const LegacyDes&) = delete;

private:
    LegacyDes() {
        context_ = OSSL_LIB_CTX_new();
        // OpenSSL takes a null library context to mean the default one, so going on would load the
        // providers process-wide.
        if (!context_) return;
        legacy_ = OSSL_PROVIDER_load(context_, "legacy");
        default_ = OSSL_PROVIDER_load(context_, "default");
        // If either provider is missing, cipher_ stays null and StartCipher reports it.
        if (legacy_ && default_) cipher_ = EVP_CIPHER_fetch(context_, "DES-CBC", nullptr);
    }
    ~LegacyDes() {
        // Released in reverse order of creation: the cipher belongs to a provider, and the
        // providers to the context.
        EVP_CIPHER_free(cipher_);
        if (default_) OSSL_PROVIDER_unload(default_);
        if (legacy_) OSSL_PROVIDER_unload(legacy_);
        OSSL_LIB_CTX_free(context_);
    }

    OSSL_LIB_CTX* context_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
    EVP_CIPHER* cipher_ = nullptr;
};

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The values are those of the enc argument of EVP_CipherInit_ex2.
enum class Direction { Encrypt = 1, Decrypt = 0 };

Result<CipherContext> StartCipher(Direction direction, const DesBlock& key, const std::uint8_t* iv) {
    const EVP_CIPHER* cipher = LegacyDes::Instance().cipher();
    if (!cipher) return MakeError("DES-CBC is not available (OpenSSL legacy provider could not be loaded)");
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_CipherInit_ex2(context.get(), cipher, key.data(), iv, static_cast<int>(direction), nullptr) != 1)
        return MakeError("DES-CBC could not be set up");
    return context;
}

// Runs `parts` through the cipher in order and finishes with padding; appends to `out`.
Status RunCipher(EVP_CIPHER_CTX* context, std::initializer_list<std::span<const std::uint8_t>> parts,
                 std::vector<std::uint8_t>& out, const char* failure) {
    std::size_t total = 0;
    for (auto part : parts) total += part.size();
    const std::size_t start = out.size();
    // One block more than the input, because padding adds 1 to 8 bytes: 16 plain bytes become 24.
    out.resize(start + total + DesCbc::BlockSize);
    std::size_t written = 0;
    for (auto part : parts) {
        std::size_t done = 0;
        while (done < part.size()) {
            // EVP takes int lengths; the upload file is far smaller, but stay correct anyway.
            const int chunk = static_cast<int>(std::min<std::size_t>(part.size() - done, INT_MAX / 2));
            int produced = 0;
            if (EVP_CipherUpdate(context, out.data() + start + written, &produced, part.data() + done, chunk) != 1) {
                // Each failure cuts out back to its length on entry, so no partial output is left;
                // Append relies on this.
                out.resize(start);
                return MakeError(failure);
            }
            written += static_cast<std::size_t>(produced);
            done += static_cast<std::size_t>(chunk);
        }
    }
    int produced = 0;
    // Encrypting, this writes the last padded block. Decrypting, it checks the padding and holds
    // back the padding bytes, so a wrong key usually shows up only here.
    if (EVP_CipherFinal_ex(context, out.data() + start + written, &produced) != 1) {
        out.resize(start);
        return MakeError(failure);
    }
    // Drops the spare room, leaving just the bytes the cipher produced.
    out.resize(start + written + static_cast<std::size_t>(produced));
    return Ok();
}

Status CheckWholeBlocks(std::size_t length) {
    // Zero is refused as well, since even an empty plain text encrypts to one full block of
    // padding.
    if (length == 0 || length % DesCbc::BlockSize != 0)
        return MakeError("encrypted length " + std::to_string(length) + " is not a whole number of 8-byte blocks");
    return Ok();
}

}  // namespace

Result<std::vector<std::uint8_t>> DesCbc::Encrypt(std::span<const std::uint8_t> plain, const DesBlock& key,
                                                  const DesBlock& iv) {
    ORVANE_ASSIGN_OR_RETURN(auto context, StartCipher(Direction::Encrypt, key, iv.data()));
    std::vector<std::uint8_t> out;
    ORVANE_RETURN_IF_ERROR(RunCipher(context.get(), {plain}, out, "DES-CBC encryption failed"));
    return out;
}

Result<std::vector<std::uint8_t>> DesCbc::Decrypt(std::span<const std::uint8_t> encrypted, const DesBlock& key,
                                                  const DesBlock& iv) {
    ORVANE_RETURN_IF_ERROR(CheckWholeBlocks(encrypted.size()));
    ORVANE_ASSIGN_OR_RETURN(auto context, StartCipher(Direction::Decrypt, key, iv.data()));
    std::vector<std::uint8_t> out;
    if (auto status = RunCipher(context.get(), {encrypted}, out, "bad padding (wrong key or damaged file)"); !status)
        return MakeError(status.error().message, encrypted.size() - BlockSize);
    return out;
}

Result<std::vector<std::uint8_t>> DesCbc::DecryptBlocks(std::span<const std::uint8_t> encrypted, const DesBlock& key,
                                                        const DesBlock& iv) {
    ORVANE_RETURN_IF_ERROR(CheckWholeBlocks(encrypted.size()));
    ORVANE_ASSIGN_OR_RETURN(auto context, StartCipher(Direction::Decrypt, key, iv.data()));
    // With padding on, the final step would reject a stream cut before its padding, or strip the
    // padding of a complete one.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    std::vector<std::uint8_t> out;
    ORVANE_RETURN_IF_ERROR(RunCipher(context.get(), {encrypted}, out, "DES-CBC decryption failed"));
    return out;
}

Result<DesCbcTail> DesCbc::ReadTail(std::span<const std::uint8_t> encrypted, const DesBlock& key, const DesBlock& iv) {
    ORVANE_RETURN_IF_ERROR(CheckWholeBlocks(encrypted.size()));
    const std::size_t lastBlock = encrypted.size() - BlockSize;
    // In CBC the block before serves as iv. For 24 bytes the last block starts at 16 and its iv is
    // bytes 8 to 15; a single block uses the stream's own iv.
    const std::uint8_t* chainIv = lastBlock == 0 ? iv.data() : encrypted.data() + lastBlock - BlockSize;
    ORVANE_ASSIGN_OR_RETURN(auto context, StartCipher(Direction::Decrypt, key, chainIv));
    DesCbcTail tail;
    if (auto status = RunCipher(context.get(), {encrypted.subspan(lastBlock)}, tail.bytes,
                                "bad padding (wrong key or damaged file)");
        !status)
        return MakeError(status.error().message, lastBlock);
    // With 24 encrypted bytes and 3 tail bytes the plain length is 16 + 3 = 19.
    tail.plainLength = lastBlock + tail.bytes.size();
    return tail;
}

Status DesCbc::Append(std::vector<std::uint8_t>& encrypted, const DesCbcTail& tail,
                      std::span<const std::uint8_t> morePlain, const DesBlock& key, const DesBlock& iv) {
    ORVANE_RETURN_IF_ERROR(CheckWholeBlocks(encrypted.size()));
    if (tail.bytes.size() >= BlockSize || tail.plainLength != encrypted.size() - BlockSize + tail.bytes.size())
        return MakeError("tail does not belong to this encrypted stream");
    const std::size_t keep = encrypted.size() - BlockSize;
    DesBlock chainIv = iv;
    if (keep > 0)
        std::copy(encrypted.begin() + static_cast<std::ptrdiff_t>(keep - BlockSize),
                  encrypted.begin() + static_cast<std::ptrdiff_t>(keep), chainIv.begin());
    ORVANE_ASSIGN_OR_RETURN(auto context, StartCipher(Direction::Encrypt, key, chainIv.data()));
    std::vector<std::uint8_t> lastBlock(encrypted.end() - BlockSize, encrypted.end());
    encrypted.resize(keep);
    if (auto status = RunCipher(context.get(), {tail.bytes, morePlain}, encrypted, "DES-CBC encryption failed");
        !status) {
        encrypted.insert(encrypted.end(), lastBlock.begin(), lastBlock.end());
        return status;
    }
    return Ok();
}

}  // namespace Orvane::Platform
