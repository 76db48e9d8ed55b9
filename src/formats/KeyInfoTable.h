// A lookup from a 64-bit number to a key of the keys-indices file: open addressing with linear
// probing in a power-of-two table at most half full, built once per parsed file and probed once
// per uploaded value (a probe is a multiply, a shift and mostly one compare).
#pragma once

#include <cstdint>
#include <vector>

#include "orvane/formats/KeyInfo.h"

namespace Orvane::Formats {

class KeyInfoTable {
public:
    // Empties the table and makes room for `count` entries.
    void Reset(std::size_t count);
    // Keeps the first key added under a number; later ones under the same number are ignored.
    void AddFirst(std::uint64_t number, const KeyInfo* key);

    const KeyInfo* Find(std::uint64_t number) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t at = SlotOf(number);; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (!slot.key) return nullptr;
            if (slot.number == number) return slot.key;
        }
    }

private:
    struct Slot {
        std::uint64_t number = 0;
        const KeyInfo* key = nullptr;  // nullptr: an empty slot
    };

    std::size_t SlotOf(std::uint64_t number) const {
        return static_cast<std::size_t>((number * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
};

}  // namespace Orvane::Formats
