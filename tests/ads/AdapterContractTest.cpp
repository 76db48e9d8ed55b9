// The mediation adapter driven directly through a hand-held service: which notifications only
// raise flags, the fixed order in which Evaluate delivers them, the availability bookkeeping of
// both kinds, the show and banner operations and exactly what reaches the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "orvane/ads/IronSourceMediationNetwork.h"
#include "support/AdsFixture.h"

namespace Orvane::Testing {
namespace {

using Platform::MediationBannerPosition;
using Platform::MediationBannerSize;
using Services::IronSourceMediationNetwork;

// A service that answers as the test says and lets the test deliver any notification at once.
class HandHeldMediationSdk : public Platform::MediationSdk {
public:
    // The listener is dropped; only the place of this call in the sequence is of interest.
    void SetImpressionDataListener(ImpressionListener) override { calls.push_back("SetImpressionDataListener"); }
    void Init(const std::string& appKey) override { calls.push_back("Init " + appKey); }
    void SetNetworkStateTracking(bool track) override {
        calls.push_back(std::string("SetNetworkStateTracking ") + (track ? "true" : "false"));
    }
    void SetListener(Platform::MediationSdkListener* l) override {
        calls.push_back("SetListener");
        // Kept so that a test can raise notifications through it, at the moment it chooses.
        listener = l;
    }
    bool IsRewardedVideoAvailable() override {
        // The question is recorded too, which lets a test tell a fresh read of the service from an
        // answer the adapter remembered.
        calls.push_back("IsRewardedVideoAvailable");
        return rewardedAvailable;
    }
    void ShowRewardedVideo() override { calls.push_back("ShowRewardedVideo"); }
    void LoadInterstitial() override { calls.push_back("LoadInterstitial"); }
    void ShowInterstitial() override { calls.push_back("ShowInterstitial"); }
    void LoadBanner(MediationBannerSize size, MediationBannerPosition position,
                    const std::optional<std::string>& placementName) override {
        calls.push_back("LoadBanner " + std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                        std::to_string(static_cast<int>(position)) + " " + placementName.value_or("<none>"));
    }
    void DisplayBanner() override { calls.push_back("DisplayBanner"); }
    void HideBanner() override { calls.push_back("HideBanner"); }
    void DestroyBanner() override { calls.push_back("DestroyBanner"); }
    void OnApplicationPause(bool paused) override {
        calls.push_back(std::string("OnApplicationPause ") + (paused ? "true" : "false"));
    }

    // Matches the whole recorded text, arguments included: "Init" alone finds nothing, because the
    // entry also holds the app key.
    int CountOf(const std::string& call) const {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    std::vector<std::string> calls;
    // Null until SetListener is called, and not owned.
    Platform::MediationSdkListener* listener = nullptr;
    bool rewardedAvailable = false;
};

// The adapter under test is built by hand around sdk, beside the orchestrator that CreateAds
// makes. What it asks of the service therefore lands in sdk.calls, while its availability reports
// go to the orchestrator.
class AdapterContractTest : public AdsFixture {
protected:
    AdapterContractTest() {
        orchestrator = &CreateAds(false);
        adapter = std::make_unique<IronSourceMediationNetwork>(false, sdk, *engine, *orchestrator);
        adapter->Initialize();
        // Drops the calls made by Initialize, so each test can compare the complete list with its
        // own steps alone.
        sdk.calls.clear();
    }
    // Needs a registered listener; the constructor sees to that by calling Initialize.
    Platform::MediationSdkListener& Service() { return *sdk.listener; }

