#include "orvane/formats/UploadFileDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "orvane/formats/UploadFileFormat.h"
#include "orvane/formats/Utf16Text.h"
#include "orvane/platform/crypto/DesCbc.h"

namespace Orvane::Formats {

using Platform::MakeError;
using Platform::Result;
using Platform::Status;
using Platform::Value;

namespace {

// Reads bit fields of the plain stream, least significant bit of each byte first; byte-aligned
// reads are the same reads started on a byte boundary. A field is taken from a 64-bit window
// loaded at its first byte rather than bit by bit: the decoder is the server's hottest loop.
class StreamReader {
public:
    explicit StreamReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t BytePosition() const { return (bit_ + 7) / 8; }
    bool AtEnd() const { return bit_ >= data_.size() * 8; }
    void AlignToByte() { bit_ = BytePosition() * 8; }

    Result<std::uint64_t> ReadBits(unsigned count, const char* what) {
        if (!Holds(count)) return Truncated(count, what);
        return Take(count);
    }

    // Whether `count` more bits are there. Fields known to be there are read with Take, without
    // a check and a Result each; where they are not, ReadBits names the fault.
    bool Holds(std::size_t count) const { return count <= Left(); }
    std::size_t Left() const { return data_.size() * 8 - bit_; }
    void Skip(std::size_t count) { bit_ += count; }

    // A field of at most 64 bits that Holds said is there.
    std::uint64_t Take(unsigned count) {
        if (count == 0) return 0;
        const std::size_t first = bit_ / 8;
        const unsigned shift = static_cast<unsigned>(bit_ % 8);
        std::uint64_t value = Window(first) >> shift;
        // A 64-bit field not starting on a byte boundary reaches into a ninth byte.
        if (shift + count > 64) value |= std::uint64_t{data_[first + 8]} << (64 - shift);
        if (count < 64) value &= (std::uint64_t{1} << count) - 1;
        bit_ += count;
        return value;
    }

    std::size_t ByteOffset() const { return bit_ / 8; }

private:
    // Kept out of line so that the reads themselves stay small enough to inline.
    [[gnu::noinline, gnu::cold]] Platform::Error Truncated(unsigned count, const char* what) const {
        return MakeError(std::string("truncated ") + what + ": needs " + std::to_string(count) + " bits, " +
                             std::to_string(data_.size() * 8 - bit_) + " left",
                         bit_ / 8);
    }

    // Up to eight bytes from `first` as a little-endian number; missing bytes past the end are 0.
    std::uint64_t Window(std::size_t first) const {
        const std::size_t available = std::min<std::size_t>(8, data_.size() - first);
        std::uint64_t window = 0;
        if (available == 8) {
            std::memcpy(&window, data_.data() + first, 8);
            if constexpr (std::endian::native == std::endian::big) window = __builtin_bswap64(window);
        } else {
            for (std::size_t i = available; i-- > 0;) window = (window << 8) | data_[first + i];
        }
        return window;
    }

