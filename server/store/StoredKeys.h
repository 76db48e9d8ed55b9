// The records a player has stored, as far as an upload must know them to store only what is
// new: found through the stored rows whose sequence range overlaps the upload's, and confirmed
// on the full digest. The same (seq, digest) is a re-send; the same seq with another digest is
// another record (a device that renumbered), kept too.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "server/store/UploadRowFormat.h"

namespace Orvane::Server {

// The digests kept per seq, and the seqs that hold a record stored without a digest.
struct StoredKeys {
    std::unordered_set<std::string> withDigest;  // seq's 4 bytes and the digest key
    std::unordered_set<std::int64_t> digestless;

    static std::string Key(std::int64_t seq, const std::string& digestKey) {
        std::string key(reinterpret_cast<const char*>(&seq), sizeof seq);
        return key + digestKey;
    }
    // A record is new unless its (seq, digest) is stored, or its seq holds a record stored
    // without a digest (which stands for any record there); a record without a digest is new
    // unless its seq holds another without one. It counts as stored from then on.
    bool AddIfNew(std::int64_t seq, const std::string& digestKey) {
        if (digestKey.empty()) return digestless.insert(seq).second;
        if (digestless.count(seq) > 0) return false;
        return withDigest.insert(Key(seq, digestKey)).second;
    }
    void Add(const RowEntry& entry) {
        if (entry.digestKey.empty()) {
            digestless.insert(entry.seq);
        } else {
            withDigest.insert(Key(entry.seq, entry.digestKey));
        }
    }
};

}  // namespace Orvane::Server
