// The app-open ad: its four-hour life on the UTC clock, load and show, the handlers and their
// custom events, and its start from the bootstrap.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "orvane/ads/AdsStartup.h"
#include "orvane/ads/AppOpenAdManager.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/core/OrvaneManager.h"
#include "orvane/platform/sdk/FirebaseAnalyticsSdk.h"
#include "support/AdsFixture.h"

namespace Orvane::Testing {
namespace {

using AppOpenAdManager = Services::AdsHelper::AppOpenAdManager;
using Services::OrvaneManager;
using namespace std::chrono_literals;

// Fixture for driving the app-open manager directly. It publishes a dormant OrvaneManager through
// the static Instance pointer, so a test can switch IsFirebaseAvailable by hand and see what the
// handlers record.
class AppOpenAdTest : public AdsFixture {
protected:
    AppOpenAdTest() {
        // A bootstrap that only answers IsFirebaseAvailable: its object never runs.
        auto& holder = engine->CreateGameObject("Bootstrap");
        // The object goes inactive before the component is added. On an active object the
        // bootstrap would begin its own start-up, as AppOpenStartupTest below relies on.
        holder.SetActive(false);
        bootstrap = &holder.AddComponent<OrvaneManager>();
        OrvaneManager::Instance = bootstrap;
    }
    // Instance is static and outlives the fixture, so it is cleared here. Otherwise a later test
    // could follow a pointer to a bootstrap that died with this test's engine.
    ~AppOpenAdTest() override { OrvaneManager::Instance = nullptr; }

    AppOpenAdManager& Manager() { return AppOpenAdManager::Instance(); }
    // Picks the "Loading screen" parameter out of the "OpenAd" events, in the order they were
    // recorded. The list grows for the whole test, so looping tests note its size first and
    // compare just the part added since.
    std::vector<std::string> OpenAdStatuses() const {
        std::vector<std::string> out;
        for (auto& e : analytics.firebase.Events())
            if (e.call.name == "OpenAd") out.push_back(Text(e.call, "Loading screen"));
        return out;
    }
    // Requests an ad and runs one second so that the completion can arrive. The ASSERT leaves this
    // helper alone, not the calling test, which carries on after a failure here.
    void Load() {
        Manager().LoadAd();
        Run(1);
        ASSERT_TRUE(Manager().IsAdAvailable());
    }

