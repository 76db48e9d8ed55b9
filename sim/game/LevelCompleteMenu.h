// The level-complete menu's sequence: 0.1 s of real time after it starts, the after-level ad.
#pragma once

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Routine.h"

namespace Orvane::Sim {

class LevelCompleteMenu : public Platform::Behaviour {
public:
    static constexpr double AfterLevelAdDelaySeconds = 0.1;

    void OnEnable() override;

private:
    Platform::Routine Sequence();
};

}  // namespace Orvane::Sim
