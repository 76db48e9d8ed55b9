// The gift box window: its watch-ad button is usable while the gift box placement has an ad;
// opening it moves its panel under the in-game banner and shows that banner.
#pragma once

#include <cstdint>
#include <functional>

#include "orvane/integration/AvailabilitySubscription.h"
#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Ui.h"
#include "sim/game/Liveness.h"

namespace Orvane::Platform {
class GameObject;
}

namespace Orvane::Sim {

class GameSettings;
}  // namespace Orvane::Sim

namespace Orvane::Services {
class GiftBoxReward;
}  // namespace Orvane::Services

namespace Orvane::Sim {

class GiftBox : public Platform::Behaviour {
public:
    static constexpr std::int32_t RewardGems = 15;
    static constexpr std::int32_t RewardBoostType = 2;  // stripes
    static constexpr std::int32_t RewardSpriteIndex = 1;

    Platform::GameObject* panel = nullptr;
    Platform::Button* giftButton = nullptr;
    GameSettings* settings = nullptr;
    Services::GiftBoxReward* rewardPicture = nullptr;  // shows what the gift box gave
    // The gift box's reward, granted when the ad earned it.
    std::function<void(bool)> onRewarded;

    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

    void EvaluateGiftButton();
    void PressGift();
    bool ShowedBanner() const { return showedBanner_; }

private:
    void Reward(bool earned);

    Services::AvailabilitySubscription subscription_;
    bool showedBanner_ = false;
    Liveness liveness_;
};

}  // namespace Orvane::Sim
