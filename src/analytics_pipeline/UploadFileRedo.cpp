/*
 * Turns a redo record into checksummed base64 text and back. Of cuts the record out of the
 * encrypted file image, Encode writes its fields in a fixed order, appends the checksum and
 * converts the bytes to text, and Decode undoes those steps in reverse. Decode returns an error at
 * the first check that fails, so a caller gets either a complete record or a message. Nothing here
 * touches the settings or the file itself.
 */
#include "orvane/analytics_pipeline/UploadFileRedo.h"

#include <algorithm>

#include "orvane/platform/common/ByteReader.h"
#include "orvane/platform/common/ByteWriter.h"

namespace Orvane::Services {

using Platform::MakeError;

namespace {

// Each byte is xored in before the multiply, and the product wraps modulo 2^32. Encode and Decode
// must run it over the same range: everything before the four checksum bytes.
std::uint32_t Fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint32_t hash = 2166136261u;
    for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
    return hash;
}

constexpr char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string ToBase64(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Exact size, since every started group of 3 bytes takes 4 characters: 4 bytes give (4 + 2) /
    // 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j) group = group << 8 | (j < left ? bytes[i + j] : 0u);
        // A group with `left` bytes fills left + 1 digits and pads the rest. The single byte 0x4D
        // makes the group 0x4D0000, whose digits 19 and 16 give "TQ==".
        for (std::size_t j = 0; j < 4; ++j)
            text.push_back(j <= left ? Base64Digits[(group >> (18 - 6 * j)) & 0x3F] : '=');
    }
    return text;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

Platform::Result<std::vector<std::uint8_t>> FromBase64(std::string_view text) {
    if (text.size() % 4 != 0) return MakeError("redo record is not whole base64 groups");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Only the last group may be padded. An '=' elsewhere, or one followed by another
        // character, reaches Base64Value and is refused as outside the alphabet.
        const std::size_t padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int value = j >= 4 - padding ? 0 : Base64Value(text[i + j]);
            if (value < 0) return MakeError("redo record holds a character outside base64", i + j);
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        // Padding drops bytes from the low end: "TQ==" has padding 2, so only group >> 16, which
        // is 0x4D, is kept.
        for (std::size_t j = 0; j < 3 - padding; ++j) bytes.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * j)));
    }
    return bytes;
}

}  // namespace

std::string UploadFileRedo::Encode() const {
    Platform::ByteWriter out;
    out.Reserve(1 + 4 + before.size() + identity.size() + 4 + tail.size() + 4);  // the checksum too
    out.WriteU8(VERSION);
    out.WriteI32(static_cast<std::int32_t>(offset));
    out.WriteBytes(before);
    out.WriteBytes(identity);
    out.WriteI32(static_cast<std::int32_t>(tail.size()));
    out.WriteBytes(tail);
    std::vector<std::uint8_t> bytes = out.Take();
    const std::uint32_t check = Fnv1a(bytes);
    // Low byte first, so 0x11223344 is stored as 44 33 22 11; Decode therefore reads these bytes
    // from the last to the first.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(check >> shift));
    return ToBase64(bytes);
}

Platform::Result<UploadFileRedo> UploadFileRedo::Decode(std::string_view text) {
    ORVANE_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> bytes, FromBase64(text));
    // Keeps the subtraction below from wrapping; empty text decodes to no bytes and ends here.
    if (bytes.size() < 4) return MakeError("redo record is too short");
    const std::span<const std::uint8_t> body(bytes.data(), bytes.size() - 4);
    std::uint32_t check = 0;
    for (int i = 3; i >= 0; --i) check = check << 8 | bytes[body.size() + static_cast<std::size_t>(i)];
    // Checked before any field is read, so a damaged length or offset is not acted on.
    if (check != Fnv1a(body)) return MakeError("redo record fails its checksum");

    Platform::ByteReader in(body);
    ORVANE_ASSIGN_OR_RETURN(auto version, in.ReadU8("redo version"));
    if (version != VERSION) return MakeError("redo record has version " + std::to_string(version));
    UploadFileRedo redo;
    ORVANE_ASSIGN_OR_RETURN(auto offset, in.ReadI32("redo offset"));
    redo.offset = static_cast<std::uint32_t>(offset);
    ORVANE_ASSIGN_OR_RETURN(auto before, in.ReadBytes(redo.before.size(), "redo block"));
    std::copy(before.begin(), before.end(), redo.before.begin());
    ORVANE_ASSIGN_OR_RETURN(auto identity, in.ReadBytes(redo.identity.size(), "redo identity"));
    std::copy(identity.begin(), identity.end(), redo.identity.begin());
    ORVANE_ASSIGN_OR_RETURN(auto length, in.ReadI32("redo tail length"));
    ORVANE_ASSIGN_OR_RETURN(auto tail, in.ReadBytes(static_cast<std::uint32_t>(length), "redo tail"));
    redo.tail.assign(tail.begin(), tail.end());
    if (!in.AtEnd()) return MakeError("redo record has bytes after its tail");
    // `before` needs a full block ahead of the offset, and both offset and tail must be whole
    // 8-byte blocks. Offset 80 with a 16-byte tail passes; offset 84 or an empty tail does not.
    if (redo.offset < redo.before.size() || redo.offset % 8 != 0 || redo.tail.empty() || redo.tail.size() % 8 != 0)
        return MakeError("redo record names no whole blocks");
    return redo;
}

// Checks nothing itself: an offset below 8 would wrap in offset - 8, and the identity copy needs
// at least 80 bytes. With offset 80, `before` and `identity` are the same block, bytes 72 to 79.
// The blocks are copied, so the record does not depend on `encrypted` afterwards.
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
