/*
 * Builds the player and page queries on top of a store's own ReadStats and ReadStoredPage. Players
 * are cut from the ordered map of counts, while records are read undecoded and only then turned
 * into a SnapshotPage. An error from either read goes back to the caller.
 */
#include "server/store/SnapshotStorage.h"

#include <algorithm>

#include "server/store/StoredPage.h"

namespace Orvane::Server {

PlayersPage PlayersPageOf(const std::map<std::string, std::int64_t>& counts, const std::optional<std::string>& after,
                          std::size_t limit) {
    // A limit of 0 becomes 1, so whenever players are left over the page holds at least one and
    // back() below is valid.
    limit = std::clamp<std::size_t>(limit, 1, SnapshotStorage::kMaxPlayersPage);
    PlayersPage page;
    // The cursor's id need not be in the map: with a, c, d and after = b, the page starts at c.
    auto it = after ? counts.upper_bound(*after) : counts.begin();
    for (; it != counts.end() && page.players.size() < limit; ++it) page.players.push_back({it->first, it->second});
    if (it != counts.end()) page.next = page.players.back().playerId;
    return page;
}

Platform::Result<PlayersPage> SnapshotStorage::ReadPlayers(const std::optional<std::string>& after,
                                                           std::size_t limit) const {
    ORVANE_ASSIGN_OR_RETURN(auto stats, ReadStats());
    return PlayersPageOf(stats.perPlayer, after, limit);
}

Platform::Result<SnapshotPage> SnapshotStorage::ReadPage(const std::string& playerId,
                                                         const std::optional<SnapshotCursor>& after,
                                                         std::size_t limit) const {
    ORVANE_ASSIGN_OR_RETURN(const auto page, ReadStoredPage(playerId, after, limit));
    return page.Decoded();
}

Platform::Result<bool> SnapshotStorage::HoldsPlayer(const std::string& playerId) const {
    ORVANE_ASSIGN_OR_RETURN(const auto page, ReadStoredPage(playerId, std::nullopt, 1));
    return !page.records.empty();
}

}  // namespace Orvane::Server