    std::span<const std::uint8_t> data_;
    std::size_t bit_ = 0;
};

template <typename T>
T FromBits(std::uint64_t raw) {
    T value;
    std::memcpy(&value, &raw, sizeof(T));  // little-endian hosts: the low bytes
    return value;
}

// A text: its byte count (16 bits), then its UTF-16 code units. Kept out of line so that
// ReadValue, which runs for every value, stays small enough to inline.
[[gnu::noinline]] Status ReadText(StreamReader& in, Value& value) {
    const std::size_t offset = in.ByteOffset();
    ORVANE_ASSIGN_OR_RETURN(auto length, in.ReadBits(16, "text length"));
    const auto byteCount = FromBits<std::int16_t>(length);
    if (byteCount < 0 || byteCount % 2 != 0) return MakeError("bad text length " + std::to_string(byteCount), offset);
    const auto count = static_cast<std::size_t>(byteCount / 2);
    if (!in.Holds(16 * count)) {
        // The units that are there, then the one that is not names the fault.
        in.Skip(in.Left() / 16 * 16);
        return in.ReadBits(16, "text").error();
    }
    // Into the text the value already holds (the same key of the record before), keeping its
    // room. Most texts are ASCII, whose UTF-8 is the units themselves; the first other unit
    // turns the text into UTF-16 to be converted whole.
    auto* text = std::get_if<std::string>(&value);
    if (!text) text = &value.emplace<std::string>();
    text->clear();
    text->reserve(count);
    std::u16string units;
    bool wide = false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto unit = static_cast<char16_t>(in.Take(16));
        if (!wide && unit < 0x80) {
            text->push_back(static_cast<char>(unit));
            continue;
        }
        if (!wide) {
            wide = true;
            units.reserve(count);
            units.assign(text->begin(), text->end());
        }
        units.push_back(unit);
    }
    if (wide) *text = Utf16ToUtf8(units);
    return Platform::Ok();
}

// Stream bits of a value that is not a text; `packedLastByte` is true for the first key, whose
// Bool and half-byte values keep only their meaningful bits in the stream.
unsigned ValueBits(KeyValueTypes type, bool packedLastByte) {
    using T = KeyValueTypes;
    switch (type) {
        case T::Bool:
            return packedLastByte ? 1 : 8;
        case T::_Half_Byte_Integer:
            return packedLastByte ? 4 : 8;
        case T::_One_Byte_Integer:
        case T::Char:
            return 8;
        case T::_Half_Integer:
            return 16;
        case T::Integer:
        case T::Float:
            return 32;
        case T::Double:
            return 64;
        case T::none:
        case T::String:
            break;
    }
    return 0;
}

// Reads a value into `value`, in place: this runs for every value of every upload.
Status ReadValue(StreamReader& in, KeyValueTypes type, bool packedLastByte, Value& value) {
    using T = KeyValueTypes;
    if (type == T::String) return ReadText(in, value);
    const unsigned bits = ValueBits(type, packedLastByte);
    if (!in.Holds(bits)) return in.ReadBits(bits, "key value").error();
    const std::uint64_t raw = in.Take(bits);
    switch (type) {
        case T::none:
            value.emplace<Platform::Absent>();
            break;
        case T::Bool:
            value.emplace<bool>((raw & 1u) != 0);
            break;
        case T::_Half_Byte_Integer:
            value.emplace<std::int32_t>(static_cast<std::int32_t>(raw & 0x0F));
            break;
        case T::_One_Byte_Integer:
            value.emplace<std::int32_t>(static_cast<std::int32_t>(raw));
            break;
        case T::_Half_Integer:
            value.emplace<std::int16_t>(FromBits<std::int16_t>(raw));
            break;
        case T::Integer:
            value.emplace<std::int32_t>(FromBits<std::int32_t>(raw));
            break;
        case T::Float:
            value.emplace<float>(FromBits<float>(raw));
            break;
        case T::Double:
            value.emplace<double>(FromBits<double>(raw));
            break;
        case T::Char:
            value.emplace<char16_t>(static_cast<char16_t>(raw));
            break;
        case T::String:
            break;
    }
    return Platform::Ok();
}

Status ReadKey(StreamReader& in, const KeysIndices_File& keys, std::int32_t eventId, bool packedLastByte,
               DecodedKeyValue& key) {
    const std::size_t offset = in.ByteOffset();
    if (!in.Holds(16)) return in.ReadBits(16, "key index").error();
    key.id = FromBits<std::int16_t>(in.Take(16));
    const KeyInfo* info = keys.FindKey(key.id, eventId);
    if (!info) return MakeError("key id " + std::to_string(key.id) + " is not in the keys-indices file", offset);
    key.type = KeyValueTypeFromId(info->ValueTypeID);
    key.declaredForEvent = info->ID == key.id && info->EventID == eventId;
    return ReadValue(in, key.type, packedLastByte, key.value);
}

// The fields before a record's keys: sequence number, record version, event id, platform, time
// and key count.
constexpr unsigned kFixedPartBits = 32 + 8 + 16 + 8 + 41 + 8;

// The fixed part of a stream that ends within it, read field by field: the field it ends in
// names the fault.
Platform::Error ShortFixedPart(StreamReader& in) {
    for (const auto& [bits, what] :
         {std::pair{32u, "sequence number"}, std::pair{8u, "record version"}, std::pair{16u, "event id"},
          std::pair{8u, "platform"}, std::pair{41u, "snapshot time"}, std::pair{8u, "key count"}}) {
        if (auto read = in.ReadBits(bits, what); !read) return read.error();
    }
    return MakeError("truncated snapshot record", in.ByteOffset());  // not reached: the part is short
}

// Reads one record into `snapshot`, whose key list keeps its storage from the record before.
Status ReadSnapshot(StreamReader& in, const KeysIndices_File& keys, DecodedSnapshot& snapshot) {
    if (!in.Holds(kFixedPartBits)) return ShortFixedPart(in);
    snapshot.seq = FromBits<std::int32_t>(in.Take(32));
    snapshot.version = static_cast<std::int32_t>(in.Take(8));
    snapshot.eventId = static_cast<std::int32_t>(in.Take(16));
    snapshot.platform = static_cast<std::int32_t>(in.Take(8));
    // Sign-extend the 41-bit two's-complement field.
    snapshot.timeMs = static_cast<std::int64_t>(in.Take(41) << 23) >> 23;
    const std::uint64_t count = in.Take(8);

    snapshot.keys.resize(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        ORVANE_RETURN_IF_ERROR(ReadKey(in, keys, snapshot.eventId, i == 0, snapshot.keys[i]));
        in.AlignToByte();
    }
    in.AlignToByte();
    return Platform::Ok();
}

}  // namespace

