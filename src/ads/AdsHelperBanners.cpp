// The orchestrator's one banner and the hooks kept for further ad integrations.
#include "orvane/ads/AdsHelper.h"
#include "orvane/core/DataManager.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

// Once per app run: a failed load is not retried.
Platform::Routine AdsHelper::LoadBanner() {
    // Awake starts this routine before Initialize, so it waits for both the ad service and the
    // level-up data.
    co_await Platform::WaitUntil{[this] { return IsInitialized && DataManager::ISLevelUpMediationIsInitialized(); }};
    // The master switch is a changeable static and may have been turned off during the wait, so it
    // is checked again.
    if (IS_ENABLED && Mediation_Network)
        Mediation_Network->LoadBanner(IsBannerPlacement, "", BannerWidth(), BannerHeight(), BannerPosition());
}

bool AdsHelper::IsBannerAvalibale() {
    // The order matters: the network pointer is tested before its flag is read. ShowBanner and
    // HideBanner rely on this check as well.
    return IS_ENABLED && Mediation_Network && Mediation_Network->IsBannerAdAvailable;
}

void AdsHelper::ShowBanner(AdPlacements Placement) {
    if (!IsBannerAvalibale()) return;
    // The record does the showing and gets this helper to work through. A placement without a
    // record is silently ignored.
    if (auto* record = GetPlacement(Placement)) record->ShowBanner(*this);
}

void AdsHelper::HideBanner(AdPlacements Placement) {
    if (!IsBannerAvalibale()) return;
    if (auto* record = GetPlacement(Placement)) record->HideBanner(*this);
}

void AdsHelper::DestroyBanner() {
    if (IS_ENABLED && Mediation_Network && Mediation_Network->IsBannerAdAvailable) Mediation_Network->DestroyBanner();
}

void AdsHelper::DisableAdmix(Platform::GameObject* AdmixObj) {
    if (AdmixObj) AdmixObj->SetActive(false);
}

void AdsHelper::UpdateAdmixManager(Platform::GameObject* manager) {
    // A caller that passes a manager changes nothing; only a null argument starts the search by
    // name. The result replaces AdmixManagerObj even when nothing is found, leaving it null.
    if (manager) return;
    AdmixManagerObj = engine().Find("AdmixManager");
    if (AdmixManagerObj) AdmixManagerObj->SetActive(false);
}

void AdsHelper::SetVunglePlacementIDs(const std::string& ID, bool IsReward) {
    // Without a network the ID is dropped, not kept for later, so call this after Awake has
    // created one.
    if (!Mediation_Network) return;
    if (IsReward)
        Mediation_Network->Vungle_RewardedVideo_PlacementID = ID;
    else
        Mediation_Network->Vungle_Interstitial_PlacemenmtID = ID;
}

}  // namespace Orvane::Services
