// When the orchestrator asks the mediation service for ads: not in the first 5 s, at most
// once per second, every 240 s per kind, and not for a while after a "not available" report
// (30 s, doubling with each further report up to 3000 s) unless an "available" report reaches
// listeners.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/AdsFixture.h"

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
        ads.OnAvailabilityChanged.Subscribe([this](bool rewarded, bool available) {
            announcements.push_back({rewarded, available, Now()});
        });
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

// Consecutive "not available" reports of a kind hold its requests back for 30 s, then twice as
// long each time up to 3000 s; a load that succeeds starts the doubling again.
TEST_F(RequestCadenceTest, NotAvailableHoldsDoubleUpTo3000SecondsAndALoadResetsThem) {
    using Sim::SimMediationSdk;
    const std::vector<double> holds{30, 60, 120, 240, 480, 960, 1920, 3000, 3000};
    struct Case {
        const char* name;
        const char* loadCall;
        std::function<std::optional<double>(AdsHelper&)> reportedAt;
        std::function<void(SimMediationSdk&)> failAgain;                // the kind's next answer is "not available"
        std::function<void(SimMediationSdk&, AdsHelper&)> succeedOnce;  // one load succeeds, then failures
    };
    const Case cases[] = {
        {"interstitial", "LoadInterstitial",
         [](AdsHelper& ads) { return ads.Mediation_Network->Last_Interstitial_UnAvailbleError_Time; },
         [](SimMediationSdk&) {},  // every load fails while the fill is 0
         [this](SimMediationSdk& sdk, AdsHelper& ads) {
             sdk.QueueInterstitialLoadResults({true});
             ASSERT_TRUE(RunUntilTrue([&] { return ads.IsAdAvailable(AdPlacements::After_Level); }, 4000));
             ads.ShowAd(AdPlacements::After_Level);  // the next load comes after the close, and fails
         }},
        {"rewarded video", "IsRewardedVideoAvailable",
         [](AdsHelper& ads) { return ads.Mediation_Network->Last_RewardedVideo_UnAvailbleError_Time; },
         [](SimMediationSdk& sdk) { sdk.SetRewardedAvailable(false); },
         [this](SimMediationSdk& sdk, AdsHelper& ads) {
             sdk.SetRewardedAvailable(true);
             ASSERT_TRUE(RunUntilTrue([&] { return ads.Mediation_Network->IsRewardedAdAvailable; }, 5));
             sdk.SetRewardedAvailable(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim::SimMediationScript script = CertainMediation();
        script.interstitialFill = 0;
        script.rewardedFill = 0;
        script.rewardedRetrySeconds = 1e6;  // the service itself reports no fill once, at 1 s
        SimMediationSdk sdk(*engine, script, 5);
        Services::Context().mediation = &sdk;
        auto& ads = CreateAds();
        ASSERT_TRUE(ads.SetPlacementActive("AL", true).ok());
        auto requests = [&] {
            std::vector<double> times;
            for (auto& call : sdk.Calls())
                if (call.name == c.loadCall) times.push_back(call.atSeconds);
            return times;
        };
        // The time from the next report to the next request of the kind.
        std::optional<double> lastReport;
        auto nextHold = [&] {
            EXPECT_TRUE(RunUntilTrue(
                [&] {
                    auto at = c.reportedAt(ads);
                    return at && at != lastReport;
                },
                10));
            lastReport = c.reportedAt(ads);
            std::size_t before = requests().size();
            EXPECT_TRUE(RunUntilTrue([&] { return requests().size() > before; }, 3100));
            double gap = requests().back() - lastReport.value_or(0);
            c.failAgain(sdk);
            return gap;
        };
        // The hold, and at most one request pass (1.25 s) more.
        auto expectHold = [](double gap, double hold) {
            EXPECT_GE(gap, hold);
            EXPECT_LE(gap, hold + 1.25 + 1e-3);
        };
        for (std::size_t i = 0; i < holds.size(); ++i) {
            SCOPED_TRACE("report " + std::to_string(i + 1));
            expectHold(nextHold(), holds[i]);
        }
        RunUntilTime(Now() + 0.5);  // a failure sent after the last request reaches the adapter
        lastReport = c.reportedAt(ads);
        c.succeedOnce(sdk, ads);
        expectHold(nextHold(), 30);
        Services::Context().mediation = &mediation;
        engine->Destroy(ads.gameObject());
        RunUntilTime(Now() + 1);
    }
}

// A held kind does not hold the other.
TEST_F(RequestCadenceTest, ANotAvailableReportHoldsOnlyItsKind) {
    mediation.Script().rewardedFill = 0;
    mediation.Script().rewardedRetrySeconds = 1e6;  // one report, at 1 s
    auto& ads = CreateAds();
    RunUntilTime(2);
    ASSERT_EQ(ads.Mediation_Network->Last_RewardedVideo_UnAvailbleError_Time, std::optional<double>(1.0));
    RunUntilTime(31);
    EXPECT_TRUE(CallTimes("IsRewardedVideoAvailable").empty());
    EXPECT_GT(CallTimes("LoadInterstitial").size(), 0u) << "the other kind is not held";
    RunUntilTime(32);
    // 30 s after the report, on the first pass at or after 31 s.
    EXPECT_EQ(CallTimes("IsRewardedVideoAvailable"), std::vector<double>{31.5});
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
