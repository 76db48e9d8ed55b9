// Creation, start-up, the status routine with its request passes, availability bookkeeping,
// and the application hooks of the ad orchestrator.
#include "orvane/ads/AdsHelper.h"

#include <algorithm>

#include "orvane/ads/IronSourceMediationNetwork.h"
#include "orvane/ads/NoMediationSdk.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/OrvaneSceneManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

namespace {

Platform::MediationSdk& InstalledMediationSdk() {
    // Static, so the returned reference stays valid for the adapter that keeps using it when no
    // SDK is installed.
    static NoMediationSdk none;
    auto* sdk = Context().mediation;
    return sdk ? *sdk : none;
}

}  // namespace

AdsHelper::~AdsHelper() {
    // A newer helper may already have taken over Instance, so only the current holder clears it.
    if (Instance == this) Instance = nullptr;
}

float AdsHelper::Now() const { return static_cast<float>(engine().RealtimeSinceStartup()); }

void AdsHelper::Log(const std::string& message) const { engine().GetLog().Info(message, &gameObject()); }

// Instance is set even with the master switch off, but then there is no network, no placement
// table and no routine, so the other methods must cope with a null Mediation_Network.
void AdsHelper::Awake() {
    Instance = this;
    PlacementsKeys.clear();
    engine().DontDestroyOnLoad(gameObject());
    if (!IS_ENABLED) {
        Log("IS_ENABLED equals false");
        return;
    }
    Mediation_Network =
        std::make_unique<IronSourceMediationNetwork>(IS_LOG_ENABLED, InstalledMediationSdk(), engine(), *this);
    Log("ads helper in awake Mediation_Network equals IronSourceMediation");
    Log("ads helper in awake");
    InitAdsPlacements();
    // Both routines start before Initialize has run and idle until IsInitialized is set.
    StartRoutine(UpdateStatus());
    StartRoutine(LoadBanner());
}

void AdsHelper::Initialize() {
    // A second call returns here, so the network's events are subscribed only once.
    if (!IS_ENABLED || !Mediation_Network || IsInitialized) return;
    Mediation_Network->Initialize();
    Mediation_Network->OnAdClosedEvent.Subscribe([this](bool isRewarded) { AdFinished(isRewarded); });
    Mediation_Network->OnVideoRewardedEvent.Subscribe([this] { OnVideoRewardedEvent(); });
    Mediation_Network->OnAdShowFailedEvent.Subscribe([this](bool isRewarded) { AdShowFailed(isRewarded); });
    float now = Now();
    // Moved back 241 s so that the 240 s refresh does not hold up the first requests: initialized
    // at 10 s, the fetch time is -231, and at 16 s the elapsed time is 247 s.
    RewardedVideo_FetchTime = now - FetchTimeMoveBackSeconds;
    Interstitial_FetchTime = now - FetchTimeMoveBackSeconds;
    IsInitialized = true;
    InitializationTime = now;
    lowMemoryHandlerRegistered_ = true;
}

Platform::Routine AdsHelper::UpdateStatus() {
    for (;;) {
        // RunStatusPass uses Mediation_Network without a null check; IsInitialized covers that,
        // because Initialize sets it only when a network exists.
        if (IS_ENABLED && IsInitialized && DataManager::ISLevelUpMediationIsInitialized()) RunStatusPass();
        co_await Platform::WaitForSecondsRealtime{StatusRoutinePauseSeconds};
    }
}

void AdsHelper::RunStatusPass() {
    Mediation_Network->Evaluate();
    float now = Now();
    // Evaluate runs on every pass, about each 0.01 s, but requests wait until more than 5 s after
    // initialization and then go out at most once a second.
    if (now - InitializationTime > EXTRA_INITIAL_WAIT_TIME && now - LastCheckTime > UPDATE_RATE / 1000.0) {
        RequestAd(true);
        RequestAd(false);
        LastCheckTime = now;
    }
}

