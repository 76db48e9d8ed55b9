// The reward wheel window: its spin button is usable while the wheel placement has an ad; a
// free spin goes through a rewarded video, a paid spin costs gems and is the game's alone.
#pragma once

#include <cstdint>
#include <functional>

#include "orvane/integration/AvailabilitySubscription.h"
#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Routine.h"
#include "orvane/platform/engine/Ui.h"
#include "sim/game/Liveness.h"

namespace Orvane::Sim {

class RewardWheel : public Platform::Behaviour {
public:
    static constexpr const char* FreeLabel = "Free";  // the game's localized "Free"
    static constexpr std::int32_t SpinPrice = 50;

    Platform::Button* spinButton = nullptr;
    Platform::Text* priceLabel = nullptr;
    // The gems a finished spin gave, for whoever watches.
    std::function<void(std::int32_t)> onSpinFinished;

    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

    void EvaluateSpinButton();
    void PressSpin();
    bool IsSpinning() const { return spinning_; }

private:
    void SpinStart(bool adWatched);
    Platform::Routine Spin();

    Services::AvailabilitySubscription subscription_;
    bool spinning_ = false;
    Liveness liveness_;
};

}  // namespace Orvane::Sim
