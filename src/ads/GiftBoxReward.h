// The reward picture of the gift-box window: shows the picture of the reward the gift box
// granted, the boost's overlay child, and hides the window's claim and close buttons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvane/platform/engine/Behaviour.h"

namespace Orvane::Platform {
class GameObject;
}

namespace Orvane::Services {

// The gift box's reward entry: the boost it grants and which picture shows it.
struct GiftBoxRewardEntry {
    std::int32_t boostType = 0;
    std::int32_t spriteIndex = 0;
};

class GiftBoxReward : public Platform::Behaviour {
public:
    static constexpr std::int32_t StripesBoost = 2;
    static constexpr std::int32_t ExtraMovesBoost = 0;
    static constexpr float StripesTiltDegrees = -20;

    // ---- scene configuration ----
    std::vector<std::string> boostSprites;
    Platform::GameObject* claimButton = nullptr;
    Platform::GameObject* closeButton = nullptr;

    // A sprite index outside boostSprites leaves the picture as it was and logs a warning.
    void SetGiftBoxReward(const GiftBoxRewardEntry& reward);
};

}  // namespace Orvane::Services
