// Which test of the show chain refuses, with which reason word, and in which order the
// caller's answer and the no-ad event come.
#include <gtest/gtest.h>

#include <functional>

#include "support/AdsFixture.h"

namespace Orvane::Testing {
namespace {

// AnswerFirst means that the caller's callback runs before the no-ad event is recorded, EventFirst
// that the event is already there when the callback runs.
enum class Order { AnswerFirst, EventFirst };

struct RefusalCase {
    const char* name;
    AdPlacements placement;
    // Runs after the orchestrator is created and before the clock moves, so it can change switches
    // and pacing that the show will then meet.
    std::function<void(AdsHelper&, AdsFixture&)> arrange;
    // At 7 seconds an interstitial has loaded, so the refusal comes from the tested rule; at 0.5
    // nothing has loaded yet, which is itself the tested reason.
    double showAtSeconds;
    const char* type;
    const char* reason;
    Order order;
};

// The using declaration makes a fixture helper public, because the lambdas in the table are not
// members and reach it through a cast.
class DecisionChainTest : public AdsFixture, public ::testing::WithParamInterface<RefusalCase> {
public:
    using AdsFixture::SetRemoveAdsBalance;
};

void Enable(AdsHelper& ads, const char* code) { ASSERT_TRUE(ads.SetPlacementActive(code, true).ok()); }

// Where two rules could refuse, the expected reason fixes their order. In the first case
// After_Level is also disabled, yet "RemoveAds" is reported; in the second the balance does not
// matter to a rewarded placement, so the switch refuses.
const RefusalCase kRefusals[] = {
    {"RemoveAdsComesBeforeTheSwitch", AdPlacements::After_Level,
     [](AdsHelper&, AdsFixture& f) { static_cast<DecisionChainTest&>(f).SetRemoveAdsBalance(1); }, 7, "afterlevel",
     "RemoveAds", Order::AnswerFirst},
    {"RemoveAdsBalanceDoesNotRefuseRewarded", AdPlacements::Wheel_Fortune,
     [](AdsHelper&, AdsFixture& f) { static_cast<DecisionChainTest&>(f).SetRemoveAdsBalance(3); }, 7, "wheel_fortune",
     "Disabled", Order::AnswerFirst},
    {"DisabledInterstitial", AdPlacements::After_Play_Button, [](AdsHelper&, AdsFixture&) {}, 7, "after_play_button",
     "Disabled", Order::AnswerFirst},
    {"NegativeOccurrence", AdPlacements::After_Level,
     [](AdsHelper& ads, AdsFixture&) {
         Enable(ads, "AL");
         ads.SetAfterLevelOccurrence("-1");
     },
     7, "afterlevel", "CLO", Order::AnswerFirst},
    {"IntervalNotYetPassed", AdPlacements::After_Level,
     [](AdsHelper& ads, AdsFixture&) {
         // Only 7 of the 60 seconds have passed at the show. The interval applies even though no
         // interstitial has been shown yet.
         Enable(ads, "AL");
         ads.SetIntervalSecondsForInterstitialAd("60");
     },
     7, "afterlevel", "AllowedInterval", Order::EventFirst},
    {"FirstInterstitialSkipped", AdPlacements::After_Level,
     [](AdsHelper& ads, AdsFixture&) {
         Enable(ads, "AL");
         ads.IsCountSecondsAfterFirstAd = true;
     },
     7, "afterlevel", "SkipFirstAd", Order::EventFirst},
    {"NothingLoadedInterstitial", AdPlacements::After_Level, [](AdsHelper& ads, AdsFixture&) { Enable(ads, "AL"); },
     0.5, "afterlevel", "NotAvailable", Order::AnswerFirst},
    {"NothingLoadedRewarded", AdPlacements::Continue, [](AdsHelper& ads, AdsFixture&) { Enable(ads, "AC"); }, 0.5,
     "continue", "NotAvailable", Order::AnswerFirst},
};

TEST_P(DecisionChainTest, RefusesWithItsReasonInItsOrder) {
    const RefusalCase& c = GetParam();
    auto& ads = CreateAds();
    c.arrange(ads, *this);
    RunUntilTime(c.showAtSeconds);
    // The callback notes how many no-ad events exist at the moment it is called: 0 means the
    // answer came first, 1 means the event did. Checking afterwards could not tell the two apart.
    std::vector<std::size_t> eventsSeenByAnswer;
    std::vector<bool> answers;
    ads.ShowAd(c.placement, [&](bool shown) {
        answers.push_back(shown);
        eventsSeenByAnswer.push_back(NoAds().size());
    });
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(NoAds(), (std::vector<NoAdRecord>{{c.type, c.reason}}));
    ASSERT_EQ(eventsSeenByAnswer.size(), 1u);
    EXPECT_EQ(eventsSeenByAnswer[0], c.order == Order::AnswerFirst ? 0u : 1u);
    EXPECT_TRUE(WatchedAds().empty());
    EXPECT_EQ(mediation.CountOf("ShowInterstitial") + mediation.CountOf("ShowRewardedVideo"), 0);
}

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Refusals, DecisionChainTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

class PacingTest : public AdsFixture {};

// The clock starts with the show at 7 s. At 37 s only 30 s have passed and at 66.75 s only 59.75,
// so both are refused; at 67 s exactly 60 have passed and the ad is shown, so the limit is
// inclusive.
TEST_F(PacingTest, IntervalCountsFromTheLastInterstitialStart) {
    auto& ads = CreateAds();
    Enable(ads, "AL");
    RunUntilTime(7);
    ads.ShowAd(AdPlacements::After_Level);
    ASSERT_EQ(WatchedAds(), std::vector<std::string>{"afterlevel"});
    EXPECT_FLOAT_EQ(ads.SecondsSinceLatestInterstitialAd, 7);
    ads.SetIntervalSecondsForInterstitialAd("60");

    RunUntilTime(37);
    ASSERT_TRUE(ads.IsAdAvailable(AdPlacements::After_Level)) << "the next interstitial has loaded";
    ads.ShowAd(AdPlacements::After_Level);
    EXPECT_EQ(NoAds(), (std::vector<NoAdRecord>{{"afterlevel", "AllowedInterval"}}));

    RunUntilTime(66.75);
    ads.ShowAd(AdPlacements::After_Level);
    EXPECT_EQ(NoAds().size(), 2u) << "a quarter second short of the interval";
    RunUntilTime(67);
    ads.ShowAd(AdPlacements::After_Level);
    EXPECT_EQ(NoAds().size(), 2u);
    EXPECT_EQ(WatchedAds().size(), 2u);
}

// With just 7 of 60 seconds gone the first refusal is still "SkipFirstAd", so the skip is decided
// before the interval. The skip sets the clock to 7, which refuses the show at 37 s and allows the
// one at 67.25 s.
TEST_F(PacingTest, SkippedFirstChanceStartsTheIntervalClock) {
    auto& ads = CreateAds();
    Enable(ads, "AL");
    ads.IsCountSecondsAfterFirstAd = true;
    ads.SetIntervalSecondsForInterstitialAd("60");
    RunUntilTime(7);
    ads.ShowAd(AdPlacements::After_Level);
    EXPECT_FLOAT_EQ(ads.SecondsSinceLatestInterstitialAd, 7);
    RunUntilTime(37);
    ads.ShowAd(AdPlacements::After_Level);
    RunUntilTime(67.25);
    ads.ShowAd(AdPlacements::After_Level);
    EXPECT_EQ(NoAds(), (std::vector<NoAdRecord>{{"afterlevel", "SkipFirstAd"}, {"afterlevel", "AllowedInterval"}}));
    EXPECT_EQ(WatchedAds(), std::vector<std::string>{"afterlevel"});
}

// The value 42 matches no known placement. The callback still gets exactly one answer, and the
// second call shows that leaving the callback out is accepted.
TEST_F(PacingTest, UnknownPlacementAnswersFalseWithoutAnEvent) {
    auto& ads = CreateAds();
    RunUntilTime(7);
    int answers = 0;
    ads.ShowAd(static_cast<AdPlacements>(42), [&](bool shown) {
        EXPECT_FALSE(shown);
        ++answers;
    });
    ads.ShowAd(static_cast<AdPlacements>(42));
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(NoAds().empty());
}

}  // namespace
}  // namespace Orvane::Testing
