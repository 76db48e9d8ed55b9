// The simulated mediation service itself: the same seed gives the same session, and its
// scripted availability changes arrive when asked.
#include <gtest/gtest.h>

#include "support/AdsFixture.h"

namespace Orvane::Testing {
namespace {

class SimMediationSdkTest : public AdsFixture {
protected:
    // A session of chance: half the loads fail, some shows fail, some rewards are withheld.
    static Sim::SimMediationScript Chancy() {
        Sim::SimMediationScript script;
        script.interstitialFill = 0.5;
        script.rewardedFill = 0.5;
        script.rewardedRetrySeconds = 5;
        script.rewardChance = 0.5;
        script.showFailureChance = 0.2;
        return script;
    }
    // Plays one seeded session and returns what the service reported. The local sdk stands in for
    // the fixture's mediation through the context pointer, so that pointer has to be switched
    // before CreateAds and switched back before sdk goes out of scope.
    std::vector<std::string> Session(std::uint64_t seed) {
        Sim::SimMediationSdk sdk(*engine, Chancy(), seed);
        Sim::SimMediationSdk* previous = &mediation;
        Services::Context().mediation = &sdk;
        // An AdsHelper left from an earlier session was created while another service was in the
        // context, so it goes before a new one is made.
        if (AdsHelper::Instance) engine->Destroy(AdsHelper::Instance->gameObject());
        auto& ads = CreateAds();
        for (const char* code : {"AL", "WF"}) EXPECT_TRUE(ads.SetPlacementActive(code, true).ok());
        double end = Now() + 300;
        while (Now() < end) {
            ads.ShowAd(AdPlacements::After_Level);
            ads.ShowAd(AdPlacements::Wheel_Fortune);
            Run(10);
        }
        // The ads object is destroyed while sdk still exists, because sdk is a local that ends
        // with this function.
        engine->Destroy(ads.gameObject());
        Services::Context().mediation = previous;
        return sdk.Notifications();
    }
};

TEST_F(SimMediationSdkTest, SameSeedSameSessionOtherSeedAnother) {
    auto first = Session(5);
    auto again = Session(5);
    auto other = Session(6);
    // Without a minimum length, two empty sessions would pass the equality check below.
    EXPECT_GT(first.size(), 20u);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

TEST_F(SimMediationSdkTest, ScriptedRewardedChangesArriveOnTime) {
    // A load time of 10000 s keeps ordinary loads out of this short run, so the changes at 2 s and
    // 4 s alone decide availability.
    mediation.Script().rewardedLoadSeconds = 10000;
    mediation.Script().rewardedChanges = {{2, true}, {4, false}};
    auto& ads = CreateAds();
    RunUntilTime(2);
    EXPECT_TRUE(ads.Mediation_Network->IsRewardedAdAvailable);
    RunUntilTime(4);
    EXPECT_FALSE(ads.Mediation_Network->IsRewardedAdAvailable);
    EXPECT_EQ(IronSourceReports(), (std::vector<AvailabilityRecord>{{"Available", "", 0}, {"NotAvailable", "", 1}}));
}

}  // namespace
}  // namespace Orvane::Testing