    // Declared before the adapter, which works through it: members are destroyed in reverse order,
    // so the adapter goes first.
    HandHeldMediationSdk sdk;
    AdsHelper* orchestrator = nullptr;
    std::unique_ptr<IronSourceMediationNetwork> adapter;
};

TEST_F(AdapterContractTest, StartsEmptyWithTheAppKeyAndListensAfterStartingTheService) {
    // The fixture's adapter has already been initialized, so the untouched state has to be read
    // from a second one with a service of its own.
    HandHeldMediationSdk fresh;
    IronSourceMediationNetwork other(true, fresh, *engine, *orchestrator);
    EXPECT_TRUE(other.IS_LOG_ENABLED());
    // Only the shape of the key is checked: nine lowercase hexadecimal digits.
    EXPECT_EQ(other.AppID().size(), 9u);
    EXPECT_EQ(other.AppID().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(other.Vungle_RewardedVideo_PlacementID.empty());
    EXPECT_TRUE(other.Vungle_Interstitial_PlacemenmtID.empty());
    EXPECT_TRUE(other.CurrentShownAd.empty());
    EXPECT_FALSE(other.IsRaceStarted);
    EXPECT_FALSE(other.Last_RewardedVideo_UnAvailbleError_Time.has_value());
    EXPECT_FALSE(other.Last_Interstitial_UnAvailbleError_Time.has_value());
    EXPECT_FALSE(other.IsLastAdRewarded || other.IsRewardedAdAvailable || other.IsInterstitialAdAvailable ||
                 other.IsBannerAdAvailable || other.IsWaitingForInterstitialAd() || other.IsBannerPlaying());
    EXPECT_EQ(other.RewardedCountOfRetryNotAvailable, 0);
    EXPECT_EQ(other.InterstitialCountOfRetryNotAvailable, 0);
    EXPECT_TRUE(fresh.calls.empty()) << "nothing reaches the service before Initialize";
    other.Initialize();
    // The impression listener goes in before Init, and only the general listener follows it. An
    // added or reordered start-up call fails this comparison.
    EXPECT_EQ(fresh.calls, (std::vector<std::string>{"SetImpressionDataListener", "Init " + other.AppID(),
                                                     "SetNetworkStateTracking true", "SetListener"}));
}

TEST_F(AdapterContractTest, NotificationsOnlyRaiseFlagsUntilEvaluate) {
    int rewards = 0, closes = 0;
    adapter->OnVideoRewardedEvent.Subscribe([&] { ++rewards; });
    adapter->OnAdClosedEvent.Subscribe([&](bool) { ++closes; });
    Service().RewardedVideoAdOpenedEvent();
    Service().RewardedVideoAdStartedEvent();
    Service().RewardedVideoAvailabilityChangedEvent(true);
    Service().RewardedVideoAdRewardedEvent("DefaultRewardedVideo");
    Service().RewardedVideoAdEndedEvent();
    Service().RewardedVideoAdClosedEvent();
    Service().InterstitialAdReadyEvent();
    Service().InterstitialAdShowSucceededEvent();
    Service().InterstitialAdOpenedEvent();
    Service().InterstitialAdClickedEvent();
    Service().InterstitialAdClosedEvent();
    // The banner notifications in this block, like the opened, started, ended and clicked ones
    // above, leave no trace in the checks below. BannerAdLoadedEvent is absent because the adapter
    // handles it at once, without waiting for Evaluate.
    Service().BannerAdClickedEvent();
    Service().BannerAdLoadFailedEvent({606, "no fill"});
    Service().BannerAdScreenPresentedEvent();
    Service().BannerAdScreenDismissedEvent();
    Service().BannerAdLeftApplicationEvent();
    // Everything raised so far is still pending: no event, no availability, no report and no call
    // to the service.
    EXPECT_EQ(rewards + closes, 0);
    EXPECT_FALSE(adapter->IsLastAdRewarded || adapter->IsRewardedAdAvailable || adapter->IsInterstitialAdAvailable ||
                 adapter->IsBannerAdAvailable);
    EXPECT_TRUE(IronSourceReports().empty());
    EXPECT_TRUE(sdk.calls.empty());
    adapter->Evaluate();
    EXPECT_EQ(rewards, 1);
    // One close for each kind; both arrive through the same event, whose argument tells them apart
    // and is ignored here.
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(adapter->IsRewardedAdAvailable && adapter->IsInterstitialAdAvailable);
    adapter->Evaluate();
    EXPECT_EQ(rewards + closes, 3) << "each flag is delivered once";
    // These come from the two availability notifications, one for each kind. The reward and the
    // closes add no report.
    EXPECT_EQ(IronSourceReports().size(), 2u);
}

// Everything pending at once comes out as: reward, rewarded availability, rewarded close,
// interstitial close, interstitial load failure, interstitial ready (then the show failures).
TEST_F(AdapterContractTest, EvaluateDeliversPendingNotificationsInItsFixedOrder) {
    std::vector<std::string> order;
    // Reports raise no event in this list, so every entry carries the number made so far, which
    // shows between which events a report was written.
    auto reports = [this] { return std::to_string(IronSourceReports().size()) + " reports"; };
    adapter->OnVideoRewardedEvent.Subscribe([&] {
        // Reading the flag inside the handler proves that it is set before listeners run, so they
        // can rely on it.
        order.push_back(std::string("rewarded, flag ") + (adapter->IsLastAdRewarded ? "set" : "clear") + ", " +
                        reports());
    });
    adapter->OnAdClosedEvent.Subscribe([&](bool rewarded) {
        order.push_back(std::string(rewarded ? "rewarded" : "interstitial") + " closed, " + reports());
    });
    adapter->OnAdShowFailedEvent.Subscribe([&](bool rewarded) {
        order.push_back(std::string(rewarded ? "rewarded" : "interstitial") + " show failed, " + reports());
    });
    // Availability is listened for at the orchestrator, where the adapter passes it on; the other
    // three events belong to the adapter.
    orchestrator->OnAvailabilityChanged.Subscribe([&](bool rewarded, bool available) {
        order.push_back(std::string(rewarded ? "rewarded" : "interstitial") + (available ? " available, " : " gone, ") +
                        reports());
    });
    // Raised in the reverse of the delivery order.
    Service().InterstitialAdShowFailedEvent({1, "x"});
    Service().RewardedVideoAdShowFailedEvent({1, "x"});
    Service().InterstitialAdReadyEvent();
    Service().InterstitialAdLoadFailedEvent({1, "x"});
    Service().InterstitialAdClosedEvent();
    Service().RewardedVideoAdClosedEvent();
    Service().RewardedVideoAvailabilityChangedEvent(true);
    Service().RewardedVideoAdRewardedEvent("DefaultRewardedVideo");
    adapter->Evaluate();
    // The load failure has no entry of its own and shows only as a jump in the count: from 1 at
    // the interstitial's close to 3 when it becomes available, the second report being the failure
    // and the third the ready notification.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "rewarded, flag set, 0 reports",
                         "rewarded available, 1 reports",
                         "rewarded closed, 1 reports",
                         "interstitial closed, 1 reports",
                         "interstitial available, 3 reports",  // after the load failure's report
                         "rewarded show failed, 3 reports",
                         "interstitial show failed, 3 reports",
                     }));
    // The last field is the kind's count of not-available reports. The failure raises the
    // interstitial's to 1, and the Available report after it still carries that 1; the rewarded
    // kind never failed and shows 0.
    EXPECT_EQ(IronSourceReports(),
              (std::vector<AvailabilityRecord>{{"Available", "", 0}, {"NotAvailable", "", 1}, {"Available", "", 1}}));
}

// Evaluate sets the flag itself, so the result of a reward does not depend on anyone having
// subscribed to OnVideoRewardedEvent.
TEST_F(AdapterContractTest, RewardWithoutListenersStillMarksTheLastAdRewarded) {
    Service().RewardedVideoAdRewardedEvent("DefaultRewardedVideo");
    adapter->Evaluate();
    EXPECT_TRUE(adapter->IsLastAdRewarded);
}

TEST_F(AdapterContractTest, BothKindsCountNotAvailableReportsAndResetAfterTheAvailableOne) {
    // One kind of ad seen through functions, so the same steps and the same expected values serve
    // both.
    struct Kind {
        const char* name;
        std::function<void(bool)> report;
        std::function<std::int32_t()> count;
        std::function<std::optional<double>()> heldSince;
        std::function<bool()> available;
    };
    // The functions below read the adapter through this reference when they are called, so they
    // see its state after the latest Evaluate.
    auto& a = *adapter;
    const Kind kinds[] = {
        {"rewarded", [&](bool v) { Service().RewardedVideoAvailabilityChangedEvent(v); },
         [&] { return a.RewardedCountOfRetryNotAvailable; }, [&] { return a.Last_RewardedVideo_UnAvailbleError_Time; },
         [&] { return a.IsRewardedAdAvailable; }},
        {"interstitial",
         [&](bool v) {
             // Interstitials have no notification that carries a bool: ready stands for true and a
             // failed load for false.
             if (v)
                 Service().InterstitialAdReadyEvent();
             else
                 Service().InterstitialAdLoadFailedEvent({509, "no fill"});
         },
         [&] { return a.InterstitialCountOfRetryNotAvailable; },
         [&] { return a.Last_Interstitial_UnAvailbleError_Time; }, [&] { return a.IsInterstitialAdAvailable; }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Reports from the kind tested first stay in the log. Their number is noted here and cut
        // off below, so the second kind is compared from its own first report, after the three
        // already there.
        auto before = IronSourceReports().size();
        std::vector<std::int32_t> counts;
        std::vector<bool> availability;
        for (bool value : {false, false, true}) {
            // A frame passes before each report, so the three have different times and the stored
            // time shows which of them set it.
            Run(kFrame);
            kind.report(value);
            adapter->Evaluate();
            counts.push_back(kind.count());
            availability.push_back(kind.available());
        }
        auto reports = IronSourceReports();
        reports.erase(reports.begin(), reports.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(reports, (std::vector<AvailabilityRecord>{{"NotAvailable", "", 1},
                                                            {"NotAvailable", "", 2},
                                                            {"Available", "", 2}}));
        // The counts read 1, 2, 0 while the reports above read 1, 2, 2: the Available report is
        // written with the old count, and the reset comes after it.
        EXPECT_EQ(counts, (std::vector<std::int32_t>{1, 2, 0}));
        EXPECT_EQ(availability, (std::vector<bool>{false, false, true}));
        ASSERT_TRUE(kind.heldSince().has_value());
        // The Available report was made at the present time, one frame after the second. A stored
        // time one frame back means that becoming available left it untouched.
        EXPECT_DOUBLE_EQ(*kind.heldSince(), Now() - kFrame) << "the time of the second report";
    }
}

TEST_F(AdapterContractTest, AvailabilityReportsReachTheOrchestratorForTheirKind) {
    std::vector<std::pair<bool, bool>> heard;
    orchestrator->OnAvailabilityChanged.Subscribe([&](bool rewarded, bool available) {
        heard.push_back({rewarded, available});
    });
    // These methods are called directly, so no raised flag and no Evaluate is involved.
    adapter->OnRewardedVideoAdAvailabilityChanged(true, "");
    adapter->OnInterstitialAvailabilityChanged(true, "");
    adapter->OnRewardedVideoAdAvailabilityChanged(false, "gone");
    // In each pair the first value is the kind, true for rewarded, and the second its
    // availability.
    EXPECT_EQ(heard, (std::vector<std::pair<bool, bool>>{{true, true}, {false, true}, {true, false}}));
    // The cast matches a clock read in single precision; at time 2 the expected value would be 2 -
    // 241 = -239.
    EXPECT_DOUBLE_EQ(orchestrator->RewardedVideo_FetchTime, static_cast<float>(Now()) - 241.0);
}

TEST_F(AdapterContractTest, InterstitialLoadGuardAndShowStates) {
    EXPECT_TRUE(adapter->LoadAd(false));
    // The first request leaves the kind waiting, so the second is refused before it reaches the
    // service and the count stays at 1.
    EXPECT_FALSE(adapter->LoadAd(false));
    EXPECT_EQ(sdk.CountOf("LoadInterstitial"), 1);
    Service().InterstitialAdLoadFailedEvent({509, "no fill"});
    adapter->Evaluate();
    EXPECT_FALSE(adapter->IsWaitingForInterstitialAd()) << "a failed load lets the next request through";
    EXPECT_TRUE(adapter->LoadAd(false));
    Service().InterstitialAdReadyEvent();
    adapter->Evaluate();
    EXPECT_FALSE(adapter->LoadAd(false)) << "one is loaded";
    adapter->ShowAd(false);
    EXPECT_FALSE(adapter->IsInterstitialAdAvailable);
    // After the show the kind is neither loaded nor waiting, and both must be clear for the next
    // request to pass.
    EXPECT_FALSE(adapter->IsWaitingForInterstitialAd());
    EXPECT_TRUE(adapter->LoadAd(false)) << "showing leaves the kind idle";
    // Five LoadAd calls were made but only three loads appear; the two refused ones, while waiting
    // and while loaded, left no trace.
    EXPECT_EQ(sdk.calls, (std::vector<std::string>{"LoadInterstitial", "LoadInterstitial", "ShowInterstitial",
                                                   "LoadInterstitial"}));
}

TEST_F(AdapterContractTest, ShowingARewardedVideoLeavesItsAvailabilityToTheService) {
    sdk.rewardedAvailable = true;
    // For rewarded videos LoadAd sends no load. It asks the service whether one is available, and
    // a yes marks the kind available at once, without Evaluate.
    EXPECT_TRUE(adapter->LoadAd(true));
    ASSERT_TRUE(adapter->IsRewardedAdAvailable);
    adapter->ShowAd(true);
    // An interstitial loses its availability on being shown; a rewarded video keeps it until the
    // service reports otherwise.
    EXPECT_TRUE(adapter->IsRewardedAdAvailable);
    sdk.rewardedAvailable = false;
    // The result is true although the service now answers false, so it does not tell whether a
    // video is there.
    EXPECT_TRUE(adapter->LoadAd(true));
    EXPECT_TRUE(adapter->IsRewardedAdAvailable) << "a re-read that finds nothing reports nothing";
    EXPECT_EQ(sdk.calls,
              (std::vector<std::string>{"IsRewardedVideoAvailable", "ShowRewardedVideo", "IsRewardedVideoAvailable"}));
}

TEST_F(AdapterContractTest, BannerLoadsWithOrWithoutItsPlacementName) {
    // The first argument decides whether the name is passed on: with false the service gets none,
    // even though one is given here.
    adapter->LoadBanner(false, "banner_ingame", 320, 50, MediationBannerPosition::Top);
    adapter->LoadBanner(true, "banner_ingame", 300, 60, MediationBannerPosition::Bottom);
    // The number after the size is the position, 1 for Top and 2 for Bottom.
    EXPECT_EQ(sdk.calls, (std::vector<std::string>{"LoadBanner 320x50 1 <none>", "LoadBanner 300x60 2 banner_ingame"}));
}

TEST_F(AdapterContractTest, BannerStatesReachTheServiceOnlyWhenTheyChange) {
    adapter->DisplayBanner();
    adapter->HideBanner();
    EXPECT_TRUE(sdk.calls.empty()) << "no banner loaded yet";
    // Loading sends a HideBanner of its own, the first entry in the list at the end, so a loaded
    // banner stays out of sight until DisplayBanner is called.
    Service().BannerAdLoadedEvent();
    EXPECT_TRUE(adapter->IsBannerAdAvailable) << "handled at once, not through Evaluate";
    EXPECT_FALSE(adapter->IsBannerPlaying());
    adapter->DisplayBanner();
    // The banner is already playing, so this repeat sends nothing; the second HideBanner below is
    // dropped in the same way.
    adapter->DisplayBanner();
    EXPECT_TRUE(adapter->IsBannerPlaying());
    adapter->HideBanner();
    adapter->HideBanner();
    EXPECT_TRUE(adapter->IsBannerAdAvailable) << "hidden, still loaded";
    adapter->DisplayBanner();
    adapter->DestroyBanner();
    EXPECT_FALSE(adapter->IsBannerAdAvailable);
    // Destroying clears the availability but not the playing state. The DisplayBanner that follows
    // sends nothing, while the HideBanner after it still goes out.
    EXPECT_TRUE(adapter->IsBannerPlaying());
    adapter->DisplayBanner();
    adapter->HideBanner();
    // The first HideBanner belongs to the load and the last to the call made after the destroy;
    // the entries between them are the real changes of state.
    EXPECT_EQ(sdk.calls, (std::vector<std::string>{"HideBanner", "DisplayBanner", "HideBanner", "DisplayBanner",
                                                   "DestroyBanner", "HideBanner"}));
}

TEST_F(AdapterContractTest, PauseStateIsForwarded) {
    // Both values go straight to the service, with no flag and no Evaluate between.
    adapter->ApplicationPaused(true);
    adapter->ApplicationPaused(false);
    EXPECT_EQ(sdk.calls, (std::vector<std::string>{"OnApplicationPause true", "OnApplicationPause false"}));
}

}  // namespace
}  // namespace Orvane::Testing
