/*
 * Implements the insertion-ordered key map of a snapshot as a linear search over a vector of
 * pairs. Add, Set and Find share one lookup, which compares KeyInfo addresses, so two objects with
 * equal fields count as different keys.
 */
#include "orvane/formats/Analytics_Snapshot.h"

#include <algorithm>

namespace Orvane::Formats {

namespace {

// A template so that the const Find and the modifying methods can share it.
template <typename Entries>
auto FindEntry(Entries& entries, const KeyInfo* key) {
    return std::find_if(entries.begin(), entries.end(), [key](const auto& entry) { return entry.first.get() == key; });
}

}  // namespace

bool SnapshotKeyValues::Add(KeyInfoPtr key, Platform::Value value) {
    if (FindEntry(entries_, key.get()) != entries_.end()) return false;
    entries_.emplace_back(std::move(key), std::move(value));
    return true;
}

void SnapshotKeyValues::Set(KeyInfoPtr key, Platform::Value value) {
    auto found = FindEntry(entries_, key.get());
    if (found != entries_.end()) {
        // The entry keeps its place in the order; only its value changes.
        found->second = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

const Platform::Value* SnapshotKeyValues::Find(const KeyInfo* key) const {
    auto found = FindEntry(entries_, key);
    // The pointer leads into the vector, so a later Add or Set that grows it can leave the pointer
    // dangling.
    return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace Orvane::Formats
