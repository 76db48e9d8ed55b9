// The adapter over the mediation service: its load guards, the order in which pending
// notifications are delivered, its availability reports, impressions, and notifications
// that arrive on another thread.
#include <gtest/gtest.h>

#include "orvane/ads/IronSourceMediationNetwork.h"
#include "support/AdsFixture.h"

namespace Orvane::Testing {
namespace {

using Services::IronSourceMediationNetwork;

// Fixture that calls the adapter directly, below the orchestrator's placement logic. The
// orchestrator is still created because it owns the adapter and connects it to the service.
class MediationAdapterTest : public AdsFixture {
protected:
    MediationAdapterTest() : AdsFixture(Quiet()) {}
    // Nothing loads by itself, so each case drives the adapter alone.
    static Sim::SimMediationScript Quiet() {
        auto script = CertainMediation();
        // Far beyond the running time of these tests, so a rewarded video appears only when a test
        // calls SetRewardedAvailable.
        script.rewardedLoadSeconds = 10000;
        script.initSeconds = 0;
        return script;
    }
    // The cast is unchecked and relies on the orchestrator having been created with the IronSource
    // adapter.
    IronSourceMediationNetwork& Adapter(AdsHelper& ads) {
        return static_cast<IronSourceMediationNetwork&>(*ads.Mediation_Network);
    }
};

// The order matters here: the impression listener is set before Init, and the general listener
// last, after the service has started.
TEST_F(MediationAdapterTest, InitializeRegistersImpressionsStartsTheServiceThenListens) {
    CreateAds();
    std::vector<std::string> calls;
    for (auto& call : mediation.Calls()) calls.push_back(call.name + (call.detail.empty() ? "" : " " + call.detail));
    EXPECT_EQ(calls, (std::vector<std::string>{"SetImpressionDataListener", "Init 1a2b3c4d5",
                                               "SetNetworkStateTracking true", "SetListener set"}));
}

TEST_F(MediationAdapterTest, InterstitialLoadIsRequestedOnceUntilAnswered) {
    auto& ads = CreateAds();
    auto& adapter = Adapter(ads);
    EXPECT_TRUE(adapter.LoadAd(false));
    EXPECT_TRUE(adapter.IsWaitingForInterstitialAd());
    // Refused because the first request is still unanswered. After the answer the waiting flag is
    // down, and the loaded ad becomes the reason for refusing, so the service sees one request in
    // total.
    EXPECT_FALSE(adapter.LoadAd(false));
    EXPECT_EQ(mediation.CountOf("LoadInterstitial"), 1);
    RunUntilTime(1.25);
    EXPECT_TRUE(adapter.IsInterstitialAdAvailable);
    EXPECT_FALSE(adapter.IsWaitingForInterstitialAd());
    EXPECT_FALSE(adapter.LoadAd(false)) << "an interstitial is already loaded";
    EXPECT_EQ(mediation.CountOf("LoadInterstitial"), 1);
}

// Rewarded videos are loaded by the service itself, so LoadAd(true) sends no request and returns
// true even without a video. It asks IsRewardedVideoAvailable once per call and reports when the
// answer has changed, ahead of the pending notification.
TEST_F(MediationAdapterTest, RewardedLoadOnlyReReadsTheServiceAndAlwaysCounts) {
    auto& ads = CreateAds();
    auto& adapter = Adapter(ads);
    EXPECT_TRUE(adapter.LoadAd(true));
    EXPECT_FALSE(adapter.IsRewardedAdAvailable);
    EXPECT_TRUE(IronSourceReports().empty());
    mediation.SetRewardedAvailable(true);
    EXPECT_TRUE(adapter.LoadAd(true)) << "the notification is not delivered yet, but the service has a video";
    EXPECT_TRUE(adapter.IsRewardedAdAvailable);
    EXPECT_EQ(IronSourceReports(), (std::vector<AvailabilityRecord>{{"Available", "", 0}}));
    EXPECT_EQ(mediation.CountOf("IsRewardedVideoAvailable"), 2);
}

TEST_F(MediationAdapterTest, InterstitialRetryCountRisesThenIsReportedWithAvailableAndReset) {
    auto& ads = CreateAds();
    auto& adapter = Adapter(ads);
    mediation.QueueInterstitialLoadResults({false, false, true});
    // The load takes a second, so 1.25 s per round leaves time for the answer to be delivered
    // before the next request; while one is pending, LoadAd would return false.
    for (int load = 0; load < 3; ++load) {
        ASSERT_TRUE(adapter.LoadAd(false));
        RunUntilTime(Now() + 1.25);
    }
    // The two failures report counts 1 and 2. The success repeats 2, the number of failures before
    // it, and only then is the counter set back to 0.
    EXPECT_EQ(IronSourceReports(), (std::vector<AvailabilityRecord>{{"NotAvailable", "", 1},
                                                                    {"NotAvailable", "", 2},
                                                                    {"Available", "", 2}}));
    EXPECT_EQ(adapter.InterstitialCountOfRetryNotAvailable, 0);
    EXPECT_TRUE(adapter.IsInterstitialAdAvailable);
    ASSERT_TRUE(adapter.Last_Interstitial_UnAvailbleError_Time.has_value());
    // The second request goes out at 1.25 s and fails a second later, at 2.25 s. The success that
    // follows leaves this time in place.
    EXPECT_DOUBLE_EQ(*adapter.Last_Interstitial_UnAvailbleError_Time, 2.25) << "no listener cleared it";
}

TEST_F(MediationAdapterTest, ReportsNameTheAdShownLast) {
    auto& ads = CreateAds();
    ASSERT_TRUE(ads.SetPlacementActive("AL", true).ok());
    mediation.SetRewardedAvailable(true);
    RunUntilTime(7);
    ads.ShowAd(AdPlacements::After_Level);
    // The video is withdrawn after the interstitial was shown, so the report carries that
    // placement's name although it concerns the other kind of ad.
    mediation.SetRewardedAvailable(false);
    RunUntilTime(7.25);
    ASSERT_FALSE(IronSourceReports().empty());
    EXPECT_EQ(IronSourceReports().back(), (AvailabilityRecord{"NotAvailable", "afterlevel", 1}));
}

TEST_F(MediationAdapterTest, RewardIsAppliedBeforeTheCloseIsRaised) {
    auto& ads = CreateAds();
    auto& adapter = Adapter(ads);
    std::vector<std::string> order;
    adapter.OnVideoRewardedEvent.Subscribe([&] { order.push_back("rewarded"); });
    // The flag is read inside the close handler, as a real listener would. If the close were
    // raised first, the handler would see an ad without a reward and the player could lose it.
    adapter.OnAdClosedEvent.Subscribe([&](bool rewarded) {
        order.push_back(std::string("closed ") + (rewarded ? "rewarded" : "interstitial") +
                        (adapter.IsLastAdRewarded ? " after reward" : " without reward"));
    });
    mediation.Script().rewardBeforeCloseSeconds = 0;  // reward and close in one frame
    mediation.SetRewardedAvailable(true);
    RunUntilTime(1);
    adapter.ShowAd(true);
    RunUntilTime(7);
    EXPECT_EQ(order, (std::vector<std::string>{"rewarded", "closed rewarded after reward"}));
}

TEST_F(MediationAdapterTest, AvailabilityIsAnnouncedOnlyToListenersAndOnlyOnChange) {
    auto& ads = CreateAds();
    ads.SetAd(true, true);
    EXPECT_TRUE(ads.VideoReward_LastAvailabilityState) << "the state is kept without listeners";
    std::vector<std::pair<bool, bool>> heard;
    auto token = ads.OnAvailabilityChanged.Subscribe([&](bool rewarded, bool available) {
        heard.push_back({rewarded, available});
    });
    // SetAd takes availability first and the rewarded flag second, while listeners hear them the
    // other way round. This call repeats the state set before the subscription and is silent; of
    // the next four, each pair announces one change.
    ads.SetAd(true, true);
    ads.SetAd(false, true);
    ads.SetAd(false, true);
    ads.SetAd(true, false);
    ads.SetAd(true, false);
    ads.OnAvailabilityChanged.Unsubscribe(token);
    // Nobody is listening any more, yet the interstitial state still changes, as the check below
    // shows.
    ads.SetAd(false, false);
    EXPECT_EQ(heard, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}));
    EXPECT_FALSE(ads.Interstitial_LastAvailabilityState);
    EXPECT_DOUBLE_EQ(ads.Interstitial_FetchTime, Now() - 241);
}