    OrvaneManager* bootstrap = nullptr;
};

TEST_F(AppOpenAdTest, AdLivesLessThanFourHoursOnTheUtcClock) {
    Load();
    auto loadedAt = engine->UtcNow();
    engine->SetUtcNow(loadedAt + 3h + 54min);
    EXPECT_TRUE(Manager().IsAdAvailable()) << "3.9 hours";
    Manager().LoadAd();
    EXPECT_EQ(appOpenAds.CountOf("LoadAppOpenAd"), 1) << "an available ad is not replaced";
    // Together with the check at 3 h 54 min this brackets the limit: an ad that has reached four
    // hours counts as expired. Moving the clock is enough, as availability is worked out when
    // asked.
    engine->SetUtcNow(loadedAt + 4h);
    EXPECT_FALSE(Manager().IsAdAvailable()) << "4 hours";
    // The expired ad no longer blocks a load, so this call does send a request and the count goes
    // from 1 to 2.
    Manager().LoadAd();
    EXPECT_EQ(appOpenAds.CountOf("LoadAppOpenAd"), 2);
    Run(1);
    EXPECT_TRUE(Manager().IsAdAvailable()) << "the replacement";
    EXPECT_EQ(appOpenAds.Calls().front().detail, Services::Config().appOpenAdUnitId + " portrait");
}

TEST_F(AppOpenAdTest, ExpiredAdIsNotShown) {
    Load();
    engine->SetUtcNow(engine->UtcNow() + 4h);
    // Expiry is checked again at show time, and before the handlers are attached, which is why
    // neither Show nor Subscribe may appear in the log.
    Manager().ShowAdIfAvailable();
    EXPECT_EQ(appOpenAds.CountOf("Show"), 0);
    EXPECT_EQ(appOpenAds.CountOf("Subscribe"), 0);
}

TEST_F(AppOpenAdTest, TwoLoadsInFlightTheLaterCompletionWins) {
    // The stand-in numbers its ads by load request.
    for (bool secondLoads : {true, false}) {
        SCOPED_TRACE(secondLoads ? "both load" : "the second fails");
        // Five hours is past the four-hour limit. On the second pass this retires the ad reloaded
        // at the end of the first, which would otherwise make both LoadAd calls return without a
        // request.
        engine->SetUtcNow(engine->UtcNow() + 5h);  // whatever is held has expired
        int requestsBefore = appOpenAds.CountOf("LoadAppOpenAd");
        appOpenAds.QueueLoadResults({true, secondLoads});
        Manager().LoadAd();
        // LoadAd holds back for an available ad but not for a pending request, so this second call
        // goes out as well and two completions follow.
        Manager().LoadAd();
        Run(1);
        Manager().ShowAdIfAvailable();
        std::string lastShow;
        // The call log covers both passes, so the loop runs to the end and keeps the last Show.
        for (auto& call : appOpenAds.Calls())
            if (call.name == "Show") lastShow = call.detail;
        // In the first pass no request came before, ads 1 and 2 both load, and ad 2 is shown. The
        // dismissal then makes request 3, so the second pass asks for ads 4 and 5; 5 fails and
        // must not displace 4.
        EXPECT_EQ(lastShow, "ad " + std::to_string(requestsBefore + (secondLoads ? 2 : 1)));
        Run(6);  // dismissed, reloaded
    }
}

// A failed completion stores nothing, records no event and sends no new request, so the manager
// stays empty until somebody calls LoadAd again.
TEST_F(AppOpenAdTest, FailedLoadLeavesTheManagerEmpty) {
    appOpenAds.QueueLoadResults({false});
    Manager().LoadAd();
    Run(1);
    EXPECT_FALSE(Manager().IsAdAvailable());
    EXPECT_TRUE(OpenAdStatuses().empty());
    EXPECT_EQ(appOpenAds.CountOf("LoadAppOpenAd"), 1) << "no retry";
}

TEST_F(AppOpenAdTest, ShowWithoutAnAdOrWhileShowingDoesNothing) {
    Manager().ShowAdIfAvailable();
    EXPECT_EQ(appOpenAds.CountOf("Show"), 0);
    Load();
    Manager().ShowAdIfAvailable();
    // Half a second is enough for the ad to be presented and well short of its dismissal after
    // four seconds, so the next call really meets an ad on screen.
    Run(0.5);
    ASSERT_TRUE(Manager().IsShowingAd());
    Manager().ShowAdIfAvailable();
    EXPECT_EQ(appOpenAds.CountOf("Show"), 1);
}

TEST_F(AppOpenAdTest, HandlersChangeStateAndRecordOnlyWhileFirebaseIsAvailable) {
    // The state changes must be the same in both passes; only the recorded events may differ.
    // Making the state depend on Firebase would leave the second pass stuck in showing or without
    // a reload.
    for (bool firebase : {true, false}) {
        SCOPED_TRACE(firebase ? "Firebase available" : "Firebase not available");
        bootstrap->IsFirebaseAvailable = firebase;
        auto recordedBefore = OpenAdStatuses().size();
        // Needed on the first pass. The second finds the ad that was reloaded after the first
        // dismissal.
        if (!Manager().IsAdAvailable()) Load();
        Manager().ShowAdIfAvailable();
        Run(0.5);
        EXPECT_TRUE(Manager().IsShowingAd());
        Run(4);  // dismissed after 4 s, and a new ad is asked for at once
        EXPECT_FALSE(Manager().IsShowingAd());
        Run(1);
        EXPECT_TRUE(Manager().IsAdAvailable()) << "reloaded after the dismissal, not shown";
        auto all = OpenAdStatuses();
        // Cuts off what earlier passes recorded. The cast is there because iterator offsets are
        // signed while the size is not.
        std::vector<std::string> recorded(all.begin() + static_cast<long>(recordedBefore), all.end());
        std::vector<std::string> expected;
        // One status each for the presented, impression and paid handlers, in that order. The
        // dismissal adds none, and without Firebase the expected list stays empty.
        if (firebase) expected = {"Displayed app open ad", "Recorded ad impression", "Received paid event"};
        EXPECT_EQ(recorded, expected);
    }
    EXPECT_EQ(appOpenAds.CountOf("Show"), 2);
}

TEST_F(AppOpenAdTest, FailedPresentationDropsTheAdAndLoadsAnother) {
    for (bool firebase : {true, false}) {
        SCOPED_TRACE(firebase ? "Firebase available" : "Firebase not available");
        bootstrap->IsFirebaseAvailable = firebase;
        // The ad still loads, but its show ends in the failed-to-present notification instead of
        // the presented one.
        appOpenAds.Script().presents = false;
        auto loadsBefore = appOpenAds.CountOf("LoadAppOpenAd");
        auto recordedBefore = OpenAdStatuses().size();
        if (!Manager().IsAdAvailable()) Load();
        Manager().ShowAdIfAvailable();
        Run(0.25);
        EXPECT_FALSE(Manager().IsShowingAd());
        EXPECT_GT(appOpenAds.CountOf("LoadAppOpenAd"), loadsBefore);
        // The failure is recorded once with Firebase and not at all without it, while the ad is
        // dropped and replaced either way.
        EXPECT_EQ(OpenAdStatuses().size() - recordedBefore, firebase ? 1u : 0u);
        if (firebase) {
            EXPECT_EQ(OpenAdStatuses().back(), "Failed to present the ad");
        }
        // Lets the replacement finish loading, so that the next pass starts with an ad in hand.
        Run(1);
    }
}

// A back-end that throws on every event: the handlers still do their work and nothing escapes.
class ThrowingFirebase : public Platform::FirebaseAnalyticsSdk {
public:
    void LogEvent(const std::string&, const Platform::FirebaseParameters&) override {
        throw std::runtime_error("analytics back-end down");
    }
    void SetUserId(const std::string&) override {}
    void SetAnalyticsCollectionEnabled(bool) override {}
    void CheckAndFixDependenciesAsync(std::function<void(Platform::FirebaseDependencyStatus)>) override {}
};

TEST_F(AppOpenAdTest, ErrorsWhileRecordingAreSwallowed) {
    ThrowingFirebase throwing;
    // Puts the throwing back-end in the place where the services look up Firebase. The
    // availability flag must also be true, or the handlers would skip the recording and nothing
    // would be thrown.
    Services::Context().firebase = &throwing;
    bootstrap->IsFirebaseAvailable = true;
    Load();
    // The half second is inside the check along with the show, because notifications are also
    // handled while the loop runs and an exception could surface there.
    EXPECT_NO_THROW({
        Manager().ShowAdIfAvailable();
        Run(0.5);
    });
    EXPECT_TRUE(Manager().IsShowingAd()) << "presented despite the failing record";
    EXPECT_NO_THROW(Run(5));
    EXPECT_FALSE(Manager().IsShowingAd());
    EXPECT_EQ(appOpenAds.CountOf("LoadAppOpenAd"), 2) << "reloaded after the dismissal";
    appOpenAds.Script().presents = false;
    Run(1);
    EXPECT_NO_THROW({
        Manager().ShowAdIfAvailable();
        Run(0.5);
    });
    // Load 1 is the explicit one, load 2 follows the dismissal and load 3 the failed presentation,
    // so a throwing record stops neither reload.
    EXPECT_EQ(appOpenAds.CountOf("LoadAppOpenAd"), 3) << "reloaded after the failed presentation";
    // The back-end is a local of this test, so the context has to let go of it before it is
    // destroyed; the fixture is torn down later.
    Services::Context().firebase = nullptr;
}

// No frame is run after the show, so the six calls must all be made inside ShowAdIfAvailable.
// Subscribing first means that a notification raised by the show cannot be missed.
TEST_F(AppOpenAdTest, HandlersAreSubscribedInOrderBeforeTheShow) {
    Load();
    Manager().ShowAdIfAvailable();
    std::vector<std::string> calls;
    for (auto& call : appOpenAds.Calls())
        if (call.name == "Subscribe" || call.name == "Show") calls.push_back(call.name + " " + call.detail);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"Subscribe dismissed", "Subscribe failed to present", "Subscribe presented",
                                        "Subscribe impression", "Subscribe paid", "Show ad 1"}));
}

