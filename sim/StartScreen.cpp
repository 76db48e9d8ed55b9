/*
 * Reports the session start when the screen starts. On play, the menu hook runs before the game is
 * marked launched, so it still sees the earlier state, and the map opens last.
 */
#include "sim/StartScreen.h"

#include "analytics_events/AnalyticsHelper.h"
#include "integration/MenuHooks.h"
#include "sim/GameKeys.h"

namespace Orvane::Sim {

void StartScreen::Start() { Services::AnalyticsHelper::SessionStart(); }

void StartScreen::PressPlay() {
    Services::MenuHooks::OnStartScreenPlayButton();
    GameKeys::MarkLaunched();
    if (openMap) openMap();
}

}  // namespace Orvane::Sim
