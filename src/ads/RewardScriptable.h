// A reward as the game template describes it: its picture, how many and which boost.
#pragma once

#include <cstdint>
#include <string>

namespace Orvane::Services {

struct RewardScriptable {
    std::string icon;  // sprite name
    std::int32_t count = 0;
    std::int32_t boostType = 0;  // the template's boost types: 0 extra moves, 2 stripes, ...
};

}  // namespace Orvane::Services
