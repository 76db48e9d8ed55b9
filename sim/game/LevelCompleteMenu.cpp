/*
 * Each enabling of the menu starts a fresh routine that waits on real time, then requests the
 * after-level ad.
 */
#include "sim/game/LevelCompleteMenu.h"

#include "orvane/integration/LevelHooks.h"

namespace Orvane::Sim {

void LevelCompleteMenu::OnEnable() { StartRoutine(Sequence()); }

Platform::Routine LevelCompleteMenu::Sequence() {
    co_await Platform::WaitForSecondsRealtime{AfterLevelAdDelaySeconds};
    Services::LevelHooks::ShowAfterLevelAd();
}

}  // namespace Orvane::Sim
