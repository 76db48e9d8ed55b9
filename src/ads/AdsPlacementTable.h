// The 27 placement records in their fixed insertion order, keyed by the short codes the
// remote configuration switches them by.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orvane/ads/AdsPlacement.h"

namespace Orvane::Services {

using AdsPlacementRows = std::vector<std::pair<std::string, std::unique_ptr<AdsPlacement>>>;

// Every record switched off, occurrence 0.
AdsPlacementRows BuildAdsPlacementTable();

}  // namespace Orvane::Services
