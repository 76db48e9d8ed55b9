/*
 * Writes and reads the two blobs of an upload row: the key set, with the seq, length and digest of
 * each record, and the records' bytes laid end to end. The nth entry describes the nth record, so
 * both must be appended in step and neither reordered alone. New entries get the compact layout,
 * while VisitEntries reads the fixed one too. Reading records goes from the entries to Records,
 * which unpacks the blob, then to Offsets, which turns lengths into positions, and then to Decode
 * or Facts.
 */
#include "server/store/UploadRowFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "server/store/KeyValuesJson.h"
#include "server/store/RecordPacking.h"

namespace Orvane::Server {
namespace {

// These kinds are written into stored key sets, so a changed number would make existing rows
// unreadable.
constexpr std::uint8_t kNoDigest = 0;
constexpr std::uint8_t kSha256 = 1;
constexpr std::uint8_t kDigestText = 2;
// Version, event, platform and time take 20 bytes; the keys' JSON text fills the rest of the
// record, with no length of its own.
constexpr std::size_t kStoredFormFixed = 4 + 4 + 4 + 8;

// An entry of the fixed layout starts with i32 seq, u32 length and its kind. A key set of the
// compact layout opens with one such entry of a kind no fixed entry has (seq 0, length 0), then
// holds entries whose seq (zigzag) and length are varints.
constexpr std::size_t kFixedHeadBytes = 4 + 4 + 1;
constexpr std::uint8_t kCompactOpening = 3;
constexpr std::array<std::uint8_t, kFixedHeadBytes> kCompactOpeningEntry = {0, 0, 0, 0, 0, 0, 0, 0, kCompactOpening};

// Every byte's value as a lowercase hex digit, or 0xff. A digest is random, so a digit-or-letter
// branch per character would be mispredicted half the time; a table lookup has no branch.
constexpr std::array<std::uint8_t, 256> kHexValue = [] {
    std::array<std::uint8_t, 256> table{};
    for (auto& value : table) value = 0xff;
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    return table;
}();

// Least significant byte first on any host, the order Read expects. The width written is that of
// T, so the type of the argument is part of the stored format.
template <typename T>
void Append(std::vector<std::uint8_t>& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Seven bits a byte, least significant first, the top bit set on every byte but the last.
void AppendVarint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    // 300 becomes 0xAC 0x02: its low seven bits, 0x2C, with the top bit set, then 300 >> 7 = 2.
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// Leaves at just past the varint. Returns false when the input ends first or when a tenth byte
// still has its top bit set; at has then moved on all the same, and value holds only a part.
bool ReadVarint(std::span<const std::uint8_t> in, std::size_t& at, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64 && at < in.size(); shift += 7) {
        const std::uint8_t byte = in[at++];
        value |= std::uint64_t{byte & 0x7fu} << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

// The seq, length and kind of an entry in the compact layout, after the opening entry when the
// key set is empty.
void AppendEntryHead(std::vector<std::uint8_t>& keySet, std::int64_t seq, std::uint32_t length, std::uint8_t kind) {
    if (keySet.empty()) keySet.insert(keySet.end(), kCompactOpeningEntry.begin(), kCompactOpeningEntry.end());
    // Zigzag keeps small negative numbers short: 0, -1, 1 and -3 become 0, 1, 2 and 5. Without it
    // a negative seq would take ten bytes.
    AppendVarint(keySet, static_cast<std::uint64_t>(seq) << 1 ^ static_cast<std::uint64_t>(seq >> 63));
    AppendVarint(keySet, length);
    keySet.push_back(kind);
}

// Checks no bounds: the caller must have made sure that sizeof(T) bytes follow at. The value is
// put together unsigned and cast last, which brings a negative number back.
template <typename T>
T Read(std::span<const std::uint8_t> in, std::size_t at) {
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::make_unsigned_t<T>{in[at + i]} << (8 * i);
    return static_cast<T>(value);
}

}  // namespace

// Accepts exactly 64 lowercase hex digits. Uppercase is turned down, so such a digest is kept as
// text and reads back just as it was sent. When the result is false, bytes may already be partly
// overwritten and must not be used.
bool UploadRowFormat::Sha256Of(const std::string& digest, Sha256& bytes) {
    if (digest.size() != 64) return false;
    std::uint8_t invalid = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const std::uint8_t high = kHexValue[static_cast<unsigned char>(digest[2 * i])];
        const std::uint8_t low = kHexValue[static_cast<unsigned char>(digest[2 * i + 1])];
        // A valid digit is at most 0x0f, so an upper bit can only come from the table's 0xff.
        // Collecting these bits leaves a single test at the end instead of one per character.
        invalid |= static_cast<std::uint8_t>((high | low) & 0xf0);
        bytes[i] = static_cast<std::uint8_t>(high << 4 | (low & 0x0f));
    }
    return invalid == 0;
}

// The first character tells the forms apart: 'h' and 32 raw bytes, or 't' and the text as it came.
// An empty key means no digest, so a text digest can never be mistaken for a SHA-256.
std::string UploadRowFormat::DigestKey(const std::string& digest) {
    if (digest.empty()) return {};
    if (Sha256 bytes; Sha256Of(digest, bytes)) {
        std::string key(1, 'h');
        key.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return key;
    }
    return 't' + digest;
}

std::string UploadRowFormat::DigestText(const std::string& digestKey) {
    std::string text;
    if (digestKey.empty()) return text;
    AppendDigestText(text, digestKey[0],
                     std::span(reinterpret_cast<const std::uint8_t*>(digestKey.data()) + 1, digestKey.size() - 1));
    return text;
}

void UploadRowFormat::AppendDigestText(std::string& out, char digest, std::span<const std::uint8_t> bytes) {
    if (digest == '\0') return;
    if (digest == 't') {
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return;
    }
    // A SHA-256's 64 digits are written on the stack and appended at once.
    char digits[64];
    // The buffer holds the digits of 32 bytes, so a SHA-256 takes one pass and longer input goes
    // on in further parts.
    while (!bytes.empty()) {
        const auto part = bytes.first(std::min<std::size_t>(bytes.size(), sizeof digits / 2));
        out.append(digits, WriteHex(digits, part));
        bytes = bytes.subspan(part.size());
    }
}

// The caller must provide two characters of room per byte. The result points just past the last
// digit, and no terminating null is written.
char* UploadRowFormat::WriteHex(char* at, std::span<const std::uint8_t> bytes) {
    // Four bytes at a time: each byte's two nibbles spread into a 16-bit lane (the high nibble
    // first in memory), every nibble turned into its digit at once, 'a'..'f' for those above 9.
    constexpr std::uint64_t kNibbles = 0x000F000F000F000F;
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        const std::uint64_t lanes = std::uint64_t{bytes[i]} | std::uint64_t{bytes[i + 1]} << 16 |
                                    std::uint64_t{bytes[i + 2]} << 32 | std::uint64_t{bytes[i + 3]} << 48;
        // Byte 0xA7 fills its lane as 0x00A7 and becomes 0x070A, which a little-endian host stores
        // as 0x0A, 0x07: the high nibble comes first.
        const std::uint64_t nibbles = (lanes >> 4 & kNibbles) | (lanes & kNibbles) << 8;
        // Adding 6 carries into bit 4 just for nibbles above nine: 9 gives 15, 10 gives 16. The
        // largest sum is 21, so nothing spills into the neighbouring byte.
        const std::uint64_t aboveNine = (nibbles + 6 * kOnes) >> 4 & kOnes;
        // Nibble 10 becomes 10 + 48 + 39 = 97, which is 'a'; nibble 9 gets no 39 and becomes 57,
        // which is '9'.
        const std::uint64_t digits = nibbles + '0' * kOnes + aboveNine * ('a' - '0' - 10);
        std::memcpy(at, &digits, 8);  // little-endian hosts: the first byte's digits first
        at += 8;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    // The one to three bytes left over when the size is not a multiple of four; a 32-byte digest
    // leaves none.
    for (; i < bytes.size(); ++i) {
        *at++ = kHex[bytes[i] >> 4];
        *at++ = kHex[bytes[i] & 0x0f];
    }
    return at;
}

void UploadRowFormat::AppendEntry(std::vector<std::uint8_t>& keySet, const RowEntry& entry) {
    if (entry.digestKey.empty()) {
        AppendEntryHead(keySet, entry.seq, entry.length, kNoDigest);
    } else if (entry.digestKey[0] == 'h') {
        // No digest length is written for this kind, and the reader takes 32 bytes, so an 'h' key
        // must carry exactly 32 after its first character or every later entry is misread.
        AppendEntryHead(keySet, entry.seq, entry.length, kSha256);
        keySet.insert(keySet.end(), entry.digestKey.begin() + 1, entry.digestKey.end());
    } else {
        // The length has one byte in the entry, so a longer text is cut: of 300 bytes the first
        // 255 are kept.
        const std::size_t length = std::min<std::size_t>(entry.digestKey.size() - 1, 255);
        AppendEntryHead(keySet, entry.seq, entry.length, kDigestText);
        keySet.push_back(static_cast<std::uint8_t>(length));
        keySet.insert(keySet.end(), entry.digestKey.begin() + 1, entry.digestKey.begin() + 1 + length);
    }
}

// Gives the same bytes as AppendEntry with an 'h' key, without a string being made for the digest.
void UploadRowFormat::AppendSha256Entry(std::vector<std::uint8_t>& keySet, std::int64_t seq, std::uint32_t length,
                                        const Sha256& digest) {
    AppendEntryHead(keySet, seq, length, kSha256);
    keySet.insert(keySet.end(), digest.begin(), digest.end());
}

// Calls visit for each entry as it is read, so on damage further on the earlier entries have
// already been visited; a caller that needs all or nothing must drop what it gathered. The digest
// span points into keySet and is valid only as long as that is. An empty key set is Ok and visits
// nothing.
Platform::Status UploadRowFormat::VisitEntries(std::span<const std::uint8_t> keySet, const EntryVisitor& visit) {
    std::size_t at = 0;
    const auto broken = [&] { return Platform::MakeError("a stored upload's key set is damaged", at); };
    // In both layouts the ninth byte is the kind of the first entry, and fixed entries use only 0
    // to 2, so this one byte settles the layout of the whole set.
    const bool compact = keySet.size() >= kFixedHeadBytes && keySet[kFixedHeadBytes - 1] == kCompactOpening;
    if (compact) {
        // Opened only before an entry: an opening alone is a cut key set.
        if (!std::equal(kCompactOpeningEntry.begin(), kCompactOpeningEntry.end(), keySet.begin()) ||
            keySet.size() == kFixedHeadBytes) {
            return broken();
        }
        at = kFixedHeadBytes;
    }
    while (at < keySet.size()) {
        std::int64_t seq = 0;
        std::uint32_t length = 0;
        std::uint8_t kind = 0;
        if (compact) {
            std::uint64_t zigzag = 0;
            std::uint64_t bytes = 0;
            // The length must fit 32 bits before it is narrowed below, and one byte must be left
            // for the kind.
            if (!ReadVarint(keySet, at, zigzag) || !ReadVarint(keySet, at, bytes) || bytes > UINT32_MAX ||
                at >= keySet.size()) {
                return broken();
            }
            // Undoes the zigzag: 5 gives 2 ^ -1 = -3, and 4 gives 2 ^ 0 = 2.
            seq = static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
            length = static_cast<std::uint32_t>(bytes);
            kind = keySet[at++];
        } else {
            if (keySet.size() - at < kFixedHeadBytes) return broken();
            seq = Read<std::int32_t>(keySet, at);
            length = Read<std::uint32_t>(keySet, at + 4);
            kind = keySet[at + 8];
            at += kFixedHeadBytes;
        }
        std::size_t digestBytes = 0;
        if (kind == kSha256) {
            digestBytes = 32;
        } else if (kind == kDigestText) {
            if (at >= keySet.size()) return broken();
            digestBytes = keySet[at++];
        } else if (kind != kNoDigest) {
            return broken();
        }
        // at never passes the end here, so the subtraction cannot wrap round; this also keeps the
        // subspan below inside the key set.
        if (keySet.size() - at < digestBytes) return broken();
        const char digest = kind == kSha256 ? 'h' : kind == kDigestText ? 't' : '\0';
        visit(seq, length, digest, keySet.subspan(at, digestBytes));
        at += digestBytes;
    }
    return Platform::Ok();
}

// Copies each digest behind its kind character, which gives the same form as DigestKey, so the
// entries stay valid after keySet is gone. After an error no entries are returned.
Platform::Result<std::vector<RowEntry>> UploadRowFormat::ReadEntries(std::span<const std::uint8_t> keySet) {
    std::vector<RowEntry> entries;
    ORVANE_RETURN_IF_ERROR(VisitEntries(keySet, [&](std::int64_t seq, std::uint32_t length, char digest,
                                                    std::span<const std::uint8_t> bytes) {
        RowEntry entry{seq, length, {}};
        if (digest != '\0') {
            entry.digestKey.reserve(1 + bytes.size());
            entry.digestKey.push_back(digest);
            entry.digestKey.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        entries.push_back(std::move(entry));
    }));
    return entries;
}

// The order and widths must match the offsets ReadStoredForm uses: 0, 4, 8 and 12, with the text
// from 20. Seq, digest and the length of the record are kept in the key set instead.
void UploadRowFormat::AppendStoredForm(std::vector<std::uint8_t>& records, const SnapshotRecord& record) {
    Append(records, record.version);
    Append(records, record.eventId);
    Append(records, record.platform);
    Append(records, record.timeMs);
    records.insert(records.end(), record.keysJson.begin(), record.keysJson.end());
}

// Leaves seq and digest unset, for the caller to fill from the key set. A record of exactly 20
// bytes is valid and has empty keys text.
Platform::Result<SnapshotRecord> UploadRowFormat::ReadStoredForm(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kStoredFormFixed) return Platform::MakeError("a stored snapshot is truncated");
    SnapshotRecord record;
    record.version = Read<std::int32_t>(bytes, 0);
    record.eventId = Read<std::int32_t>(bytes, 4);
    record.platform = Read<std::int32_t>(bytes, 8);
    record.timeMs = Read<std::int64_t>(bytes, 12);
    record.keysJson.assign(reinterpret_cast<const char*>(bytes.data()) + kStoredFormFixed,
                           bytes.size() - kStoredFormFixed);
    return record;
}

// Reads the time straight from its place in the bytes, so no keys file is needed. Bytes too short
// to hold it give 0, not an error.
std::int64_t UploadRowFormat::TimeOf(bool plain, std::span<const std::uint8_t> bytes) {
    if (!plain) return bytes.size() >= kStoredFormFixed ? Read<std::int64_t>(bytes, 12) : 0;
    // seq (32 bits), record version (8), event (16) and platform (8) come first, then the 41-bit
    // two's-complement time, least significant bit first.
    if (bytes.size() < 14) return 0;
    // The fields before the time add up to 64 bits, so it starts at byte 8. Its 41 bits lie within
    // six bytes, hence the 14 bytes asked for above, and the mask drops the seven bits that follow
    // it.
    std::uint64_t time = 0;
    for (std::size_t i = 0; i < 6; ++i) time |= std::uint64_t{bytes[8 + i]} << (8 * i);
    time &= (std::uint64_t{1} << 41) - 1;
    // Moves bit 40, the sign, up to bit 63 and back, so that it fills the upper bits: 41 set bits
    // give -1.
    return static_cast<std::int64_t>(time << 23) >> 23;
}

// Each record starts where the one before it ends: lengths 5, 7 and 4 give offsets 0, 5 and 12 and
// need 16 bytes in all.
Platform::Result<std::vector<std::size_t>> UploadRowFormat::Offsets(std::span<const RowEntry> entries,
                                                                    std::size_t recordBytes) {
    std::vector<std::size_t> offsets;
    offsets.reserve(entries.size());
    std::size_t at = 0;
    for (const RowEntry& entry : entries) {
        offsets.push_back(at);
        at += entry.length;
    }
    // With the totals equal, every offset and length lies inside the records, which the unchecked
    // subspan calls of Decode and Facts rely on.
    if (at != recordBytes) return Platform::MakeError("a stored upload's records do not match its key set");
    return offsets;
}

// Takes the lengths in entry order, the order the records were appended in. Decode and Facts keep
// both blob and scratch alive for as long as they use the returned span.
Platform::Result<std::span<const std::uint8_t>> UploadRowFormat::Records(std::span<const RowEntry> entries,
                                                                         std::span<const std::uint8_t> blob,
                                                                         std::vector<std::uint8_t>& scratch) {
    std::vector<std::uint32_t> lengths;
    lengths.reserve(entries.size());
    for (const RowEntry& entry : entries) lengths.push_back(entry.length);
    return RecordPacking::Unpack(blob, lengths, scratch);
}

// An empty want means every record. Otherwise want holds indexes into entries, each of which must
// be below entries.size(), and the result follows its order, repeats included. The whole blob is
// unpacked even for a single index.
Platform::Result<std::vector<SnapshotRecord>> UploadRowFormat::Decode(const KeptKeysFile* keysFile,
                                                                      std::span<const RowEntry> entries,
                                                                      std::span<const std::uint8_t> blob,
                                                                      std::span<const std::size_t> want) {
    std::vector<std::uint8_t> unpacked;
    ORVANE_ASSIGN_OR_RETURN(const auto records, Records(entries, blob, unpacked));
    ORVANE_ASSIGN_OR_RETURN(auto offsets, Offsets(entries, records.size()));
    std::vector<SnapshotRecord> decoded;
    // One snapshot and one scratch text for every record: their storage is kept from one to the next.
    Formats::DecodedSnapshot snapshot;
    std::string scratch;
    const auto decodeOne = [&](std::size_t i) -> Platform::Status {
        const auto bytes = records.subspan(offsets[i], entries[i].length);
        SnapshotRecord record;
        if (keysFile) {
            if (auto read = Formats::DecodeUploadRecordInto(bytes, keysFile->keys, snapshot); !read)
                return Platform::MakeError("a stored snapshot does not decode: " + read.error().Describe());
            record =
                SnapshotRecord{snapshot.seq,      snapshot.version, snapshot.eventId,
                               snapshot.platform, snapshot.timeMs,  KeyValuesJson::ToStored(snapshot.keys, scratch)};
        } else {
            ORVANE_ASSIGN_OR_RETURN(record, ReadStoredForm(bytes));
        }
        // The key set decides seq and digest on both paths, replacing the seq decoded from plain
        // bytes.
        record.seq = entries[i].seq;
        record.digest = DigestText(entries[i].digestKey);
        decoded.push_back(std::move(record));
        return Platform::Ok();
    };
    if (want.empty()) {
        decoded.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) ORVANE_RETURN_IF_ERROR(decodeOne(i));
    } else {
        decoded.reserve(want.size());
        for (std::size_t i : want) ORVANE_RETURN_IF_ERROR(decodeOne(i));
    }
    return decoded;
}

// Gives one SnapshotFacts per entry, in entry order, and fails as a whole if one record does not
// decode.
Platform::Result<std::vector<SnapshotFacts>> UploadRowFormat::Facts(const KeptKeysFile* keysFile, const FactKeys& names,
                                                                    std::span<const RowEntry> entries,
                                                                    std::span<const std::uint8_t> blob) {
    std::vector<std::uint8_t> unpacked;
    ORVANE_ASSIGN_OR_RETURN(const auto records, Records(entries, blob, unpacked));
    ORVANE_ASSIGN_OR_RETURN(auto offsets, Offsets(entries, records.size()));
    std::vector<SnapshotFacts> facts;
    facts.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto bytes = records.subspan(offsets[i], entries[i].length);
        if (keysFile) {
            auto snapshot = Formats::DecodeUploadRecord(bytes, keysFile->keys);
            if (!snapshot)
                return Platform::MakeError("a stored snapshot does not decode: " + snapshot.error().Describe());
            // Plain records use the fact keys that belong to their own keys file; names serves
            // only those in stored form, which have none.
            facts.push_back(keysFile->factKeys.Of(snapshot->eventId, snapshot->timeMs, snapshot->keys));
        } else {
            ORVANE_ASSIGN_OR_RETURN(auto record, ReadStoredForm(bytes));
            facts.push_back(names.Of(record.eventId, record.timeMs, KeyValuesJson::FromStored(record.keysJson)));
        }
    }
    return facts;
}

}  // namespace Orvane::Server