class ThreadedAppOpenTest : public AdsFixture {
protected:
    ThreadedAppOpenTest() : AdsFixture(CertainMediation(), Threaded()) {}
    // Static because the result is passed to the base constructor, at a point where this object's
    // members cannot be used yet.
    static Sim::SimAppOpenScript Threaded() {
        Sim::SimAppOpenScript script;
        script.callbacksFromOtherThread = true;
        return script;
    }
};

TEST_F(ThreadedAppOpenTest, CompletionAndNotificationsFromAnotherThreadReachTheManager) {
    auto& manager = AppOpenAdManager::Instance();
    manager.LoadAd();
    ASSERT_TRUE(RunUntilTrue([&] { return manager.IsAdAvailable(); }, 5));
    manager.ShowAdIfAvailable();
    ASSERT_TRUE(RunUntilTrue([&] { return manager.IsShowingAd(); }, 5));
    // The limit is longer than elsewhere because the ad stays on screen for a while before it is
    // dismissed.
    ASSERT_TRUE(RunUntilTrue([&] { return !manager.IsShowingAd(); }, 10));
    EXPECT_TRUE(RunUntilTrue([&] { return manager.IsAdAvailable(); }, 5)) << "reloaded after the dismissal";
}

// Here the real bootstrap runs on an active object. The ads seams are installed in the
// constructor, since they must be in place before the bootstrap starts and calls through them.
class AppOpenStartupTest : public AdsFixture {
protected:
    AppOpenStartupTest() {
        Services::AdsStartup::InstallBootstrapSeams(Services::Context().seams);
        engine->RegisterScene("main", [](Platform::Engine&) {});
    }
    // The bootstrap of the first scene, run for a few seconds.
    void StartBootstrap() {
        CreateAds(false);
        engine->CreateGameObject("OrvaneManager").AddComponent<OrvaneManager>();
        Run(3);
    }
};

