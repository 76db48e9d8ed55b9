/*
 * Routes the menu, start screen and map buttons to PlacementGate. The play buttons ask for their
 * ad without a refresh, whereas the video buttons call UpdateData first.
 */
#include "orvane/integration/MenuHooks.h"

#include "orvane/ads/AdsHelper.h"
#include "orvane/core/DataManager.h"
#include "orvane/integration/PlacementGate.h"

namespace Orvane::Services {

void MenuHooks::OnMenuPlayButton() { PlacementGate::ShowWhenEnabled(AdPlacements::After_Play_To_Start); }

void MenuHooks::OnStartScreenPlayButton() { PlacementGate::ShowWhenEnabled(AdPlacements::After_Play_Button); }

// Needs a loaded ad as well as an enabled placement, a stricter test than the press handlers make:
// they reach ShowAd on the enabled switch alone.
bool MenuHooks::IsVideoButtonShown(AdPlacements menuPlacement) { return PlacementGate::IsUsable(menuPlacement); }

void MenuHooks::OnVideoButton(AdPlacements menuPlacement, const ShowAdCallback& rewardGranter) {
    DataManager::UpdateData();
    PlacementGate::ShowWhenEnabled(menuPlacement, rewardGranter);
}

void MenuHooks::OnMapFreeVideoButton(const ShowAdCallback& rewardGranter) {
    DataManager::UpdateData();
    PlacementGate::ShowWhenEnabled(AdPlacements::Free_Currency, rewardGranter);
}

}  // namespace Orvane::Services