Result<std::vector<std::uint8_t>> DecryptUploadFile(std::span<const std::uint8_t> encrypted,
                                                    const Platform::DesBlock& key, const Platform::DesBlock& iv) {
    auto plain = Platform::DesCbc::Decrypt(encrypted, key, iv);
    if (!plain) {
        Platform::Error error = plain.error();
        error.message = "cannot decrypt: " + error.message;
        return error;
    }
    return plain;
}

Result<DecodedUpload> VisitUploadPlain(std::span<const std::uint8_t> plain, const KeysIndices_File& keys,
                                       const SnapshotVisitor& visit) {
    if (plain.size() < UploadFileFormat::HEADER_LENGTH)
        return MakeError("truncated header: " + std::to_string(plain.size()) + " bytes, needs " +
                             std::to_string(UploadFileFormat::HEADER_LENGTH),
                         0);
    DecodedUpload upload;
    upload.version = plain[0];
    upload.playerId = Utf16ToUtf8(ReadUtf16Le(plain.subspan(1, UploadFileFormat::HEADER_LENGTH - 1)));

    const auto records = plain.subspan(UploadFileFormat::HEADER_LENGTH);
    StreamReader in(records);
    DecodedSnapshot snapshot;
    while (!in.AtEnd()) {
        const std::size_t recordOffset = in.ByteOffset();
        if (auto read = ReadSnapshot(in, keys, snapshot); !read) {
            Platform::Error error = read.error();
            error.message = "snapshot record at plain offset " +
                            std::to_string(UploadFileFormat::HEADER_LENGTH + recordOffset) + ": " + error.message;
            error.offset = UploadFileFormat::HEADER_LENGTH + error.offset.value_or(recordOffset);
            return error;
        }
        visit(snapshot, records.subspan(recordOffset, in.ByteOffset() - recordOffset));
    }
    return upload;
}

Result<DecodedUpload> DecodeUploadPlain(std::span<const std::uint8_t> plain, const KeysIndices_File& keys) {
    std::vector<DecodedSnapshot> snapshots;
    auto upload = VisitUploadPlain(plain, keys, [&snapshots](DecodedSnapshot& snapshot, std::span<const std::uint8_t>) {
        snapshots.push_back(std::move(snapshot));
    });
    if (upload) upload->snapshots = std::move(snapshots);
    return upload;
}

Result<DecodedSnapshot> DecodeUploadRecord(std::span<const std::uint8_t> recordBytes, const KeysIndices_File& keys) {
    DecodedSnapshot snapshot;
    ORVANE_RETURN_IF_ERROR(DecodeUploadRecordInto(recordBytes, keys, snapshot));
    return snapshot;
}

Status DecodeUploadRecordInto(std::span<const std::uint8_t> recordBytes, const KeysIndices_File& keys,
                              DecodedSnapshot& snapshot) {
    StreamReader in(recordBytes);
    ORVANE_RETURN_IF_ERROR(ReadSnapshot(in, keys, snapshot));
    if (!in.AtEnd()) return MakeError("bytes after the snapshot record", in.ByteOffset());
    return Platform::Ok();
}

Result<DecodedUpload> DecodeUploadFile(std::span<const std::uint8_t> encrypted, const KeysIndices_File& keys,
                                       const Platform::DesBlock& key, const Platform::DesBlock& iv) {
    ORVANE_ASSIGN_OR_RETURN(auto plain, DecryptUploadFile(encrypted, key, iv));
    auto upload = DecodeUploadPlain(plain, keys);
    if (!upload) {
        Platform::Error error = upload.error();
        error.message = "plain stream: " + error.message;
        return error;
    }
    return upload;
}

}  // namespace Orvane::Formats