TEST_F(AppOpenStartupTest, BootstrapStartsTheSdkLoadsAndShowsTheFirstAdOnce) {
    StartBootstrap();
    EXPECT_EQ(appOpenAds.CountOf("Initialize"), 1);
    EXPECT_EQ(appOpenAds.CountOf("Show"), 1);
    EXPECT_TRUE(AdsHelper::Instance->IsInitialized);
    // Long enough for the first ad to be dismissed and its replacement to load. The replacement is
    // kept, not shown, so loads reach 2 while shows stay at 1.
    Run(10);
    EXPECT_EQ(appOpenAds.CountOf("LoadAppOpenAd"), 2) << "a second ad after the dismissal";
    EXPECT_EQ(appOpenAds.CountOf("Show"), 1) << "and nothing shows it";
}

TEST_F(AppOpenStartupTest, RemoveAdsBalanceKeepsTheSdkUnstarted) {
    SetRemoveAdsBalance(1);
    StartBootstrap();
    EXPECT_TRUE(appOpenAds.Calls().empty());
    // A direct call is refused too, so the balance check also holds when the start does not come
    // from the bootstrap.
    Services::AdsStartup::StartAppOpenAds();
    EXPECT_TRUE(appOpenAds.Calls().empty());
}

// The first pass reports a failed start and the second throws. The calls are not wrapped, so an
// escaping exception would fail the test. Two Initialize calls show that a failed start does not
// prevent another attempt, and no ad is requested after either.
TEST_F(AppOpenStartupTest, SdkThatFailsOrThrowsWhileStartingIsDropped) {
    for (bool throws : {false, true}) {
        appOpenAds.Script().initFails = !throws;
        appOpenAds.Script().initThrows = throws;
        Services::AdsStartup::StartAppOpenAds();
    }
    Run(3);
    EXPECT_EQ(appOpenAds.CountOf("Initialize"), 2);
    EXPECT_EQ(appOpenAds.CountOf("LoadAppOpenAd"), 0);
}

}  // namespace
}  // namespace Orvane::Testing
