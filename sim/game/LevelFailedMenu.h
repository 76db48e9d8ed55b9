// The level-failed menu: its opening animation, then 0.5 s of real time, then the after-level
// ad; its play-again button asks for the after-level ad at once and restarts the level.
#pragma once

#include <functional>

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Routine.h"
#include "orvane/platform/engine/Ui.h"

namespace Orvane::Sim {

class LevelFailedMenu : public Platform::Behaviour {
public:
    static constexpr double OpeningAnimationSeconds = 0.4;
    static constexpr double AfterLevelAdDelaySeconds = 0.5;

    Platform::Button* playAgainButton = nullptr;
    std::function<void()> restartAction;

    void OnEnable() override;
    void PressPlayAgain();

private:
    Platform::Routine Sequence();
};

}  // namespace Orvane::Sim
