/*
 * Turns level events into analytics records and one interstitial, holding no state of its own.
 * Restart and the after-level ad refresh the data first; the start and end records call no refresh
 * here.
 */
#include "orvane/integration/LevelHooks.h"

#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/core/DataManager.h"
#include "orvane/integration/PlacementGate.h"

namespace Orvane::Services {

void LevelHooks::OnPrepareGame() { AnalyticsHelper::RecordPlay("Play", 0); }

void LevelHooks::OnLevelDataLoaded() { DataManager::UpdateData(); }

void LevelHooks::OnRestart() {
    DataManager::UpdateData();
    AnalyticsHelper::RecordPlay("Restart", static_cast<std::int32_t>(AnalyticsHelper::RestartEventSources::Rewards));
}

void LevelHooks::OnLevelWon() { AnalyticsHelper::RecordLevelState(true); }

void LevelHooks::OnLevelLost() { AnalyticsHelper::RecordLevelState(false); }

// Passes the same argument as an ordinary loss, so this call does not tell the two apart.
void LevelHooks::OnBombLoss() { AnalyticsHelper::RecordLevelState(false); }

void LevelHooks::ShowAfterLevelAd(const ShowAdCallback& handler) {
    DataManager::UpdateData();
    PlacementGate::ShowWhenEnabled(AdPlacements::After_Level, handler);
}

}  // namespace Orvane::Services
