// What the scanning dashboard sources share: the events whose keys a figure reads (the others'
// keys are left unread), the time order of a player's page, and the merge of the player lists of
// the parts of a store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/read/DashboardSource.h"

namespace Orvane::Server {

// Session_Start, Session_End, Level_Started, Level_Finished, Level_Restarted, Ad_Watched, No_Ad.
const std::vector<std::int32_t>& KeyedEventIds();

// Time order, then seq, then digest.
bool EarlierInTime(const SnapshotRecord& a, const SnapshotRecord& b);

// Sorts the rows of a player's parts in time order and keeps [offset, offset + limit).
void KeepPage(std::vector<SnapshotRecord>& records, std::size_t offset, std::size_t limit);

// The first `limit` ids of the parts' sorted lists, and whether more follow.
std::vector<std::string> MergeIds(const std::vector<std::vector<std::string>>& parts, std::size_t limit, bool& more);

}  // namespace Orvane::Server
