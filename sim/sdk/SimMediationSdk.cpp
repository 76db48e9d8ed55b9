/*
 * Plays the ad service by setting flags and timed callbacks instead of loading real ads. A public
 * SDK call first goes into the call log, then checks or changes the loading and ready flags, and
 * leaves any later outcome to the scheduler. When a scheduled step runs, it updates the flags,
 * logs the notification's name and then calls the listener, so a listener that calls back in sees
 * the new state. Rewarded videos reload themselves once Init has run, while interstitials and
 * banners wait for the caller to ask. Chances draw on one shared random sequence, so the order of
 * draws affects later outcomes.
 */
#include "sim/sdk/SimMediationSdk.h"

#include <sstream>

namespace Orvane::Sim {

using Platform::MediationSdkListener;

// The scheduler gets the threading choice here, once; the other script values are read from
// script_ as the simulation runs, so changes made through Script() reach later steps.
SimMediationSdk::SimMediationSdk(Platform::Engine& engine, SimMediationScript script, std::uint64_t seed)
    : script_(script), random_(seed), scheduler_(engine, script.callbacksFromOtherThread) {}

void SimMediationSdk::Record(std::string name, std::string detail) {
    calls_.push_back({scheduler_.Now(), std::move(name), std::move(detail)});
}

int SimMediationSdk::CountOf(const std::string& name) const {
    int count = 0;
    for (auto& call : calls_)
        if (call.name == name) ++count;
    return count;
}

// Turns a chance into a yes or no: at 0.8, a draw of 0.79 passes and a draw of 0.8 does not.
bool SimMediationSdk::Roll(double chance) {
    // Certain outcomes take no number from the generator, so changing a chance to or from 0 or 1
    // shifts the draws that later rolls receive.
    if (chance >= 1) return true;
    if (chance <= 0) return false;
    return std::uniform_real_distribution<double>(0, 1)(random_) < chance;
}

bool SimMediationSdk::ShowFails() {
    // A forced failure is used up by one show and skips the random draw.
    if (failNextShow_) {
        failNextShow_ = false;
        return true;
    }
    return Roll(script_.showFailureChance);
}

// The listener is looked up at delivery, not when scheduled, so one set in between receives the
// event. With none set, the name is still logged.
void SimMediationSdk::Notify(double afterSeconds, std::string name, std::function<void(MediationSdkListener&)> call) {
    scheduler_.After(afterSeconds, [this, name = std::move(name), call = std::move(call)] {
        notifications_.push_back(name);
        if (listener_) call(*listener_);
    });
}

// Numbers impressions from 1 across both ad formats. The first rewarded video at the default
// revenue gives
// {"adUnit":"rewarded_video","adNetwork":"simnetwork","impression":1,"revenue":0.0042} as allData.
Platform::ImpressionData SimMediationSdk::MakeImpression(const std::string& format) {
    ++impressionCount_;
    Platform::ImpressionData data;
    data.adUnit = format;
    data.adNetwork = "simnetwork";
    data.instanceName = format + "_instance";
    data.revenue = script_.impressionRevenue;
    std::ostringstream all;
    all << "{\"adUnit\":\"" << format << "\",\"adNetwork\":\"simnetwork\",\"impression\":" << impressionCount_
        << ",\"revenue\":" << script_.impressionRevenue << "}";
    data.allData = all.str();
    return data;
}

// ---- the SDK ----

void SimMediationSdk::SetImpressionDataListener(ImpressionListener listener) {
    Record("SetImpressionDataListener");
    impressionListener_ = std::move(listener);
}

void SimMediationSdk::Init(const std::string& appKey) {
    Record("Init", appKey);
    // A repeated Init is logged but must not schedule the load and the scripted changes a second
    // time.
    if (initialized_) return;
    initialized_ = true;
    // With the defaults, the first rewarded result arrives 1.5 + 3 = 4.5 seconds after Init.
    ScheduleRewardedLoad(script_.initSeconds + script_.rewardedLoadSeconds);
    for (const auto& change : script_.rewardedChanges) {
        // A scripted change leaves rewardedLoading_ alone, so a load already under way still
        // finishes and overwrites the availability set here.
        scheduler_.After(change.atSeconds, [this, available = change.available] {
            rewardedAvailable_ = available;
            notifications_.push_back("RewardedVideoAvailabilityChangedEvent");
            if (listener_) listener_->RewardedVideoAvailabilityChangedEvent(available);
        });
    }
}

void SimMediationSdk::SetNetworkStateTracking(bool track) {
    Record("SetNetworkStateTracking", track ? "true" : "false");
}

void SimMediationSdk::SetListener(MediationSdkListener* listener) {
    Record("SetListener", listener ? "set" : "none");
    listener_ = listener;
}

// Keeps at most one rewarded load pending, and starts none while a video is available. A failed
// load schedules its own retry, so attempts go on until one fills or availability is set by other
// means.
void SimMediationSdk::ScheduleRewardedLoad(double afterSeconds) {
    if (rewardedLoading_ || rewardedAvailable_) return;
    rewardedLoading_ = true;
    scheduler_.After(afterSeconds, [this] {
        // Cleared before anything else, or the retry below would be turned away by the guard at
        // the top.
        rewardedLoading_ = false;
        bool filled = Roll(script_.rewardedFill);
        rewardedAvailable_ = filled;
        notifications_.push_back("RewardedVideoAvailabilityChangedEvent");
        if (listener_) listener_->RewardedVideoAvailabilityChangedEvent(filled);
        if (!filled) ScheduleRewardedLoad(script_.rewardedRetrySeconds);
    });
}

bool SimMediationSdk::IsRewardedVideoAvailable() {
    Record("IsRewardedVideoAvailable");
    return rewardedAvailable_;
}

// The flag changes at once but the listener hears of it through the scheduler, so
// IsRewardedVideoAvailable can answer with the new value before the event arrives.
void SimMediationSdk::SetRewardedAvailable(bool available) {
    rewardedAvailable_ = available;
    Notify(0, "RewardedVideoAvailabilityChangedEvent",
           [available](MediationSdkListener& l) { l.RewardedVideoAvailabilityChangedEvent(available); });
}

// Goes to the impression listener, which is separate from the one that Notify uses. The data is
// copied into the callback, so the caller's object need not outlive this call.
void SimMediationSdk::DeliverImpression(const Platform::ImpressionData& data) {
    scheduler_.After(0, [this, data] {
        notifications_.push_back("ImpressionData");
        if (impressionListener_) impressionListener_(data);
    });
}

void SimMediationSdk::ShowRewardedVideo() {
    Record("ShowRewardedVideo");
    // With no video available, ShowFails is not evaluated, so a forced failure stays armed for a
    // later show and no random number is drawn.
    if (!rewardedAvailable_ || ShowFails()) {
        Notify(0.1, "RewardedVideoAdShowFailedEvent", [](MediationSdkListener& l) {
            l.RewardedVideoAdShowFailedEvent({509, "show failed"});
        });
        if (script_.closedAfterShowFailure)
            Notify(0.1, "RewardedVideoAdClosedEvent", [](MediationSdkListener& l) { l.RewardedVideoAdClosedEvent(); });
        return;
    }
    rewardedAvailable_ = false;
    Notify(0, "RewardedVideoAdOpenedEvent", [](MediationSdkListener& l) { l.RewardedVideoAdOpenedEvent(); });
    Notify(0, "RewardedVideoAdStartedEvent", [](MediationSdkListener& l) { l.RewardedVideoAdStartedEvent(); });
    Notify(0, "RewardedVideoAvailabilityChangedEvent",
           [](MediationSdkListener& l) { l.RewardedVideoAvailabilityChangedEvent(false); });
    if (script_.impressions) DeliverImpression(MakeImpression("rewarded_video"));
    // The reward is decided at show time and delivered relative to the close: with 6 and 0.5
    // seconds it comes at 5.5, and with -1 it comes at 7, after the close.
    if (Roll(script_.rewardChance)) {
        Notify(script_.adSeconds - script_.rewardBeforeCloseSeconds, "RewardedVideoAdRewardedEvent",
               [](MediationSdkListener& l) { l.RewardedVideoAdRewardedEvent("DefaultRewardedVideo"); });
    }
    Notify(script_.adSeconds, "RewardedVideoAdEndedEvent",
           [](MediationSdkListener& l) { l.RewardedVideoAdEndedEvent(); });
    Notify(script_.adSeconds, "RewardedVideoAdClosedEvent",
           [](MediationSdkListener& l) { l.RewardedVideoAdClosedEvent(); });
    // Reloading starts at the close, so by default the next result is due 6 + 3 = 9 seconds after
    // the show.
    scheduler_.After(script_.adSeconds, [this] { ScheduleRewardedLoad(script_.rewardedLoadSeconds); });
}

void SimMediationSdk::QueueInterstitialLoadResults(std::initializer_list<bool> results) {
    interstitialLoadResults_.insert(interstitialLoadResults_.end(), results.begin(), results.end());
}

void SimMediationSdk::LoadInterstitial() {
    Record("LoadInterstitial");
    // A request during a load is logged and otherwise ignored; the load in progress reports for
    // both.
    if (interstitialLoading_) return;
    interstitialLoading_ = true;
    scheduler_.After(script_.interstitialLoadSeconds, [this] {
        // Cleared before the listener runs, so a new LoadInterstitial made from inside either
        // event is accepted.
        interstitialLoading_ = false;
        bool filled;
        // Queued results are taken when a load finishes, not when it is requested, and they use no
        // random draw.
        if (!interstitialLoadResults_.empty()) {
            filled = interstitialLoadResults_.front();
            interstitialLoadResults_.pop_front();
        } else {
            filled = Roll(script_.interstitialFill);
        }
        // Loading is allowed while an interstitial is ready, and the newer result replaces that
        // state, even when it is a failure.
        interstitialReady_ = filled;
        if (filled) {
            notifications_.push_back("InterstitialAdReadyEvent");
            if (listener_) listener_->InterstitialAdReadyEvent();
        } else {
            notifications_.push_back("InterstitialAdLoadFailedEvent");
            if (listener_) listener_->InterstitialAdLoadFailedEvent({509, "no fill"});
        }
    });
}

void SimMediationSdk::ShowInterstitial() {
    Record("ShowInterstitial");
    if (!interstitialReady_ || ShowFails()) {
        Notify(0.1, "InterstitialAdShowFailedEvent", [](MediationSdkListener& l) {
            l.InterstitialAdShowFailedEvent({509, "show failed"});
        });
        if (script_.closedAfterShowFailure)
            Notify(0.1, "InterstitialAdClosedEvent", [](MediationSdkListener& l) { l.InterstitialAdClosedEvent(); });
        return;
    }
    // The ad is spent here, and no reload follows: the caller must call LoadInterstitial before
    // the next show can succeed.
    interstitialReady_ = false;
    Notify(0, "InterstitialAdOpenedEvent", [](MediationSdkListener& l) { l.InterstitialAdOpenedEvent(); });
    Notify(0, "InterstitialAdShowSucceededEvent",
           [](MediationSdkListener& l) { l.InterstitialAdShowSucceededEvent(); });
    if (script_.impressions) DeliverImpression(MakeImpression("interstitial"));
    Notify(script_.adSeconds, "InterstitialAdClosedEvent",
           [](MediationSdkListener& l) { l.InterstitialAdClosedEvent(); });
}

void SimMediationSdk::LoadBanner(Platform::MediationBannerSize size, Platform::MediationBannerPosition position,
                                 const std::optional<std::string>& placementName) {
    std::string detail = std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                         (position == Platform::MediationBannerPosition::Top ? "top" : "bottom");
    if (placementName) detail += " " + *placementName;
    Record("LoadBanner", detail);
    // The outcome is fixed when the load is requested, so changing bannerLoads afterwards affects
    // later requests but not this one.
    bool loads = script_.bannerLoads;
    scheduler_.After(script_.bannerLoadSeconds, [this, loads] {
        bannerLoaded_ = loads;
        if (loads) {
            notifications_.push_back("BannerAdLoadedEvent");
            if (listener_) listener_->BannerAdLoadedEvent();
        } else {
            notifications_.push_back("BannerAdLoadFailedEvent");
            if (listener_) listener_->BannerAdLoadFailedEvent({606, "no banner fill"});
        }
    });
}

void SimMediationSdk::DisplayBanner() {
    Record("DisplayBanner");
    // Displaying before the banner has loaded leaves it hidden, and the request is not remembered:
    // once loaded, it needs another DisplayBanner.
    bannerVisible_ = bannerLoaded_;
}

void SimMediationSdk::HideBanner() {
    Record("HideBanner");
    // Hiding keeps the banner loaded, so DisplayBanner can bring it back without a new load,
    // unlike after DestroyBanner.
    bannerVisible_ = false;
}

void SimMediationSdk::DestroyBanner() {
    Record("DestroyBanner");
    bannerLoaded_ = false;
    bannerVisible_ = false;
}

void SimMediationSdk::OnApplicationPause(bool paused) { Record("OnApplicationPause", paused ? "true" : "false"); }

}  // namespace Orvane::Sim
