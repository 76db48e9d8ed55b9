// The upload files this server has seen stored, remembered by the SHA-256 of the file's bytes as
// the device sent them, with the player of their header and how many snapshots they hold. A
// device that got no answer sends the very same file again (the cipher's key and iv are fixed),
// and every one of its snapshots is stored by then: the server answers it from here without
// decrypting and decoding it again. A file is remembered only once the store answered it stored;
// rows are never removed while the server runs, so its snapshots stay stored.
//
// The memory is bounded: a fixed table of entries (64 bytes each, its pages touched only as they
// fill), where a new file takes the place of the oldest one remembered in its set of four. A file that is
// not found (never seen, pushed out, or seen by another server of a fleet, or before a restart)
// simply takes the full path. Each entry also keeps the store's connection count when it was
// stored (SnapshotStorage::ConnectionsOpened): once the store has connected again (a database
// restart or failover, which may have lost a commit an async standby never had), an entry from
// before is not used. Thread-safe.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Orvane::Server {

class AnsweredUploads {
public:
    // The default size: 65,536 entries, 4 MiB at most.
    static constexpr std::size_t kDefaultEntries = 1 << 16;
    static constexpr std::size_t kEntryBytes = 64;

    using FileDigest = std::array<std::uint8_t, 32>;
    static FileDigest DigestOf(std::span<const std::uint8_t> file);

    struct Stored {
        std::string playerId;
        std::size_t records = 0;
    };

    // Room for about `entries` files (rounded up to a whole number of sets); 0 remembers nothing.
    explicit AnsweredUploads(std::size_t entries = kDefaultEntries);

    bool Enabled() const { return sets_ != 0; }
    // The file stored under `connections` (the store's count when it was stored): its player id
    // must be the push service's UUID form, which is what every stored file's header holds.
    void Remember(const FileDigest& file, const std::string& playerId, std::size_t records, std::uint64_t connections);
    // The remembered file, when it was stored under the store's present connection count.
    std::optional<Stored> Find(const FileDigest& file, std::uint64_t connections) const;
    // Everything remembered (the keys files uploads are decoded with changed).
    void ForgetAll();

    // Files found here since the server started.
    std::int64_t Found() const { return found_.load(); }

private:
    static constexpr std::size_t kWays = 4;
    static constexpr std::size_t kLockStripes = 64;
    struct Entry {
        FileDigest file;
        std::array<std::uint8_t, 16> player;  // the UUID's 32 hex digits as bytes
        std::uint32_t records;
        std::uint32_t connections;
        std::uint64_t padding;
    };
    static_assert(sizeof(Entry) == kEntryBytes);
    // Kept apart from the table, so that a lookup in a set never filled reads none of its page: a
    // page first read (the system's shared zero page) and then written costs every core running
    // the server a flush of its address cache, where a page first written costs a fault alone.
    struct SetState {
        std::uint8_t filled = 0;      // its first ways in use
        std::uint8_t nextVictim = 0;  // the way a new file takes once all are used
    };
    struct FreeEntries {
        void operator()(Entry* entries) const;
    };

    std::size_t SetOf(const FileDigest& file) const;
    std::mutex& LockOf(std::size_t set) const { return locks_[set % kLockStripes]; }

    std::size_t sets_ = 0;                       // a power of two, or 0
    std::unique_ptr<Entry, FreeEntries> table_;  // sets_ * kWays, each entry written before it is read
    std::vector<SetState> setStates_;
    mutable std::array<std::mutex, kLockStripes> locks_;
    mutable std::atomic<std::int64_t> found_{0};
};

}  // namespace Orvane::Server
