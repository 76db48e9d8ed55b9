// Rules of the ad flow that hold across its steps: start-up runs once, ad timing follows the
// real-time clock whatever the game speed, pacing concerns interstitials only, and the order
// in which a show reaches the service and the listeners.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/AdsFixture.h"

namespace Orvane::Testing {
namespace {

class AdFlowRulesTest : public AdsFixture {};

TEST_F(AdFlowRulesTest, AwakeLogsItsTwoLinesInOrder) {
    CreateAds(false);
    std::vector<std::string> lines;
    for (auto& entry : log().Entries())
        if (entry.message.find("ads helper") != std::string::npos) lines.push_back(entry.message);
    EXPECT_EQ(lines, (std::vector<std::string>{"ads helper in awake Mediation_Network equals IronSourceMediation",
                                               "ads helper in awake"}));
}

TEST_F(AdFlowRulesTest, InitializeMovesBothFetchTimesBackAndRunsOnce) {
    auto& ads = CreateAds(false);
    RunUntilTime(2);
    ads.Initialize();
    EXPECT_TRUE(ads.IsInitialized);
    EXPECT_DOUBLE_EQ(ads.InitializationTime, 2);
    EXPECT_DOUBLE_EQ(ads.RewardedVideo_FetchTime, 2 - 241);
    EXPECT_DOUBLE_EQ(ads.Interstitial_FetchTime, 2 - 241);

    RunUntilTime(4);
    ads.Initialize();
    EXPECT_DOUBLE_EQ(ads.InitializationTime, 2) << "a second call changes nothing";
    EXPECT_EQ(mediation.CountOf("Init"), 1);
    RunUntilTime(7.5);
    EXPECT_EQ(CallTimes("IsRewardedVideoAvailable"), std::vector<double>{7.25}) << "5 s after the first call";

    // Handlers subscribed once: one reward announcement and one answer per show.
    ASSERT_TRUE(ads.SetPlacementActive("WF", true).ok());
    ASSERT_TRUE(ads.IsAdAvailable(AdPlacements::Wheel_Fortune));
    int rewards = 0, answers = 0;
    ads.OnVideoRewarded.Subscribe([&](AdPlacements) { ++rewards; });
    ads.ShowAd(AdPlacements::Wheel_Fortune, [&](bool) { ++answers; });
    RunUntilTime(14);
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(answers, 1);
}

// The game pauses by slowing its time almost to a stop; the ad flow keeps real time.
TEST_F(AdFlowRulesTest, RequestsAndAnswersFollowRealTimeWhileTheGameIsPaused) {
    engine->SetTimeScale(0.0001f);
    auto& ads = CreateAds();
    ASSERT_TRUE(ads.SetPlacementActive("AL", true).ok());
    RunUntilTime(5.5);
    EXPECT_EQ(CallTimes("LoadInterstitial"), std::vector<double>{5.25});
    RunUntilTime(7);
    bool answered = false;
    ads.ShowAd(AdPlacements::After_Level, [&](bool shown) { answered = shown; });
    RunUntilTime(12.25);  // closed at 12, answered in the next frame
    EXPECT_TRUE(answered);
}

TEST_F(AdFlowRulesTest, PacingRulesLeaveRewardedVideosAlone) {
    auto& ads = CreateAds();
    ASSERT_TRUE(ads.SetPlacementActive("WF", true).ok());
    ads.IsCountSecondsAfterFirstAd = true;
    ads.SetIntervalSecondsForInterstitialAd("600");
    RunUntilTime(7);
    ads.ShowAd(AdPlacements::Wheel_Fortune);
    EXPECT_TRUE(NoAds().empty());
    EXPECT_EQ(WatchedAds(), std::vector<std::string>{"wheel_fortune"});
    EXPECT_FLOAT_EQ(ads.SecondsSinceLatestInterstitialAd, 0) << "only an interstitial start moves the clock";
}

TEST_F(AdFlowRulesTest, PositiveOccurrencePassesWhileTheCountStaysAtZero) {
    auto& ads = CreateAds();
    ASSERT_TRUE(ads.SetPlacementActive("AL", true).ok());
    ads.SetAfterLevelOccurrence("2");
    RunUntilTime(7);
    ads.ShowAd(AdPlacements::After_Level);
    EXPECT_TRUE(NoAds().empty());
    EXPECT_EQ(WatchedAds(), std::vector<std::string>{"afterlevel"});
}

TEST_F(AdFlowRulesTest, ShowReachesTheServiceBeforeListenersHearTheKindIsGone) {
    for (bool rewarded : {false, true}) {
        SCOPED_TRACE(rewarded ? "rewarded" : "interstitial");
        auto& ads = AdsHelper::Instance ? *AdsHelper::Instance : CreateAds();
        ASSERT_TRUE(ads.SetPlacementActive(rewarded ? "WF" : "AL", true).ok());
        AdPlacements placement = rewarded ? AdPlacements::Wheel_Fortune : AdPlacements::After_Level;
        ASSERT_TRUE(RunUntilTrue([&] { return ads.IsAdAvailable(placement); }, 30));
        ads.SetAd(true, rewarded);  // announced available before any listener existed
        const char* showCall = rewarded ? "ShowRewardedVideo" : "ShowInterstitial";
        std::vector<int> showsSeen;
        std::vector<bool> onGoingSeen;
        auto token = ads.OnAvailabilityChanged.Subscribe([&](bool kind, bool available) {
            if (kind != rewarded || available) return;
            showsSeen.push_back(mediation.CountOf(showCall));
            onGoingSeen.push_back(rewarded ? ads.IsRewardedAdOnGoing : ads.IsInterstitialAdOnGoing);
        });
        int showsBefore = mediation.CountOf(showCall);
        ads.ShowAd(placement);
        ads.OnAvailabilityChanged.Unsubscribe(token);
        EXPECT_EQ(showsSeen, std::vector<int>{showsBefore + 1});
        EXPECT_EQ(onGoingSeen, std::vector<bool>{true});
        RunUntilTime(Now() + 6);
    }
}

// At real frame rates the status routine runs on nearly every frame: passes start just past
// 5 s, come just over a second apart, and a closed ad is answered 0.15 s after the frame that
// delivered its close.
TEST_F(AdFlowRulesTest, CadenceAndAnswerDelayAtRealFrameRates) {
    for (double fps : {60.0, 200.0}) {
        SCOPED_TRACE(fps);
        if (AdsHelper::Instance) engine->Destroy(AdsHelper::Instance->gameObject());
        engine->Tick(1.0 / fps);
        const double frame = 1.0 / fps;
        const double start = Now();
        auto& ads = CreateAds();
        ASSERT_TRUE(ads.SetPlacementActive("AL", true).ok());
        std::vector<double> passes;
        double last = ads.LastCheckTime;
        while (Now() < start + 12) {
            engine->Tick(frame);
            if (ads.LastCheckTime != last) passes.push_back(last = ads.LastCheckTime);
        }
        ASSERT_GE(passes.size(), 5u);
        EXPECT_GT(passes.front() - start, 5.0);
        EXPECT_LE(passes.front() - start, 5.0 + 2 * frame + 1e-4);  // the clock is read in single precision
        for (std::size_t i = 1; i < passes.size(); ++i) {
            EXPECT_GT(passes[i] - passes[i - 1], 1.0);
            EXPECT_LE(passes[i] - passes[i - 1], 1.0 + 2 * frame + 1e-4);
        }

        ASSERT_TRUE(ads.IsAdAvailable(AdPlacements::After_Level));
        double answeredAt = -1;
        double shownAt = Now();
        ads.ShowAd(AdPlacements::After_Level, [&](bool) { answeredAt = Now(); });
        ASSERT_TRUE(engine->RunUntil([&] { return answeredAt >= 0; }, 10, fps));
        // The service closes the ad 5 s after the show; its close reaches the flow within a frame.
        EXPECT_GE(answeredAt - shownAt, 5.15 - 1e-6);
        EXPECT_LE(answeredAt - shownAt, 5.15 + 3 * frame);
    }
}

// The counters the game's analytics read must be fresh at every step that records or answers.
TEST_F(AdFlowRulesTest, EachStepRefreshesThePlayerDataFirst) {
    int refreshes = 0;
    Services::DataManager::SetData_Actioin = [&] { ++refreshes; };
    auto& ads = CreateAds();
    ASSERT_TRUE(ads.SetPlacementActive("AL", true).ok());
    RunUntilTime(7);
    struct Step {
        const char* name;
        std::function<void()> run;
        int refreshes;
    };
    const Step steps[] = {
        {"availability query", [&] { (void)ads.IsAdAvailable(AdPlacements::After_Level); }, 1},
        {"show of an unknown placement", [&] { ads.ShowAd(static_cast<AdPlacements>(42)); }, 1},
        {"refused show", [&] { ads.ShowAd(AdPlacements::After_Play_Button); }, 1},
        {"show: request, availability test, start", [&] { ads.ShowAd(AdPlacements::After_Level); }, 3},
        {"close, before the answer", [&] { RunUntilTime(12.25); }, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        refreshes = 0;
        step.run();
        EXPECT_EQ(refreshes, step.refreshes);
    }
    Services::DataManager::SetData_Actioin = nullptr;
}

// A reward that the service sends just after the close still counts when it reaches the flow
// within the 0.15 s before the answer; one sent later does not.
TEST_F(AdFlowRulesTest, RewardAfterTheCloseCountsOnlyWithinTheAnswerDelay) {
    constexpr double fps = 60;
    struct Case {
        double rewardAfterCloseSeconds;
        bool expected;
    };
    for (const Case& c : {Case{0.05, true}, Case{0.1, true}, Case{0.3, false}}) {
        SCOPED_TRACE(c.rewardAfterCloseSeconds);
        mediation.Script().rewardBeforeCloseSeconds = -c.rewardAfterCloseSeconds;
        auto& ads = AdsHelper::Instance ? *AdsHelper::Instance : CreateAds();
        ASSERT_TRUE(ads.SetPlacementActive("WF", true).ok());
        ASSERT_TRUE(engine->RunUntil([&] { return ads.IsAdAvailable(AdPlacements::Wheel_Fortune); }, 30, fps));
        std::optional<bool> answer;
        ads.ShowAd(AdPlacements::Wheel_Fortune, [&](bool rewarded) { answer = rewarded; });
        ASSERT_TRUE(engine->RunUntil([&] { return answer.has_value(); }, 10, fps));
        EXPECT_EQ(answer, c.expected);
        engine->RunFor(1, fps);
    }
}

}  // namespace
}  // namespace Orvane::Testing
