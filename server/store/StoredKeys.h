// The records a player has stored, as far as an upload must know them to store only what is
// new: found through the stored rows whose sequence range overlaps the upload's, and confirmed
// on the full digest. The same (seq, digest) is a re-send; the same seq with another digest is
// another record (a device that renumbered), kept too.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "server/store/UploadRowFormat.h"

namespace Orvane::Server {

// The digests kept per seq, and the seqs that hold a record stored without a digest. SHA-256
// digests, all but those of rows taken over from an older store, are kept as their bytes, with
// no string made per record.
struct StoredKeys {
    struct Sha256Key {
        std::int64_t seq;
        UploadRowFormat::Sha256 digest;
        bool operator==(const Sha256Key&) const = default;
    };
    struct Sha256KeyHash {
        std::size_t operator()(const Sha256Key& key) const {
            // The digest is uniformly random already: eight of its bytes mixed with the seq.
            std::uint64_t bits = 0;
            std::memcpy(&bits, key.digest.data(), sizeof bits);
            return static_cast<std::size_t>(bits ^ (static_cast<std::uint64_t>(key.seq) * 0x9e3779b97f4a7c15ull));
        }
    };
    std::unordered_set<Sha256Key, Sha256KeyHash> withSha256;
    std::unordered_set<std::string> withText;  // seq's 8 bytes and the digest key
    std::unordered_set<std::int64_t> digestless;

    static std::string TextKey(std::int64_t seq, std::string_view digestKey) {
        std::string key(reinterpret_cast<const char*>(&seq), sizeof seq);
        return key.append(digestKey);
    }
    // A record is new unless its (seq, digest) is stored, or its seq holds a record stored
    // without a digest (which stands for any record there); a record without a digest is new
    // unless its seq holds another without one. It counts as stored from then on.
    bool AddIfNew(std::int64_t seq, const std::string& digestKey) {
        if (digestKey.empty()) return digestless.insert(seq).second;
        if (digestless.count(seq) > 0) return false;
        return withText.insert(TextKey(seq, digestKey)).second;
    }
    bool AddIfNew(std::int64_t seq, const UploadRowFormat::Sha256& digest) {
        if (digestless.count(seq) > 0) return false;
        return withSha256.insert(Sha256Key{seq, digest}).second;
    }
    // One entry of a stored key set (as UploadRowFormat::VisitEntries gives it).
    void Add(std::int64_t seq, char digest, std::span<const std::uint8_t> bytes) {
        if (digest == '\0') {
            digestless.insert(seq);
        } else if (digest == 'h' && bytes.size() == 32) {
            Sha256Key key{seq, {}};
            std::memcpy(key.digest.data(), bytes.data(), bytes.size());
            withSha256.insert(key);
        } else {
            std::string digestKey(1, digest);
            digestKey.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            withText.insert(TextKey(seq, digestKey));
        }
    }
};

}  // namespace Orvane::Server
