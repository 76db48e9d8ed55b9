// One event snapshot: when it happened, its server event id and the values of its keys, in the
// order they were added. Keys are told apart by their KeyInfo object, not by their fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "orvane/formats/DateTime.h"
#include "orvane/formats/KeyInfo.h"
#include "orvane/platform/common/Value.h"

namespace Orvane::Formats {

// Insertion-ordered map from a KeyInfo object (by identity) to a value.
class SnapshotKeyValues {
public:
    using Entry = std::pair<KeyInfoPtr, Platform::Value>;

    // False (and nothing changes) when the key is already present.
    bool Add(KeyInfoPtr key, Platform::Value value);
    // Adds the key or replaces its value.
    void Set(KeyInfoPtr key, Platform::Value value);
    const Platform::Value* Find(const KeyInfo* key) const;
    bool Contains(const KeyInfo* key) const { return Find(key) != nullptr; }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

class Analytics_Snapshot {
public:
    // The platform code of this Android build.
    static constexpr std::int32_t PlatformID = 2;
    // The snapshot record format version.
    static constexpr std::int32_t CurrentVersionNumber = 1;

    DateTime Snapshot_Time;
    SnapshotKeyValues KeysValues;
    std::int32_t EventID = 0;  // server event id, 0 for a manually recorded key

    std::int32_t VersionNumber() const { return CurrentVersionNumber; }
};

}  // namespace Orvane::Formats
