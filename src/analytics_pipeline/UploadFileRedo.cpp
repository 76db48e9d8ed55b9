/*
 * Describes the new end of an encrypted file as a hex text record and reads such a record back. Of
 * captures the bytes from an offset to the end, with the 8 bytes before them and 8 identity bytes.
 * Encode writes these fields after a version byte, appends a checksum over all of them and turns
 * the result into hex. Decode checks the checksum before it reads any field, in the order Encode
 * wrote them.
 */
#include "analytics_pipeline/UploadFileRedo.h"

#include <algorithm>

#include "platform/common/ByteReader.h"
#include "platform/common/ByteWriter.h"

namespace Orvane::Services {

using Platform::MakeError;

namespace {

// FNV-1a over the bytes; the unsigned product wraps modulo 2^32, which the hash relies on.
std::uint32_t Fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint32_t hash = 2166136261u;
    for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
    return hash;
}

constexpr char HexDigits[] = "0123456789abcdef";

// Only lowercase letters are accepted, matching what Encode writes; 'A' gives -1 just as 'g' does.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string UploadFileRedo::Encode() const {
    Platform::ByteWriter out;
    out.WriteU8(VERSION);
    out.WriteI32(static_cast<std::int32_t>(offset));
    out.WriteBytes(before);
    out.WriteBytes(identity);
    out.WriteI32(static_cast<std::int32_t>(tail.size()));
    out.WriteBytes(tail);
    std::vector<std::uint8_t> bytes = out.Take();
    const std::uint32_t check = Fnv1a(bytes);
    // The checksum goes lowest byte first: 0x11223344 is appended as 44 33 22 11. Decode has to
    // rebuild it in the same order.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(check >> shift));
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(HexDigits[byte >> 4]);
        text.push_back(HexDigits[byte & 0x0F]);
    }
    return text;
}

Platform::Result<UploadFileRedo> UploadFileRedo::Decode(std::string_view text) {
    if (text.size() % 2 != 0) return MakeError("redo record has an odd number of hex digits");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        // The position reported is the start of the pair, even when its second character is the
        // bad one.
        if (high < 0 || low < 0) return MakeError("redo record holds a character that is not a hex digit", i);
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    if (bytes.size() < 4) return MakeError("redo record is too short");
    const std::span<const std::uint8_t> body(bytes.data(), bytes.size() - 4);
    std::uint32_t check = 0;
    // Starts from the last byte, which is the highest, and shifts the lower ones in after it.
    for (int i = 3; i >= 0; --i) check = check << 8 | bytes[body.size() + static_cast<std::size_t>(i)];
    if (check != Fnv1a(body)) return MakeError("redo record fails its checksum");

    Platform::ByteReader in(body);
    auto version = in.ReadU8("redo version");
    if (!version) return version.error();
    if (*version != VERSION) return MakeError("redo record has version " + std::to_string(*version));
    UploadFileRedo redo;
    auto offset = in.ReadI32("redo offset");
    if (!offset) return offset.error();
    redo.offset = static_cast<std::uint32_t>(*offset);
    auto before = in.ReadBytes(redo.before.size(), "redo block");
    if (!before) return before.error();
    std::copy(before->begin(), before->end(), redo.before.begin());
    auto identity = in.ReadBytes(redo.identity.size(), "redo identity");
    if (!identity) return identity.error();
    std::copy(identity->begin(), identity->end(), redo.identity.begin());
    auto length = in.ReadI32("redo tail length");
    if (!length) return length.error();
    // A negative stored length becomes a count of at least 2147483648 here, not a negative one.
    auto tail = in.ReadBytes(static_cast<std::uint32_t>(*length), "redo tail");
    if (!tail) return tail.error();
    redo.tail.assign(tail->begin(), tail->end());
    if (!in.AtEnd()) return MakeError("redo record has bytes after its tail");
    // The offset must leave room for the block before it, and offset and tail must both fall on
    // 8-byte blocks: offset 24 with a 16-byte tail passes, offset 20 does not.
    if (redo.offset < redo.before.size() || redo.offset % 8 != 0 || redo.tail.empty() || redo.tail.size() % 8 != 0)
        return MakeError("redo record names no whole blocks");
    return redo;
}

// The offset must be at least 8 and within the data, and the data must reach 8 bytes past
// IDENTITY_OFFSET; neither is checked here. For 40 bytes and offset 24, the block before is bytes
// 16 to 23 and the tail is bytes 24 to 39. Decode later refuses a record whose offset or tail is
// not in whole blocks.
UploadFileRedo UploadFileRedo::Of(std::span<const std::uint8_t> encrypted, std::size_t offset) {
    UploadFileRedo redo;
    redo.offset = static_cast<std::uint32_t>(offset);
    std::copy(encrypted.begin() + static_cast<std::ptrdiff_t>(offset - 8),
              encrypted.begin() + static_cast<std::ptrdiff_t>(offset), redo.before.begin());
    std::copy(encrypted.begin() + IDENTITY_OFFSET, encrypted.begin() + IDENTITY_OFFSET + 8, redo.identity.begin());
    redo.tail.assign(encrypted.begin() + static_cast<std::ptrdiff_t>(offset), encrypted.end());
    return redo;
}

}  // namespace Orvane::Services
