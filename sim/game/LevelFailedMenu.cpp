/*
 * Enabling the menu starts two waits in a row, 0.4 s and then 0.5 s, so the ad request comes about
 * 0.9 s after the menu opens.
 */
#include "sim/game/LevelFailedMenu.h"

#include "orvane/integration/LevelHooks.h"

namespace Orvane::Sim {

void LevelFailedMenu::OnEnable() { StartRoutine(Sequence()); }

Platform::Routine LevelFailedMenu::Sequence() {
    co_await Platform::WaitForSecondsRealtime{OpeningAnimationSeconds};
    co_await Platform::WaitForSecondsRealtime{AfterLevelAdDelaySeconds};
    Services::LevelHooks::ShowAfterLevelAd();
}

void LevelFailedMenu::PressPlayAgain() {
    Services::LevelHooks::ShowAfterLevelAd();
    if (restartAction) restartAction();
}

}  // namespace Orvane::Sim
