#include "sim/game/StartScreen.h"

#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/core/DataManager.h"
#include "orvane/integration/MenuHooks.h"
#include "sim/game/GameKeys.h"

namespace Orvane::Sim {

// The counters are refreshed first, as before every other event, so the session's first event
// carries the player's own values rather than the store's defaults.
void StartScreen::Start() {
    Services::DataManager::UpdateData();
    Services::AnalyticsHelper::SessionStart();
}

void StartScreen::PressPlay() {
    Services::MenuHooks::OnStartScreenPlayButton();
    GameKeys::MarkLaunched();
    if (openMap) openMap();
}

}  // namespace Orvane::Sim
