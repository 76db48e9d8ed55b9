/*
 * Keeps a table from file digests to a packed player id, a record count and a connection count.
 * The digest picks one set of four entries, and both Remember and Find search only the filled ways
 * of that set, under the mutex chosen by the set's number. The fill counts live in setStates_,
 * apart from the table, whose memory starts uninitialised, so an entry may be read only below its
 * set's count.
 */
#include "server/ingest/AnsweredUploads.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "server/ingest/RecordDigest.h"

namespace Orvane::Server {
namespace {

constexpr std::size_t kPlayerIdCharacters = 36;

bool IsDash(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Upper-case digits give -1: UnpackPlayerId writes lower case, so accepting them would hand back a
// different text than was remembered.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The canonical UUID text as its 16 bytes; false for any other text.
bool PackPlayerId(const std::string& playerId, std::array<std::uint8_t, 16>& packed) {
    if (playerId.size() != kPlayerIdCharacters) return false;
    std::size_t digit = 0;
    for (std::size_t i = 0; i < playerId.size(); ++i) {
        if (IsDash(i)) {
            if (playerId[i] != '-') return false;
            continue;
        }
        const int value = HexValue(playerId[i]);
        if (value < 0) return false;
        // The high half is assigned and the low half or-ed in, so the array needs no clearing
        // first: "a7" becomes 0xa0, then 0xa7.
        if (digit % 2 == 0) {
            packed[digit / 2] = static_cast<std::uint8_t>(value << 4);
        } else {
            packed[digit / 2] |= static_cast<std::uint8_t>(value);
        }
        ++digit;
    }
    return true;
}

std::string UnpackPlayerId(const std::array<std::uint8_t, 16>& packed) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(kPlayerIdCharacters);
    for (std::size_t byte = 0; byte < packed.size(); ++byte) {
        // These bytes follow 8, 12, 16 and 20 digits, which puts the dashes at the positions
        // IsDash tests.
        if (byte == 4 || byte == 6 || byte == 8 || byte == 10) text.push_back('-');
        text.push_back(kHex[packed[byte] >> 4]);
        text.push_back(kHex[packed[byte] & 0x0f]);
    }
    return text;
}

}  // namespace

AnsweredUploads::FileDigest AnsweredUploads::DigestOf(std::span<const std::uint8_t> file) {
    FileDigest digest;
    RecordDigest::Sha256Of(file, digest);
    return digest;
}

void AnsweredUploads::FreeEntries::operator()(Entry* entries) const { std::free(entries); }

AnsweredUploads::AnsweredUploads(std::size_t entries) {
    if (entries == 0) return;
    // 65,536 entries make 16,384 sets; 5 entries need 2 sets and so get room for 8. A power of two
    // lets SetOf mask instead of divide.
    sets_ = std::bit_ceil((entries + kWays - 1) / kWays);
    // Its pages are touched only as entries are written into them.
    void* table = std::malloc(sets_ * kWays * sizeof(Entry));
    if (!table) throw std::bad_alloc();
    table_.reset(static_cast<Entry*>(table));
    setStates_.assign(sets_, SetState{});
}

// The digest is SHA-256: any of its bytes picks a set as well as any other.
std::size_t AnsweredUploads::SetOf(const FileDigest& file) const {
    std::uint64_t bits = 0;
    std::memcpy(&bits, file.data(), sizeof bits);
    return static_cast<std::size_t>(bits) & (sets_ - 1);
}

void AnsweredUploads::Remember(const FileDigest& file, const std::string& playerId, std::size_t records,
                               std::uint64_t connections) {
    if (!Enabled() || records > UINT32_MAX) return;  // no file holds so many
    Entry entry{};
    if (!PackPlayerId(playerId, entry.player)) return;
    entry.file = file;
    entry.records = static_cast<std::uint32_t>(records);
    entry.connections = static_cast<std::uint32_t>(connections);
    const std::size_t set = SetOf(file);
    Entry* ways = table_.get() + set * kWays;
    std::lock_guard lock(LockOf(set));
    SetState& state = setStates_[set];
    // With a way free, a failed search leaves slot on the first unused one, so raising the count
    // is enough. In a full set nextVictim goes round 0, 1, 2, 3, which replaces the oldest file. A
    // file already there is overwritten in place and does not move that turn.
    Entry* slot = std::find_if(ways, ways + state.filled, [&](const Entry& e) { return e.file == file; });
    if (slot == ways + state.filled) {
        if (state.filled < kWays) {
            ++state.filled;
        } else {
            slot = ways + state.nextVictim;
            state.nextVictim = static_cast<std::uint8_t>((state.nextVictim + 1) % kWays);
        }
    }
    *slot = entry;
}

std::optional<AnsweredUploads::Stored> AnsweredUploads::Find(const FileDigest& file, std::uint64_t connections) const {
    if (!Enabled()) return std::nullopt;
    const std::size_t set = SetOf(file);
    const Entry* ways = table_.get() + set * kWays;
    std::array<std::uint8_t, 16> player;
    std::uint32_t records = 0;
    {
        std::lock_guard lock(LockOf(set));
        const Entry* end = ways + setStates_[set].filled;
        const Entry* found = std::find_if(ways, end, [&](const Entry& e) { return e.file == file; });
        // An entry from another connection count is left where it is until Remember replaces it.
        // The count is cut to 32 bits here because Remember stored it so.
        if (found == end || found->connections != static_cast<std::uint32_t>(connections)) return std::nullopt;
        player = found->player;
        records = found->records;
    }
    ++found_;
    return Stored{UnpackPlayerId(player), records};
}

// Resetting the counts is enough, since no entry at or beyond filled is read; the old bytes stay
// in the table.
void AnsweredUploads::ForgetAll() {
    for (std::size_t set = 0; set < sets_; ++set) {
        std::lock_guard lock(LockOf(set));
        setStates_[set] = SetState{};
    }
}

}  // namespace Orvane::Server