TEST_F(MediationAdapterTest, ImpressionNoticesBecomeImpressionEvents) {
    auto& ads = CreateAds();
    ASSERT_TRUE(ads.SetPlacementActive("AL", true).ok());
    RunUntilTime(7);
    ads.ShowAd(AdPlacements::After_Level);
    RunUntilTime(7.25);
    std::vector<Sim::NamedFirebaseEvent> impressions;
    // Other events are recorded during the show as well, so the impressions are picked out by
    // name.
    for (auto& e : analytics.firebase.Events())
        if (e.call.name == "ad_impression") impressions.push_back(e.call);
    ASSERT_EQ(impressions.size(), 1u);
    EXPECT_EQ(Text(impressions[0], "ad_unit_name"), "interstitial");
    ASSERT_EQ(analytics.ironSource.impressions.size(), 1u);
    // The IronSource record must carry the raw data of the notice, which is searched for its
    // impression number instead of being compared in full.
    EXPECT_NE(analytics.ironSource.impressions[0].call.allData.find("\"impression\":1"), std::string::npos);
}

TEST_F(MediationAdapterTest, ServiceNoticesAfterTheOrchestratorIsGoneReachNothing) {
    auto& ads = CreateAds();
    // Three notices are left outstanding: an interstitial load, a change of rewarded availability
    // and an impression. The orchestrator is then destroyed before a frame can deliver them.
    ASSERT_TRUE(ads.Mediation_Network->LoadAd(false));
    mediation.SetRewardedAvailable(true);
    mediation.DeliverImpression({});
    engine->Destroy(ads.gameObject());
    Run(5);
    // The service did raise all three, so the empty impression list below means that nobody was
    // listening, not that nothing was sent.
    EXPECT_EQ(mediation.Notifications(), (std::vector<std::string>{"RewardedVideoAvailabilityChangedEvent",
                                                                   "ImpressionData", "InterstitialAdReadyEvent"}));
    auto& calls = mediation.Calls();
    // The size is unsigned, so subtracting 2 from a shorter list would wrap round and index far
    // outside it.
    ASSERT_GE(calls.size(), 2u);
    // The last two calls are the adapter detaching itself, the general listener first and then the
    // impression listener. Without this the service would keep calling into a destroyed object.
    EXPECT_EQ(calls[calls.size() - 2].name + " " + calls[calls.size() - 2].detail, "SetListener none");
    EXPECT_EQ(calls.back().name, "SetImpressionDataListener");
    EXPECT_TRUE(analytics.ironSource.impressions.empty());
}

