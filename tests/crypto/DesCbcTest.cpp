/*
 * Checks DES in CBC mode against known ciphertexts, then the refusal of damaged input, then
 * growing a ciphertext in place. For the last, ReadTail recovers the plain bytes of the final
 * block and the plain length, and Append uses them to continue the stream without the earlier
 * plaintext. The tests share one key and iv.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "orvane/platform/crypto/DesCbc.h"

namespace Orvane::Platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns two digits into one byte, so "c211" gives 0xc2, 0x11; an odd last digit is dropped.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The classic FIPS 81 CBC example key and iv; expected bytes cross-checked with
// `openssl enc -des-cbc -provider legacy -provider default -K 0123456789abcdef -iv 1234567890abcdef`.
const DesBlock kKey{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const DesBlock kIv{0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};

struct GoldenCase {
    std::string plain;
    std::string cipherHex;
};

TEST(DesCbcTest, EncryptsAndDecryptsGoldenVectors) {
    // Padding is added even when the text fills its blocks: 24 characters give 32 bytes, and the
    // empty text gives 8.
    const GoldenCase cases[] = {
        // The first three blocks are the published FIPS 81 ciphertext; the fourth is the padding block.
        {"Now is the time for all ", "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f662c16a27e4fcf277"},
        {"", "c21106448c1e13c5"},
        {"abc", "818ec43929ad3f5c"},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.plain);
        auto encrypted = DesCbc::Encrypt(FromText(c.plain), kKey, kIv);
        ASSERT_TRUE(encrypted) << encrypted.error().Describe();
        EXPECT_EQ(*encrypted, FromHex(c.cipherHex));
        auto decrypted = DesCbc::Decrypt(*encrypted, kKey, kIv);
        ASSERT_TRUE(decrypted) << decrypted.error().Describe();
        EXPECT_EQ(*decrypted, FromText(c.plain));
    }
}

TEST(DesCbcTest, RefusesDamagedCiphertext) {
    const Bytes good = FromHex("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f662c16a27e4fcf277");
    const DesBlock wrongKey{0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
    // The 32 good bytes become 29, which is no multiple of 8, or 24, whose last block decrypts to
    // "for all ". That ends in 0x20, which is no padding length from 1 to 8. CBC carries no
    // checksum, so a wrong key shows only through bad padding.
    struct Damaged {
        const char* what;
        Bytes bytes;
        DesBlock key;
    } cases[] = {
        {"empty", {}, kKey},
        {"not whole blocks", Bytes(good.begin(), good.end() - 3), kKey},
        {"last block cut off", Bytes(good.begin(), good.end() - 8), kKey},
        {"wrong key", good, wrongKey},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(DesCbc::Decrypt(c.bytes, c.key, kIv));
        EXPECT_FALSE(DesCbc::ReadTail(c.bytes, c.key, kIv));
    }
}

// Growing a stream through its tail must give exactly the bytes of encrypting the grown stream
// whole, for every alignment of the old length and the added length.
TEST(DesCbcTest, AppendThroughTailMatchesWholeEncryption) {
    for (std::size_t oldLength = 0; oldLength <= 41; ++oldLength) {
        for (std::size_t added = 0; added <= 19; ++added) {
            SCOPED_TRACE("old " + std::to_string(oldLength) + " added " + std::to_string(added));
            Bytes whole(oldLength + added);
            // Neighbouring bytes differ, so a shifted or repeated byte changes the result. The
            // start wraps at 256: an old length of 41 gives 287, stored as 31.
            std::iota(whole.begin(), whole.end(), static_cast<std::uint8_t>(oldLength * 7));
            const Bytes oldPlain(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(oldLength));
            const Bytes morePlain(whole.begin() + static_cast<std::ptrdiff_t>(oldLength), whole.end());

            auto encrypted = DesCbc::Encrypt(oldPlain, kKey, kIv);
            ASSERT_TRUE(encrypted);
            auto tail = DesCbc::ReadTail(*encrypted, kKey, kIv);
            ASSERT_TRUE(tail) << tail.error().Describe();
            EXPECT_EQ(tail->plainLength, oldLength);
            // Works because a CBC block depends only on what precedes it. For 10 old and 19 added
            // bytes the first 8 encrypted bytes stay valid, and the remaining 21 plain bytes make
            // three new blocks, 32 bytes in total.
            ASSERT_TRUE(DesCbc::Append(*encrypted, *tail, morePlain, kKey, kIv));

            auto expected = DesCbc::Encrypt(whole, kKey, kIv);
            ASSERT_TRUE(expected);
            EXPECT_EQ(*encrypted, *expected);
        }
    }
}

TEST(DesCbcTest, AppendRefusesATailOfAnotherStream) {
    auto encrypted = DesCbc::Encrypt(FromText("0123456789"), kKey, kIv);
    ASSERT_TRUE(encrypted);
    const Bytes before = *encrypted;
    // Three plain bytes belong to a one-block stream, while the ten bytes above take two blocks,
    // so this tail cannot fit.
    DesCbcTail foreign{.plainLength = 3, .bytes = {1, 2, 3}};
    EXPECT_FALSE(DesCbc::Append(*encrypted, foreign, FromText("x"), kKey, kIv));
    // A refused append must leave the caller's ciphertext as it was.
    EXPECT_EQ(*encrypted, before);
}

}  // namespace
}  // namespace Orvane::Platform
