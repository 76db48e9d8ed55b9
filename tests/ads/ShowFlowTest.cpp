// Shown ads: what the caller is told and when, rewards, a second show while one is on screen,
// and a show the mediation service could not make.
#include <gtest/gtest.h>

#include <optional>

#include "support/AdsFixture.h"

namespace Orvane::Testing {
namespace {

class ShowFlowTest : public AdsFixture {
protected:
    // Records the single answer a show gets and when it came.
    struct Answer {
        std::optional<bool> value;
        double at = -1;
        // Counted because value and at keep just the latest answer; a second one would otherwise
        // go unnoticed.
        int count = 0;
    };
    // The callback keeps a reference to answer and runs when the show ends, so the Answer has to
    // outlive the show; tests run the clock past the end before it leaves scope.
    Services::ShowAdCallback Into(Answer& answer) {
        return [this, &answer](bool shown) {
            answer.value = shown;
            answer.at = Now();
            ++answer.count;
        };
    }
    // Switches on an interstitial placement (AL) and a rewarded one (WF), then runs to 7 s.
    // Requests first go out at 5.25 s and the interstitial is loaded at 6.25 s, so both kinds are
    // available by then. Absolute times in the tests, such as 12.25, count on a show starting at
    // 7.
    AdsHelper& ReadyAds() {
        auto& ads = CreateAds();
        EXPECT_TRUE(ads.SetPlacementActive("AL", true).ok());
        EXPECT_TRUE(ads.SetPlacementActive("WF", true).ok());
        RunUntilTime(7);
        EXPECT_TRUE(ads.IsAdAvailable(AdPlacements::After_Level));
        EXPECT_TRUE(ads.IsAdAvailable(AdPlacements::Wheel_Fortune));
        return ads;
    }
};

TEST_F(ShowFlowTest, InterstitialAnswersTrueAFrameAfterItCloses) {
    auto& ads = ReadyAds();
    Answer answer;
    ads.ShowAd(AdPlacements::After_Level, Into(answer));
    EXPECT_EQ(mediation.CountOf("ShowInterstitial"), 1);
    EXPECT_EQ(WatchedAds(), std::vector<std::string>{"afterlevel"});
    EXPECT_TRUE(ads.IsInterstitialAdOnGoing);
    EXPECT_EQ(ads.Mediation_Network->CurrentShownAd, "afterlevel");
    EXPECT_FALSE(ads.IsAdAvailable(AdPlacements::After_Level)) << "showing takes the loaded interstitial";

    RunUntilTime(12);  // closed in this frame; the answer waits 0.15 s
    EXPECT_EQ(answer.count, 0);
    // Shown at 7 s and closed at 12 s, the ad is due its answer at 12.15 s; frames are 0.25 s
    // apart, so it comes at 12.25 s.
    RunUntilTime(12.25);
    EXPECT_EQ(answer.value, true);
    EXPECT_FALSE(ads.IsInterstitialAdOnGoing);
    EXPECT_EQ(ads.Mediation_Network->CurrentShownAd, "");
    // The stored callback has to be dropped with the show, since it refers to the caller's answer
    // and a later end notice must not reach it.
    EXPECT_FALSE(ads.InterstitialAdCallback);
}

TEST_F(ShowFlowTest, RewardedOutcomeDependsOnTheRewardReachingTheFlowBeforeTheAnswer) {
    struct Case {
        const char* name;
        double rewardChance;
        double rewardBeforeCloseSeconds;
        bool expected;
    };
    // A negative lead puts the reward after the close. With the close 5 s and the answer 5.25 s
    // after the show, the rows place the reward at 4.5 s, at 5 s, nowhere, and at 5.5 s, which is
    // too late to count.
    const Case cases[] = {
        {"reward half a second before the close", 1, 0.5, true},
        {"reward in the same instant as the close", 1, 0, true},
        {"no reward", 0, 0.5, false},
        {"reward after the answer", 1, -0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mediation.Script().rewardChance = c.rewardChance;
        mediation.Script().rewardBeforeCloseSeconds = c.rewardBeforeCloseSeconds;
        // Later cases go on with the helper the first one made, because ReadyAds would create
        // another.
        auto& ads = AdsHelper::Instance ? *AdsHelper::Instance : ReadyAds();
        RunUntilTrue([&] { return ads.IsAdAvailable(AdPlacements::Wheel_Fortune); }, 30);
        Answer answer;
        std::vector<AdPlacements> rewarded;
        auto token = ads.OnVideoRewarded.Subscribe([&](AdPlacements kind) { rewarded.push_back(kind); });
        double shownAt = Now();
        ads.ShowAd(AdPlacements::Wheel_Fortune, Into(answer));
        EXPECT_TRUE(ads.IsRewardedAdOnGoing);
        RunUntilTime(shownAt + 6);
        // The handler writes to a vector local to this pass of the loop, so it is removed before
        // that vector goes.
        ads.OnVideoRewarded.Unsubscribe(token);
        EXPECT_EQ(answer.count, 1);
        EXPECT_EQ(answer.value, c.expected);
        EXPECT_DOUBLE_EQ(answer.at, shownAt + 5.25);
        EXPECT_FALSE(ads.IsRewardedAdOnGoing);
        // A reward that comes after the show ended names no placement, so nothing is raised.
        EXPECT_EQ(rewarded.size(), c.expected ? 1u : 0u);
        if (!rewarded.empty()) {
            EXPECT_EQ(rewarded[0], AdPlacements::Wheel_Fortune);
        }
    }
}

TEST_F(ShowFlowTest, SecondInterstitialWhileOneShowsIsRefusedAndKeepsTheFirstAnswer) {
    auto& ads = ReadyAds();
    Answer first, second;
    ads.ShowAd(AdPlacements::After_Level, Into(first));
    ads.ShowAd(AdPlacements::After_Level, Into(second));
    // Refused before any time passes: the first show took the loaded interstitial, so nothing is
    // available for the second and the service is not asked again.
    EXPECT_EQ(second.value, false);
    EXPECT_EQ(NoAds(), (std::vector<NoAdRecord>{{"afterlevel", "NotAvailable"}}));
    RunUntilTime(12.25);
    EXPECT_EQ(first.value, true);
    EXPECT_EQ(second.count, 1);
    EXPECT_EQ(mediation.CountOf("ShowInterstitial"), 1);
}

TEST_F(ShowFlowTest, SecondRewardedWhileOneShowsReplacesTheStoredAnswer) {
    auto& ads = ReadyAds();
    Answer first, second;
    ads.ShowAd(AdPlacements::Wheel_Fortune, Into(first));
    // The service still has a video, as the adapter believes.
    mediation.SetRewardedAvailable(true);
    // Unlike an interstitial, a rewarded show is let through here while another is on screen. The
    // second callback replaces the stored first one, whose caller then gets no answer.
    ads.ShowAd(AdPlacements::Wheel_Fortune, Into(second));
    EXPECT_EQ(mediation.CountOf("ShowRewardedVideo"), 2);
    RunUntilTime(13);
    EXPECT_EQ(first.count, 0);
    EXPECT_EQ(second.value, true);
}

TEST_F(ShowFlowTest, ShowFailureFinishesTheShowLikeACloseWithoutReward) {
    for (AdPlacements placement : {AdPlacements::After_Level, AdPlacements::Wheel_Fortune}) {
        bool rewarded = placement == AdPlacements::Wheel_Fortune;
        SCOPED_TRACE(rewarded ? "rewarded" : "interstitial");
        auto& ads = AdsHelper::Instance ? *AdsHelper::Instance : ReadyAds();
        RunUntilTrue([&] { return ads.IsAdAvailable(placement); }, 30);
        const char* loadCall = rewarded ? "IsRewardedVideoAvailable" : "LoadInterstitial";
        int loadsBefore = mediation.CountOf(loadCall);
        mediation.FailNextShow();
        Answer answer;
        double shownAt = Now();
        ads.ShowAd(placement, Into(answer));
        RunUntilTime(shownAt + 0.25);  // the failure arrives 0.1 s after the show
        EXPECT_EQ(answer.count, 0);
        // The failure is handled on the frame at 0.25 s and the answer waits another 0.15 s, which
        // puts it on the frame at 0.5 s. A failed interstitial answers false, whereas one that
        // closes normally answers true.
        RunUntilTime(shownAt + 0.5);
        EXPECT_EQ(answer.value, false);
        EXPECT_FALSE(rewarded ? ads.IsRewardedAdOnGoing : ads.IsInterstitialAdOnGoing);
        EXPECT_EQ(ads.Mediation_Network->CurrentShownAd, "");
        RunUntilTime(shownAt + 3);
        EXPECT_GT(mediation.CountOf(loadCall), loadsBefore) << "requests of that kind go on";
    }
}

// A service that reports a failed show as failed and closed at once: the failed show is
// answered false once, and the show the caller starts from that answer keeps its own answer
// and reward.
TEST_F(ShowFlowTest, ShowReportedFailedAndClosedIsFinishedOnce) {
    mediation.Script().closedAfterShowFailure = true;
    for (AdPlacements placement : {AdPlacements::After_Level, AdPlacements::Wheel_Fortune}) {
        bool rewarded = placement == AdPlacements::Wheel_Fortune;
        SCOPED_TRACE(rewarded ? "rewarded" : "interstitial");
        auto& ads = AdsHelper::Instance ? *AdsHelper::Instance : ReadyAds();
        RunUntilTrue([&] { return ads.IsAdAvailable(placement); }, 30);
        std::vector<AdPlacements> rewards;
        auto token = ads.OnVideoRewarded.Subscribe([&](AdPlacements kind) { rewards.push_back(kind); });
        // The log still holds lines from the earlier pass of the loop, so the counts before and
        // after the show are compared.
        auto ignoredLines = [this] {
            int lines = 0;
            for (auto& entry : log().Entries())
                lines += entry.message.find("ignored a second end notice") != std::string::npos;
            return lines;
        };
        int ignoredBefore = ignoredLines();
        mediation.FailNextShow();
        Answer failed, next;
        // The retry starts inside the failed show's answer. The adapter's availability flag is set
        // by hand first, because the failed show used it up and the retry would be refused.
        ads.ShowAd(placement, [&](bool shown) {
            Into(failed)(shown);
            // The service still holds the ad that could not be shown; the caller tries again.
            if (rewarded)
                ads.Mediation_Network->IsRewardedAdAvailable = true;
            else
                ads.Mediation_Network->IsInterstitialAdAvailable = true;
            ads.ShowAd(placement, Into(next));
        });
        double shownAt = Now();
        // The failed show is answered at 0.5 s and the retry starts there, closing at 5.5 s and
        // answering at 5.75 s. At 1 s it must still be on screen, which it would not be if the
        // failed show's close notice were taken for its own.
        RunUntilTime(shownAt + 1);
        EXPECT_EQ(failed.value, false);
        EXPECT_EQ(failed.count, 1);
        EXPECT_EQ(next.count, 0) << "the next show is still on screen";
        EXPECT_TRUE(rewarded ? ads.IsRewardedAdOnGoing : ads.IsInterstitialAdOnGoing);
        EXPECT_EQ(ignoredLines() - ignoredBefore, 1);
        RunUntilTime(shownAt + 6);
        EXPECT_EQ(next.value, true);
        EXPECT_EQ(next.count, 1);
        EXPECT_EQ(rewards, rewarded ? std::vector<AdPlacements>{placement} : std::vector<AdPlacements>{});
        ads.OnVideoRewarded.Unsubscribe(token);
    }
}

TEST_F(ShowFlowTest, CallerMayAskForTheNextAdFromItsAnswer) {
    auto& ads = ReadyAds();
    Answer second;
    bool firstAnswered = false;
    ads.ShowAd(AdPlacements::Wheel_Fortune, [&](bool shown) {
        firstAnswered = true;
        EXPECT_TRUE(shown);
        mediation.SetRewardedAvailable(true);
        ads.Mediation_Network->IsRewardedAdAvailable = true;
        ads.ShowAd(AdPlacements::Wheel_Fortune, Into(second));
    });
    RunUntilTime(12.25);
    ASSERT_TRUE(firstAnswered);
    // The finished show has to be cleared before its callback runs; clearing it afterwards would
    // wipe the flag and the name the chained show has just set.
    EXPECT_TRUE(ads.IsRewardedAdOnGoing) << "the chained show is still on screen";
    EXPECT_EQ(ads.Mediation_Network->CurrentShownAd, "wheel_fortune");
    RunUntilTime(18);
    EXPECT_EQ(second.value, true);
}

TEST_F(ShowFlowTest, PauseIsForwardedAndFocusKept) {
    auto& ads = ReadyAds();
    engine->SendApplicationPause(true);
    EXPECT_FALSE(ads.hasFocused);
    engine->SendApplicationPause(false);
    EXPECT_TRUE(ads.hasFocused);
    engine->SendApplicationFocus(false);
    EXPECT_FALSE(ads.hasFocused);
    std::vector<std::string> pauses;
    for (auto& call : mediation.Calls())
        if (call.name == "OnApplicationPause") pauses.push_back(call.detail);
    // Two entries show that the later focus change was not passed on as a pause, although it
    // clears hasFocused just as a pause does.
    EXPECT_EQ(pauses, (std::vector<std::string>{"true", "false"}));
    ads.OnRace_Started();
    EXPECT_TRUE(ads.Mediation_Network->IsRaceStarted);
    engine->AudioListener().pause = true;
    ads.ResumeAfterFocus = true;
    // One call has to undo both settings made above: the audio listener runs again and the resume
    // request is used up.
    ads.ResumeSceneAfterAds();
    EXPECT_FALSE(engine->AudioListener().pause);
    EXPECT_FALSE(ads.ResumeAfterFocus);
}

}  // namespace
}  // namespace Orvane::Testing