// Repeats the load and show cycle with a service that calls back from its own thread, so
// notifications have to be carried over to the main loop before they touch the adapter or the
// orchestrator.
class ThreadedNotificationsTest : public AdsFixture {
protected:
    ThreadedNotificationsTest() : AdsFixture(Threaded()) {}
    static Sim::SimMediationScript Threaded() {
        auto script = CertainMediation();
        script.callbacksFromOtherThread = true;
        return script;
    }
};

TEST_F(ThreadedNotificationsTest, FullCycleWorksWhenTheServiceCallsFromItsOwnThread) {
    auto& ads = CreateAds();
    for (const char* code : {"AL", "WF", "BING"}) ASSERT_TRUE(ads.SetPlacementActive(code, true).ok());
    RunUntilTime(7);
    EXPECT_TRUE(ads.IsBannerAvalibale());
    EXPECT_EQ(mediation.CountOf("HideBanner"), 1) << "the loaded banner was hidden on the main loop";
    std::vector<bool> answers;
    ads.ShowAd(AdPlacements::After_Level, [&](bool shown) { answers.push_back(shown); });
    RunUntilTime(13);
    // Waits for the condition because the rewarded video has no fixed arrival time here.
    ASSERT_TRUE(RunUntilTrue([&] { return ads.IsAdAvailable(AdPlacements::Wheel_Fortune); }, 30));
    ads.ShowAd(AdPlacements::Wheel_Fortune, [&](bool shown) { answers.push_back(shown); });
    RunUntilTime(Now() + 6);
    // One answer per show: a missing callback or one delivered twice would change the length of
    // the list.
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_EQ(analytics.ironSource.impressions.size(), 2u);
}

}  // namespace
}  // namespace Orvane::Testing
