// The two blobs of a stored upload row. The key set lists the records the upload newly stored,
// in order: each record's sequence number, the length of its bytes and its digest. The records
// blob holds those records' bytes one after another: the validated plain bytes of the upload
// file when the row names a keys file, or else each record in its stored form (its fixed
// fields and its key values as KeyValuesJson's stored text), as rows taken over from a store
// that kept one row per snapshot are held. The records blob may be packed (RecordPacking): it is
// then shorter than the records it holds.
//
// Key set entry, compact layout (every key set written now): the seq as a zigzag varint, the
// length as a varint (seven bits a byte, least significant first), a u8 digest kind, then for
// kind 1 the 32 bytes of a SHA-256 (written as 64 lowercase hex digits elsewhere), for kind 2 a
// u8 length and that many bytes of digest text, for kind 0 nothing (a record stored before
// digests were kept). Such a key set opens with the nine bytes 0 0 0 0 0 0 0 0 3, an entry of
// the fixed layout with a kind no fixed entry has. The fixed layout, of the rows stored before:
// little-endian i32 seq, u32 length, then the kind and digest as above.
// Stored form: i32 version, i32 event id, i32 platform, i64 device time in ms, then the text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "server/store/KeptKeysFile.h"
#include "server/store/SnapshotRecord.h"

namespace Orvane::Server {

struct RowEntry {
    std::int64_t seq = 0;
    std::uint32_t length = 0;
    // The digest in its compact comparable form (DigestKey); empty when stored without one.
    std::string digestKey;
};

class UploadRowFormat {
public:
    // A digest as compared: 'h' and the 32 bytes of a 64-digit lowercase hex digest, 't' and the
    // text of any other, empty for none.
    static std::string DigestKey(const std::string& digest);
    // The digest as the read side shows it again.
    static std::string DigestText(const std::string& digestKey);
    // The same from a digest key's first character ('h', 't' or 0, as VisitEntries gives them)
    // and the rest of it, appended to `out`.
    static void AppendDigestText(std::string& out, char digest, std::span<const std::uint8_t> bytes);
    // The lowercase hex digits of `bytes` (two a byte) written at `at`; where they ended.
    static char* WriteHex(char* at, std::span<const std::uint8_t> bytes);

    using Sha256 = std::array<std::uint8_t, 32>;
    // The bytes of a key set entry whose digest is a SHA-256 at most, for a 32-bit seq and
    // length (seq, length, kind and the digest): what to reserve.
    static constexpr std::size_t kSha256EntryBytes = 5 + 5 + 1 + 32;
    // The 32 bytes of a 64-digit lowercase hex digest (as DigestKey keeps them after its 'h');
    // false for any other text.
    static bool Sha256Of(const std::string& digest, Sha256& bytes);

    // Appends an entry in the compact layout, opening the key set first when it is empty.
    static void AppendEntry(std::vector<std::uint8_t>& keySet, const RowEntry& entry);
    // The same for a record whose digest is a SHA-256, without a digest key made first.
    static void AppendSha256Entry(std::vector<std::uint8_t>& keySet, std::int64_t seq, std::uint32_t length,
                                  const Sha256& digest);
    static Platform::Result<std::vector<RowEntry>> ReadEntries(std::span<const std::uint8_t> keySet);
    // Each entry of a key set in order, as ReadEntries reads them but without copying: `digest`
    // is its digest key's first character ('h', 't', or 0 for none) and `bytes` the rest of it,
    // valid during the call.
    using EntryVisitor =
        std::function<void(std::int64_t seq, std::uint32_t length, char digest, std::span<const std::uint8_t> bytes)>;
    static Platform::Status VisitEntries(std::span<const std::uint8_t> keySet, const EntryVisitor& visit);

    static void AppendStoredForm(std::vector<std::uint8_t>& records, const SnapshotRecord& record);
    // `bytes` is one record's stored form; seq and digest come from its entry.
    static Platform::Result<SnapshotRecord> ReadStoredForm(std::span<const std::uint8_t> bytes);
    // The device time of one record, read from its fixed fields alone (plain bytes when
    // `plain`, else the stored form); 0 for bytes too short to hold it.
    static std::int64_t TimeOf(bool plain, std::span<const std::uint8_t> bytes);
    // Where each entry's bytes start in the records; an error when they do not fit.
    static Platform::Result<std::vector<std::size_t>> Offsets(std::span<const RowEntry> entries,
                                                              std::size_t recordBytes);
    // The records a stored blob holds: the blob itself, or unpacked into `scratch` when packed.
    static Platform::Result<std::span<const std::uint8_t>> Records(std::span<const RowEntry> entries,
                                                                   std::span<const std::uint8_t> blob,
                                                                   std::vector<std::uint8_t>& scratch);

    // One stored upload's records as the read side shows them, decoded with the keys file the
    // row names (none: the records are in their stored form) from its records blob, packed or
    // not. `want` picks the entries to decode (all when empty).
    static Platform::Result<std::vector<SnapshotRecord>> Decode(const KeptKeysFile* keysFile,
                                                                std::span<const RowEntry> entries,
                                                                std::span<const std::uint8_t> records,
                                                                std::span<const std::size_t> want = {});
    // The same records' facts, with `names` for records in their stored form.
    static Platform::Result<std::vector<SnapshotFacts>> Facts(const KeptKeysFile* keysFile, const FactKeys& names,
                                                              std::span<const RowEntry> entries,
                                                              std::span<const std::uint8_t> records);
};

}  // namespace Orvane::Server
