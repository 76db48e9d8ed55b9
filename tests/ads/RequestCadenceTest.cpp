// When the orchestrator asks the mediation service for ads: not in the first 5 s, at most
// once per second, every 240 s per kind, and not for 3000 s after a "not available" report
// unless an "available" report reaches listeners.
#include <gtest/gtest.h>

#include "AdsFixture.h"

namespace Orvane::Testing {
namespace {

class RequestCadenceTest : public AdsFixture {
protected:
    struct Announcement {
        bool rewarded;
        bool available;
        double at;
        bool operator==(const Announcement&) const = default;
    };
    void Listen(AdsHelper& ads) {
        ads.OnAvailabilityChanged.Subscribe(
            [this](bool rewarded, bool available) { announcements.push_back({rewarded, available, Now()}); });
    }
    std::vector<Announcement> announcements;
};

TEST_F(RequestCadenceTest, FirstPassComesAfterFiveSecondsRewardedFirst) {
    mediation.Script().rewardedLoadSeconds = 100;  // nothing announces itself meanwhile
    CreateAds();
    RunUntilTime(5);
    EXPECT_TRUE(CallTimes("IsRewardedVideoAvailable").empty());
    EXPECT_TRUE(CallTimes("LoadInterstitial").empty());
    RunUntilTime(5.25);
    EXPECT_EQ(CallTimes("IsRewardedVideoAvailable"), std::vector<double>{5.25});
    EXPECT_EQ(CallTimes("LoadInterstitial"), std::vector<double>{5.25});
    std::vector<std::string> order;
    for (auto& call : mediation.Calls())
        if (call.atSeconds == 5.25) order.push_back(call.name);
    EXPECT_EQ(order, (std::vector<std::string>{"IsRewardedVideoAvailable", "LoadInterstitial"}));
}

TEST_F(RequestCadenceTest, PassesComeAtMostOncePerSecond) {
    auto& ads = CreateAds();
    std::vector<double> passes;
    double last = ads.LastCheckTime;
    while (Now() < 30) {
        engine->Tick(kFrame);
        if (ads.LastCheckTime != last) passes.push_back(last = ads.LastCheckTime);
    }
    ASSERT_GE(passes.size(), 10u);
    EXPECT_DOUBLE_EQ(passes.front(), 5.25);
    for (std::size_t i = 1; i < passes.size(); ++i) EXPECT_DOUBLE_EQ(passes[i] - passes[i - 1], 1.25);
}

TEST_F(RequestCadenceTest, NothingIsRequestedBeforeTheStartUpFlag) {
    Services::DataManager::SetISLevelUpMediationIsInitialized(false);
    CreateAds();
    RunUntilTime(20);
    EXPECT_TRUE(CallTimes("IsRewardedVideoAvailable").empty());
    EXPECT_TRUE(CallTimes("LoadInterstitial").empty());
    EXPECT_TRUE(CallTimes("LoadBanner").empty());
    Services::DataManager::SetISLevelUpMediationIsInitialized(true);
    RunUntilTime(20.25);
    EXPECT_EQ(CallTimes("IsRewardedVideoAvailable"), std::vector<double>{20.25});
    EXPECT_EQ(CallTimes("LoadBanner"), std::vector<double>{20.25});
}

TEST_F(RequestCadenceTest, RewardedIsReRequestedEvery240SecondsWithOneAvailableReport) {
    auto& ads = CreateAds();
    Listen(ads);
    RunUntilTime(490);
    // Passes fall every 1.25 s from 5.25; the first at or beyond 240 s after the last request.
    EXPECT_EQ(CallTimes("IsRewardedVideoAvailable"), (std::vector<double>{5.25, 245.25, 485.25}));
    std::vector<Announcement> rewarded;
    for (auto& a : announcements)
        if (a.rewarded) rewarded.push_back(a);
    EXPECT_EQ(rewarded, (std::vector<Announcement>{{true, true, 1.0},
                                                   {true, false, 5.25},
                                                   {true, true, 5.25},
                                                   {true, false, 245.25},
                                                   {true, true, 245.25},
                                                   {true, false, 485.25},
                                                   {true, true, 485.25}}));
    int available = 0;
    for (auto& r : IronSourceReports()) available += r.type == "Available";
    EXPECT_EQ(available, 1 + 3 + 1) << "the service's own announcement, one per request, the interstitial's";
}

TEST_F(RequestCadenceTest, InterstitialAtExactly240SecondsIsNotAnnouncedUnavailable) {
    auto& ads = CreateAds();
    ASSERT_TRUE(ads.SetPlacementActive("AL", true).ok());
    Listen(ads);
    RunUntilTime(245.25);
    EXPECT_EQ(CallTimes("LoadInterstitial"), std::vector<double>{5.25});
    auto interstitial = [&] {
        std::vector<Announcement> out;
        for (auto& a : announcements)
            if (!a.rewarded) out.push_back(a);
        return out;
    };
    EXPECT_EQ(interstitial(), (std::vector<Announcement>{{false, true, 6.25}}));
    RunUntilTime(246.5);
    EXPECT_EQ(interstitial(), (std::vector<Announcement>{{false, true, 6.25}, {false, false, 246.5}}));
    EXPECT_TRUE(ads.IsAdAvailable(AdPlacements::After_Level)) << "the adapter still holds the loaded interstitial";
    EXPECT_EQ(CallTimes("LoadInterstitial").size(), 1u) << "a loaded interstitial is not loaded again";
}

TEST_F(RequestCadenceTest, NotAvailableHoldsInterstitialRequestsFor3000Seconds) {
    mediation.QueueInterstitialLoadResults({false});
    CreateAds();
    RunUntilTime(3006.25);
    EXPECT_EQ(CallTimes("LoadInterstitial"), std::vector<double>{5.25});
    RunUntilTime(3007);
    // The failure came at 6.25; the first pass 3000 s later falls at 3006.5.
    EXPECT_EQ(CallTimes("LoadInterstitial"), (std::vector<double>{5.25, 3006.5}));
}

TEST_F(RequestCadenceTest, AvailableReportClearsTheHoldOnlyWhileListenersExist) {
    for (bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "with a listener" : "without listeners");
        // A fresh world per case: the rewarded video fails first and arrives 10 s later.
        Sim::SimMediationScript script = CertainMediation();
        script.rewardedFill = 0;
        script.rewardedRetrySeconds = 10;
        Sim::SimMediationSdk sdk(*engine, script, 3);
        Services::Context().mediation = &sdk;
        if (AdsHelper::Instance) engine->Destroy(AdsHelper::Instance->gameObject());
        double start = Now();
        auto& ads = CreateAds();
        if (listening) ads.OnAvailabilityChanged.Subscribe([](bool, bool) {});
        RunUntilTime(start + 2);
        ASSERT_TRUE(ads.Mediation_Network->Last_RewardedVideo_UnAvailbleError_Time.has_value());
        sdk.Script().rewardedFill = 1;
        RunUntilTime(start + 30);
        EXPECT_TRUE(ads.Mediation_Network->IsRewardedAdAvailable);
        EXPECT_EQ(ads.Mediation_Network->Last_RewardedVideo_UnAvailbleError_Time.has_value(), !listening);
        EXPECT_EQ(sdk.CountOf("IsRewardedVideoAvailable"), listening ? 1 : 0);
        Services::Context().mediation = &mediation;
        engine->Destroy(ads.gameObject());
    }
}

TEST_F(RequestCadenceTest, RemoveAdsBalanceStopsInterstitialRequestsOnly) {
    SetRemoveAdsBalance(1);
    CreateAds();
    RunUntilTime(30);
    EXPECT_TRUE(CallTimes("LoadInterstitial").empty());
    EXPECT_EQ(CallTimes("IsRewardedVideoAvailable").size(), 1u);
}

TEST_F(RequestCadenceTest, NoRequestOfAKindWhileItsAdIsOnScreen) {
    mediation.Script().adSeconds = 600;
    auto& ads = CreateAds();
    ASSERT_TRUE(ads.SetPlacementActive("AL", true).ok());
    RunUntilTime(7);
    ads.ShowAd(AdPlacements::After_Level);
    RunUntilTime(607);
    EXPECT_EQ(CallTimes("LoadInterstitial"), std::vector<double>{5.25});
    RunUntilTime(610);
    // Closed at 607, answered at 607.25; the next pass falls at 607.75.
    EXPECT_EQ(CallTimes("LoadInterstitial"), (std::vector<double>{5.25, 607.75}));
}

}  // namespace
}  // namespace Orvane::Testing
