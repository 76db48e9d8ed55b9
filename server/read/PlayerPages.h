// The read side's pages about players: the list of players whose id begins with a prefix, a page
// at a time, each with a summary and a link to its page; and one player's page, the summary over
// all its snapshots above its full log in time order, a page at a time, every key named.
// Outside text is always escaped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/read/DashboardSource.h"
#include "server/read/KeyCatalog.h"

namespace Orvane::Server {

class PlayerPages {
public:
    static std::string List(std::string_view prefix, const PlayerList& players);
    // `offset` is the first row shown, `pageRows` how many one page shows at most.
    static std::string Player(std::string_view playerId, const std::optional<PlayerSummary>& summary,
                              const PlayerSnapshots& snapshots, const KeyCatalog& catalog, std::size_t offset,
                              std::size_t pageRows);
};

}  // namespace Orvane::Server
