/*
 * Sizes and fills a probe table in which an empty slot ends every search, so Reset must run before
 * the first AddFirst.
 */
#include "orvane/formats/KeyInfoTable.h"

namespace Orvane::Formats {

void KeyInfoTable::Reset(std::size_t count) {
    // A count of 3 gives 8 slots and shift 61; 0 still gives 2 empty slots.
    unsigned bits = 1;
    while ((std::size_t{1} << bits) < 2 * count) ++bits;
    slots_.assign(std::size_t{1} << bits, Slot{});
    mask_ = slots_.size() - 1;
    shift_ = 64 - bits;
}

void KeyInfoTable::AddFirst(std::uint64_t number, const KeyInfo* key) {
    for (std::size_t at = SlotOf(number);; at = (at + 1) & mask_) {
        Slot& slot = slots_[at];
        if (!slot.key) {
            slot = Slot{number, key};
            return;
        }
        if (slot.number == number) return;
    }
}

}  // namespace Orvane::Formats