void AdsHelper::RequestAd(bool IsRewarded) {
    float now = Now();
    auto& network = *Mediation_Network;
    if (IsRewarded) {
        // Each kind has its own hold after a "not available" report; with no recorded time there
        // is no hold and only the refresh interval counts.
        auto& heldSince = network.Last_RewardedVideo_UnAvailbleError_Time;
        if (heldSince && now - *heldSince < UnavailableHoldSeconds(network.RewardedCountOfRetryNotAvailable,
                                                                   REWARDEDVIDEO_UNAVAILABLE_ERROR_REFRESH_RATE))
            return;
        if (now - RewardedVideo_FetchTime < REWARDED_AD_REFRESH_RATE) return;
        if (IsRewardedAdOnGoing) return;
        SetAd(false, true);
        // SetAd has just moved the fetch time back, so a load that returns false is tried again on
        // the next pass, while an accepted one blocks further requests for 240 s.
        if (network.LoadAd(true)) RewardedVideo_FetchTime = now;
        return;
    }
    auto& heldSince = network.Last_Interstitial_UnAvailbleError_Time;
    if (heldSince && now - *heldSince < UnavailableHoldSeconds(network.InterstitialCountOfRetryNotAvailable,
                                                               INTERSTITIAL_UNAVAILABLE_ERROR_REFRESH_RATE))
        return;
    if (now - Interstitial_FetchTime < INTERSTITIAL_AD_REFRESH_RATE) return;
    if (IsInterstitialAdOnGoing) return;
    // A positive remove-ads balance stops interstitial requests only; the rewarded branch above
    // never looks at it.
    if (DataManager::GetBalanceRemoveAds() > 0) return;
    if (now - Interstitial_FetchTime > INTERSTITIAL_AD_REFRESH_RATE) SetAd(false, false);
    if (network.LoadAd(false)) Interstitial_FetchTime = now;
}

double AdsHelper::UnavailableHoldSeconds(std::int32_t consecutiveReports, double capSeconds) {
    // An "available" report zeroes the count while the time of the last failure may stay; the
    // hold then counts as the first one again.
    double hold = FirstUnavailableHoldSeconds;
    // One report holds 30 s, two 60 s, three 120 s, seven 1920 s; the eighth would give 3840 s and
    // is cut to a cap of 3000. Stopping at the cap also keeps the loop short for a large count.
    for (std::int32_t report = 2; report <= consecutiveReports && hold < capSeconds; ++report) hold *= 2;
    return std::min(hold, capSeconds);
}

void AdsHelper::SetAd(bool IsAvailable, bool IsRewardedVideoAd) {
    // A reference, so the assignment at the end updates the field of the right kind.
    bool& lastAnnounced = IsRewardedVideoAd ? VideoReward_LastAvailabilityState : Interstitial_LastAvailabilityState;
    // Handlers hear only changes, not repeated states. They run before lastAnnounced is updated,
    // so a handler that reads the state field still sees the old value.
    if (OnAvailabilityChanged.HasHandlers()) {
        if (!lastAnnounced && IsAvailable) {
            OnAvailabilityChanged.Raise(IsRewardedVideoAd, true);
            if (Mediation_Network) {
                if (IsRewardedVideoAd)
                    Mediation_Network->Last_RewardedVideo_UnAvailbleError_Time.reset();
                else
                    Mediation_Network->Last_Interstitial_UnAvailbleError_Time.reset();
            }
        } else if (lastAnnounced && !IsAvailable) {
            OnAvailabilityChanged.Raise(IsRewardedVideoAd, false);
        }
    }
    // An unavailable ad must not wait out the 240 s refresh, so its fetch time goes back 241 s. A
    // "not available" hold still applies, as RequestAd checks it first.
    if (!IsAvailable) {
        double movedBack = Now() - FetchTimeMoveBackSeconds;
        if (IsRewardedVideoAd)
            RewardedVideo_FetchTime = movedBack;
        else
            Interstitial_FetchTime = movedBack;
    }
    // Stored even when nobody is subscribed, so a later subscriber hears of the next change, not
    // of the current state.
    lastAnnounced = IsAvailable;
}

void AdsHelper::OnApplicationPause(bool paused) {
    if (IS_ENABLED && Mediation_Network) Mediation_Network->ApplicationPaused(paused);
    // Pause and focus notices write the same flag; the latest one wins.
    hasFocused = !paused;
}

void AdsHelper::OnApplicationFocus(bool focused) { hasFocused = focused; }

void AdsHelper::OnLowMemory() {
    if (lowMemoryHandlerRegistered_) TerminateCurrentAdmixManager();
}

void AdsHelper::OnDestroy() {
    // Clears Instance as soon as the engine destroys the component; the destructor repeats the
    // check for an object deleted without this hook.
    if (Instance == this) Instance = nullptr;
}

void AdsHelper::ResumeSceneAfterAds() {
    // Undoes the pause around a full-screen ad: the scene resumes, sound comes back, and the
    // request to resume on focus is dropped.
    OrvaneSceneManager::Resume(false);
    engine().AudioListener().pause = false;
    ResumeAfterFocus = false;
}

void AdsHelper::OnRace_Started() {
    if (IS_ENABLED && Mediation_Network) Mediation_Network->IsRaceStarted = true;
}

}  // namespace Orvane::Services
