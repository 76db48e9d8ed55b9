// The game's hook points as the stand-in game drives them: which services calls each makes, in
// which order, and under which placement switches and ad availability.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/core/DataManager.h"
#include "orvane/integration/LevelHooks.h"
#include "orvane/integration/MenuHooks.h"
#include "orvane/platform/engine/Engine.h"
#include "sim/game/GameMenu.h"
#include "sim/game/GameSettings.h"
#include "sim/game/GiftBox.h"
#include "sim/game/LevelCompleteMenu.h"
#include "sim/game/LevelController.h"
#include "sim/game/LevelFailedMenu.h"
#include "sim/game/MainScene.h"
#include "sim/game/MapWheelButton.h"
#include "sim/game/Match3Game.h"
#include "sim/game/RewardWheel.h"
#include "sim/game/Shop.h"
#include "sim/game/StartScreen.h"
#include "support/AdsFixture.h"

namespace Orvane::Testing {
namespace {

using Platform::Button;
using Platform::GameObject;
using Services::AnalyticsHelper;
using Services::DataManager;
using Sim::LevelOutcome;

// Rewarded videos only when a test says so; interstitials and the banner fill at once.
Sim::SimMediationScript NoRewardedOnItsOwn() {
    auto script = CertainMediation();
    // With a fill of 0 the scripted network offers no rewarded video by itself, so a test that
    // calls MakeRewardedAvailable decides when one appears and can check the screens just before
    // and just after.
    script.rewardedFill = 0;
    return script;
}

class GameHooksTest : public AdsFixture {
protected:
    GameHooksTest() : AdsFixture(NoRewardedOnItsOwn()) {
        // Counts the data-store refreshes, in order with the events the back-ends received.
        DataManager::SetData_Actioin = [this] {
            // Copying the waiting events first puts whatever Firebase received before this refresh
            // ahead of it in `order`. Pushing "refresh" first would make those events look as if
            // they came later.
            NoteEvents();
            order.push_back("refresh");
        };
    }

    // The scene torn down after this fixture may still refresh the store.
    ~GameHooksTest() override { DataManager::SetData_Actioin = nullptr; }

    // Initialization takes engine time, so this runs the engine until the helper reports itself
    // ready or the limit of 10 is reached. It switches no placement on; a test does that itself
    // with SetPlacementActive.
    AdsHelper& ReadyAds() {
        AdsHelper& ads = CreateAds();
        EXPECT_TRUE(RunUntilTrue([&] { return ads.IsInitialized; }, 10));
        return ads;
    }

    // The orchestrator's request passes start after its initial wait; run past them.
    void LetInterstitialLoad() { Run(12); }

    // The run after the switch gives the change time to reach the helper and the screens listening
    // to it, so callers can check a button on the very next line.
    void MakeRewardedAvailable(bool available) {
        mediation.SetRewardedAvailable(available);
        Run(1);
    }

    // Appends the Firebase events recorded since the last look to `order`.
    void NoteEvents() {
        // `seen` moves along with the copying, so an event enters `order` once however often this
        // is called. Calling it and then clearing `order` drops the set-up's events for good,
        // which is how a test starts from a clean record.
        for (; seen < analytics.firebase.Events().size(); ++seen)
            order.push_back(analytics.firebase.Events()[seen].call.name);
    }

    // Makes a new level object on each call. A test that calls it in a loop has to destroy the
    // object itself, or the next round still finds a level controller in the scene.
    Sim::LevelController& Level() {
        GameObject& object = engine->CreateGameObject("Level");
        return object.AddComponent<Sim::LevelController>();
    }

    // The window is kept inactive while its button and label are attached, because its set-up runs
    // once it is enabled and needs both in place. Activating it before filling the fields would
    // let that set-up see null pointers.
    Sim::RewardWheel& OpenWheel(const std::string& price = Sim::RewardWheel::FreeLabel) {
        GameObject& window = engine->CreateGameObject("RewardWheel");
        window.SetActive(false);
        auto& wheel = window.AddComponent<Sim::RewardWheel>();
        wheel.spinButton = &engine->CreateGameObject("SpinButton", &window).AddComponent<Button>();
        wheel.priceLabel = &engine->CreateGameObject("PriceLabel", &window).AddComponent<Platform::Text>();
        wheel.priceLabel->text = price;
        window.SetActive(true);
        Run(kFrame);  // its first run
        return wheel;
    }

    // The button is a child object of the entry, so it can be hidden while the entry with its
    // component stays active and can show it again when an ad arrives.
    Sim::MapWheelButton& MapWheel() {
        GameObject& entry = engine->CreateGameObject("WheelEntry");
        entry.SetActive(false);
        auto& wheel = entry.AddComponent<Sim::MapWheelButton>();
        wheel.button = &engine->CreateGameObject("WheelButton", &entry);
        entry.SetActive(true);
        Run(kFrame);
        return wheel;
    }

    // The stand-in game's main scene as the session builds it, with its player's hands off.
    Sim::Match3Game& MainScene() {
        Sim::MainScene::Build(*engine, Sim::PlayerBehaviour{}, 1, [](double, const std::string&) {});
        engine->FindIncludingInactive("Player")->SetActive(false);
        auto* game = engine->FindObjectOfType<Sim::Match3Game>();
        EXPECT_NE(game, nullptr);
        return *game;
    }

    // Every placement on except the two banners, which the screens' top bars show by themselves.
    void SwitchOnEveryFullScreenPlacement(AdsHelper& ads) {
        for (const auto& code : ads.PlacementsKeys) {
            if (code == "BING" || code == "BINM") continue;
            EXPECT_TRUE(ads.SetPlacementActive(code, true).ok()) << code;
        }
    }

    // The placements the game asked to show since `from`: each ask is a view or a refusal.
    std::vector<std::string> AskedPlacements(std::size_t from) const {
        // `from` is an index into the whole event list, usually its size just before the action
        // under test, so earlier asks are left out. With 12 events before a click, the scan starts
        // at index 12, the first event the click could have added.
        std::vector<std::string> asked;
        const auto events = analytics.firebase.Events();
        for (std::size_t i = from; i < events.size(); ++i)
            if (events[i].call.name == "NoAd" || events[i].call.name == "WatchAd")
                asked.push_back(Text(events[i].call, "Type"));
        return asked;
    }

    // Counts from the start of the test, not from the last step, so a second purchase is expected
    // to give 2. The comparison yields 0 or 1, which is what gets added.
    int FirebaseCount(const std::string& name) const {
        int n = 0;
        for (auto& e : analytics.firebase.Events()) n += e.call.name == name;
        return n;
    }

    // Event names and "refresh" marks in the sequence they happened. Events that come after the
    // last refresh are missing until NoteEvents is called again.
    std::vector<std::string> order;
    // Index of the first Firebase event not yet copied into `order`.
    std::size_t seen = 0;
};

// Both kinds of ad are made ready before the hooks run, so the absence of a show comes from the
// switches and not from an empty network. No placement is switched on anywhere in this test.
TEST_F(GameHooksTest, AllPlacementsOffShowNothingButStillRecordPlayAndResult) {
    ReadyAds();
    LetInterstitialLoad();
    MakeRewardedAvailable(true);

    auto& level = Level();
    level.PrepareGame(3);
    level.EndLevel(LevelOutcome::Won);
    Services::LevelHooks::ShowAfterLevelAd();
    Services::MenuHooks::OnMenuPlayButton();
    Services::MenuHooks::OnStartScreenPlayButton();
    Run(1);

    EXPECT_EQ(mediation.CountOf("ShowInterstitial"), 0);
    EXPECT_TRUE(NoAds().empty()) << "a switched-off placement is not even asked for";
    // One "Play" in total: PrepareGame accounts for it, and the two play-button hooks called
    // afterwards must not add another.
    EXPECT_EQ(FirebaseCount("Play"), 1);
    EXPECT_EQ(FirebaseCount("LevelState"), 1);

    GameObject& menuObject = engine->CreateGameObject("Menu");
    menuObject.SetActive(false);
    auto& menu = menuObject.AddComponent<Sim::GameMenu>();
    menu.videoButton = &engine->CreateGameObject("VideoButton", &menuObject).AddComponent<Button>();
    menu.videoPlacement = AdPlacements::Continue;
    menuObject.SetActive(true);
    EXPECT_FALSE(menu.IsVideoButtonShown());
    // A rewarded video is available at this point, so the spin button stays off because its
    // placement is off.
    EXPECT_FALSE(OpenWheel().spinButton->interactable);
}

// The wheel window and the map entry are both opened before the video exists, and neither is
// reopened. Their buttons can change only because the screens listen for availability changes.
TEST_F(GameHooksTest, WheelBecomesUsableWhenAnAdArrivesWithoutReopening) {
    AdsHelper& ads = ReadyAds();
    ASSERT_TRUE(ads.SetPlacementActive("WF", true).ok());
    Run(6);  // past the orchestrator's first request pass: nothing to show yet

    auto& wheel = OpenWheel();
    auto& mapWheel = MapWheel();
    EXPECT_FALSE(wheel.spinButton->interactable);
    EXPECT_FALSE(mapWheel.button->activeSelf());

    MakeRewardedAvailable(true);
    EXPECT_TRUE(wheel.spinButton->interactable);
    EXPECT_TRUE(mapWheel.button->activeSelf());

    // Closed windows stop listening.
    engine->Destroy(wheel.gameObject());
    // The frame that follows lets both removals take effect before the handler list is checked. A
    // handler left behind would still refer to a screen that is gone.
    engine->Destroy(mapWheel.gameObject());
    Run(kFrame);
    EXPECT_FALSE(ads.OnAvailabilityChanged.HasHandlers());
}

TEST_F(GameHooksTest, FreeSpinAsTheAdGoesAwayRecordsThePressAndShowsNothing) {
    AdsHelper& ads = ReadyAds();
    ASSERT_TRUE(ads.SetPlacementActive("WF", true).ok());
    Run(6);
    MakeRewardedAvailable(true);
    auto& level = Level();
    level.PrepareGame(7);
    auto& wheel = OpenWheel();
    ASSERT_TRUE(wheel.spinButton->interactable);

    // The frame after this lets the wheel switch its button off. The test then turns it back on by
    // hand, since a press landing in the same moment as the loss can't be timed through the
    // engine.
    mediation.SetRewardedAvailable(false);
    Run(kFrame);
    wheel.spinButton->interactable = true;  // pressed in the same moment the ad went away
    wheel.PressSpin();
    Run(1);

    EXPECT_EQ(FirebaseCount("wheel_of_fortune"), 1);
    const auto events = analytics.firebase.Events();
    for (const auto& e : events)
        if (e.call.name == "wheel_of_fortune") {
            ASSERT_EQ(e.call.parameters.size(), 1u);
            EXPECT_EQ(e.call.parameters[0].name, "wheel_of_fortune_ingame");
            // The number is the level given to PrepareGame, so level 7 is recorded as
            // "spinner_level_7".
            EXPECT_EQ(std::get<std::string>(e.call.parameters[0].value), "spinner_level_7");
        }
    // The button was forced on just before the press, so finding it off shows that the press
    // brought it back in line with the missing ad.
    EXPECT_FALSE(wheel.spinButton->interactable);
    EXPECT_EQ(mediation.CountOf("ShowRewardedVideo"), 0);
}

// The map shows while the level screen is put away: its controller still exists, so a wheel
// opened from the map records the press like one opened after a level.
TEST_F(GameHooksTest, WheelAndGiftBoxRecordTheirPressWhileTheSceneHasALevelController) {
    // No placement is switched on and no video is made available in this test, so the expected
    // events cannot depend on an ad being shown.
    ReadyAds();
    struct Case {
        const char* window;
        bool levelExists;
        // Read only when `levelExists` is true; the rows without a controller set it to false as a
        // filler.
        bool levelScreenShown;
        const char* event;
        const char* screen;
        const char* status;  // nullptr: nothing recorded
    };
    const Case cases[] = {
        {"wheel", true, true, "wheel_of_fortune", "wheel_of_fortune_ingame", "spinner_level_4"},
        {"wheel", true, false, "wheel_of_fortune", "wheel_of_fortune_ingame", "spinner_level_4"},
        {"wheel", false, false, "wheel_of_fortune", "wheel_of_fortune_ingame", nullptr},
        {"gift box", true, true, "gift_box_reward", "gift_box_reward_ingame", "gift_box_level_4"},
        {"gift box", true, false, "gift_box_reward", "gift_box_reward_ingame", "gift_box_level_4"},
        {"gift box", false, false, "gift_box_reward", "gift_box_reward_ingame", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + (c.levelExists
                                                  ? (c.levelScreenShown ? ", level shown" : ", level put away")
                                                  : ", no level controller"));
        GameObject* levelScreen = nullptr;
        if (c.levelExists) {
            auto& level = Level();
            level.PrepareGame(4);
            levelScreen = &level.gameObject();
            // Put away after PrepareGame, so the controller already holds level 4 when its object
            // is switched off. The press must still find it and record that number.
            levelScreen->SetActive(c.levelScreenShown);
        }
        const std::size_t before = analytics.firebase.Events().size();
        GameObject* window = nullptr;
        if (std::string(c.window) == "wheel") {
            auto& wheel = OpenWheel();
            window = &wheel.gameObject();
            wheel.PressSpin();
        } else {
            GameObject& object = engine->CreateGameObject("GiftBox");
            object.SetActive(false);
            auto& box = object.AddComponent<Sim::GiftBox>();
            box.giftButton = &engine->CreateGameObject("GiftButton", &object).AddComponent<Button>();
            object.SetActive(true);
            Run(kFrame);
            window = &object;
            box.PressGift();
        }
        // Collecting the values and comparing whole lists catches a missing event and a doubled
        // one alike. The rows with no controller expect an empty list.
        std::vector<std::string> statuses;
        const auto events = analytics.firebase.Events();
        for (std::size_t i = before; i < events.size(); ++i)
            if (events[i].call.name == c.event) {
                ASSERT_EQ(events[i].call.parameters.size(), 1u);
                EXPECT_EQ(events[i].call.parameters[0].name, c.screen);
                statuses.push_back(std::get<std::string>(events[i].call.parameters[0].value));
            }
        EXPECT_EQ(statuses, c.status ? std::vector<std::string>{c.status} : std::vector<std::string>{});
        // Window and level are removed before the next row, with a frame for the removal to take
        // effect. Without this the rows that need a scene without a level controller would find
        // the one from the row before.
        engine->Destroy(*window);
        if (levelScreen) engine->Destroy(*levelScreen);
        Run(kFrame);
    }
}

TEST_F(GameHooksTest, PurchaseIsRecordedAtThePressAndOnlyAConfirmedOneReachesTheStore) {
    DataManager::SetOneSignalPlayerId("5b2f8c1e-9d47-4a3b-8e6f-0c1d2a3b4c5d");
    const auto& product = Sim::Shop::Catalogue().front();

    auto& shop = engine->CreateGameObject("Shop").AddComponent<Sim::Shop>();
    shop.PressBuy(product.id);
    // Checked before the store has answered: the event belongs to the press, so the cancelled
    // purchase counts too and the total below is 2, while the store back-end receives just the
    // confirmed one.
    EXPECT_EQ(FirebaseCount("Purchase"), 1);
    shop.StoreCancels();
    EXPECT_TRUE(analytics.ironSource.purchases.empty());

    auto& again = engine->CreateGameObject("Shop").AddComponent<Sim::Shop>();
    again.PressBuy(product.id);
    again.StoreConfirms();
    EXPECT_EQ(FirebaseCount("Purchase"), 2);
    ASSERT_EQ(analytics.ironSource.purchases.size(), 1u);
    EXPECT_EQ(analytics.ironSource.purchases[0].call.amountPaid, product.price);
    EXPECT_EQ(analytics.ironSource.purchases[0].call.currency, "USD");
}

TEST_F(GameHooksTest, GiftBoxMovesItsPanelUnderTheBannerAndShowsIt) {
    AdsHelper& ads = ReadyAds();
    ASSERT_TRUE(ads.SetPlacementActive("BING", true).ok());
    ASSERT_TRUE(RunUntilTrue([&] { return ads.IsBannerAvalibale(); }, 10));
    ASSERT_EQ(ads.MoveElementsInGameBanner, 100);

    GameObject& settingsObject = engine->CreateGameObject("GameSettings");
    auto& settings = settingsObject.AddComponent<Sim::GameSettings>();
    GameObject& window = engine->CreateGameObject("GiftBox");
    window.SetActive(false);
    auto& box = window.AddComponent<Sim::GiftBox>();
    box.panel = &engine->CreateGameObject("Panel", &window);
    box.panel->localPosition.y = 50;
    box.giftButton = &engine->CreateGameObject("GiftButton", box.panel).AddComponent<Button>();
    box.settings = &settings;
    window.SetActive(true);
    Run(kFrame);

    EXPECT_TRUE(box.ShowedBanner());
    // The panel starts at 50 and must end at -150. It moves down by 200, twice the offset of 100
    // asserted above.
    EXPECT_EQ(box.panel->localPosition.y, 50 - 200);
    EXPECT_EQ(mediation.CountOf("DisplayBanner"), 1);
    EXPECT_FALSE(box.giftButton->interactable) << "Gift_Box_Reward is off";

    // The banner may have been hidden during set-up, so the count is taken just before closing and
    // only a change from it would matter.
    const int hidesBefore = mediation.CountOf("HideBanner");
    engine->Destroy(window);
    Run(kFrame);
    EXPECT_EQ(mediation.CountOf("HideBanner"), hidesBefore) << "closing the gift box leaves the banner shown";
}

// The stored value of 40 answers while there is no helper. Once one exists its own value of 60
// wins, although the stored one is unchanged and the test does not wait for initialization.
TEST_F(GameHooksTest, BannerOffsetComesFromTheOrchestratorWhileItExists) {
    GameObject& settingsObject = engine->CreateGameObject("GameSettings");
    auto& settings = settingsObject.AddComponent<Sim::GameSettings>();
    settings.storedMoveElementsInGameBanner = 40;
    EXPECT_EQ(settings.MoveElementsInGameBanner(), 40);
    AdsHelper& ads = CreateAds();
    ads.MoveElementsInGameBanner = 60;
    EXPECT_EQ(settings.MoveElementsInGameBanner(), 60);
}

TEST_F(GameHooksTest, RestartRefreshesBeforeRecordingAndPlayRecordsBeforeRefreshing) {
    ReadyAds();
    auto& level = Level();
    NoteEvents();
    order.clear();

    level.PrepareGame(2);
    NoteEvents();
    // "Play" first (its own refreshes inside the facade come with it), then the level data's.
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), "refresh");
    // The second search starts at "Play", so a refresh that came before it does not satisfy the
    // check.
    auto play = std::find(order.begin(), order.end(), "Play");
    ASSERT_NE(play, order.end());
    EXPECT_NE(std::find(play, order.end(), "refresh"), order.end());

    level.EndLevel(LevelOutcome::Lost);
    NoteEvents();
    order.clear();
    // Nothing ticks the engine between this call and the checks, so the refresh and the "Restart"
    // event must both happen in the part of the routine that runs at once.
    level.StartRoutine(level.RestartLevel());
    NoteEvents();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "refresh") << "the counters are refreshed before anything is recorded";
    EXPECT_EQ(order.back(), "Restart") << "the hook refreshes before recording, not after";
    for (const auto& e : analytics.firebase.Events()) {
        if (e.call.name != "Restart") continue;
        EXPECT_EQ(Text(e.call, "SourceScreen"), "Rewards") << "source 0";
    }

    Run(kFrame);  // the game scene is back: the level is prepared again
    EXPECT_EQ(level.state(), Sim::LevelController::State::Playing);
}

TEST_F(GameHooksTest, AfterLevelAdFollowsTheMenusDelays) {
    AdsHelper& ads = ReadyAds();
    ASSERT_TRUE(ads.SetPlacementActive("AL", true).ok());
    LetInterstitialLoad();
    ASSERT_TRUE(ads.IsAdAvailable(AdPlacements::After_Level));

    GameObject& complete = engine->CreateGameObject("MenuComplete");
    complete.SetActive(false);
    complete.AddComponent<Sim::LevelCompleteMenu>();
    // Taken while the menu is still inactive, so the measured time starts when it opens. The
    // interstitial is already loaded, which leaves the menu's own delay as the thing being
    // measured.
    const double opened = Now();
    complete.SetActive(true);
    ASSERT_TRUE(RunUntilTrue([&] { return mediation.CountOf("ShowInterstitial") == 1; }, 5));
    EXPECT_GE(Now() - opened, Sim::LevelCompleteMenu::AfterLevelAdDelaySeconds);
    EXPECT_EQ(WatchedAds(), std::vector<std::string>{"afterlevel"});
}

TEST_F(GameHooksTest, EachButtonOfTheGameAsksForItsOwnPlacement) {
    AdsHelper& ads = ReadyAds();
    SwitchOnEveryFullScreenPlacement(ads);
    Sim::Match3Game& game = MainScene();
    struct Case {
        const char* button;
        // A function and not a stored pointer, so the button is looked up when its row runs, after
        // the clicks of the rows before it.
        std::function<Button*()> find;
        const char* placement;
    };
    const Case cases[] = {
        {"start screen play", [&] { return game.startScreen->playButton; }, "after_play_button"},
        {"level-start menu play", [&] { return game.levelStartMenu->playButton; }, "afterplaytostart"},
        {"level-start menu video", [&] { return game.levelStartMenu->videoButton; }, "boost_performance"},
        {"level-complete menu play", [&] { return game.completeMenu->playButton; }, "afterplaytostart"},
        {"level-complete menu video", [&] { return game.completeMenu->videoButton; }, "afterlevel_rewardedcards"},
        {"level-failed menu video", [&] { return game.failedMenu->videoButton; }, "continue"},
        {"level-failed play again", [&] { return game.failedMenuSequence->playAgainButton; }, "afterlevel"},
        {"map free-currency video", [&] { return game.freeVideoButton; }, "freecurrency"},
    };
    for (const auto& c : cases) {
        Button* button = c.find();
        ASSERT_NE(button, nullptr) << c.button;
        const std::size_t before = analytics.firebase.Events().size();
        // No engine time passes before the check, so the ask has to be made within the click
        // itself. Whether an ad is loaded makes no difference, because a refusal counts as an ask.
        button->Click();
        EXPECT_EQ(AskedPlacements(before), std::vector<std::string>{c.placement}) << c.button;
    }
}

// The after-level interstitial of each trigger, asked once and not a frame early: 0.1 s after the
// level-complete menu opens, 0.5 s after the level-failed menu's opening animation, at once on
// play-again.
TEST_F(GameHooksTest, AfterLevelAdIsAskedAtEachTriggersMoment) {
    AdsHelper& ads = ReadyAds();
    ASSERT_TRUE(ads.SetPlacementActive("AL", true).ok());
    Sim::Match3Game& game = MainScene();
    // The step sets the precision of the timing check. An ask due after 0.1 s must be seen between
    // 0.1 s and 0.12 s, two steps being the allowance.
    constexpr double kStep = 0.01;
    struct Case {
        const char* trigger;
        std::function<void()> start;
        double delay;
    };
    const Case cases[] = {
        {"level-complete menu", [&] { game.completeMenu->gameObject().SetActive(true); },
         Sim::LevelCompleteMenu::AfterLevelAdDelaySeconds},
        {"level-failed menu", [&] { game.failedMenu->gameObject().SetActive(true); },
         Sim::LevelFailedMenu::OpeningAnimationSeconds + Sim::LevelFailedMenu::AfterLevelAdDelaySeconds},
        {"play again", [&] { game.failedMenuSequence->PressPlayAgain(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        const std::size_t before = analytics.firebase.Events().size();
        const double started = Now();
        // The loop below stops at the first ask or after 2 seconds. For play-again the ask may
        // already be there, in which case it does not tick at all and the measured time is 0.
        c.start();
        while (AskedPlacements(before).empty() && Now() - started < 2) engine->Tick(kStep);
        EXPECT_EQ(AskedPlacements(before), std::vector<std::string>{"afterlevel"});
        // The small margin absorbs rounding from adding up many steps of 0.01, which could
        // otherwise leave the sum just under the delay.
        EXPECT_GE(Now() - started + 1e-9, c.delay);
        EXPECT_LE(Now() - started, c.delay + 2 * kStep);
        // Runs on well past the ask, so that a trigger firing twice would show up in the count.
        engine->RunFor(1, 1 / kStep);
        EXPECT_EQ(AskedPlacements(before).size(), 1u) << "asked once";
        // Both menus are closed again so that the next row's SetActive(true) is a real opening.
        game.completeMenu->gameObject().SetActive(false);
        game.failedMenu->gameObject().SetActive(false);
    }
}

TEST_F(GameHooksTest, StartScreenPlayAsksForItsInterstitialBeforeOpeningTheMap) {
    AdsHelper& ads = ReadyAds();
    ASSERT_TRUE(ads.SetPlacementActive("APB", true).ok());
    GameObject& object = engine->CreateGameObject("StartScreen");
    auto& start = object.AddComponent<Sim::StartScreen>();
    bool mapOpened = false;
    start.openMap = [&] { mapOpened = true; };
    // No interstitial has been given time to load, so the placement is refused. The map must open
    // all the same, and within the press, since no engine time passes before the check.
    start.PressPlay();
    EXPECT_TRUE(mapOpened);
    EXPECT_EQ(NoAds(), (std::vector<NoAdRecord>{{"after_play_button", "NotAvailable"}}));
}

TEST_F(GameHooksTest, MenuVideoButtonFollowsItsPlacementAndItsAd) {
    AdsHelper& ads = ReadyAds();
    Run(6);
    struct Case {
        bool placementOn;
        bool adLoaded;
        bool shown;
    };
    const Case cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(ads.SetPlacementActive("AC", c.placementOn).ok());
        // The switch and the ad are both settled before the menu is enabled, because the menu
        // decides about its button at that moment. Each row sets both, so nothing carries over
        // from the row before.
        MakeRewardedAvailable(c.adLoaded);
        GameObject& menuObject = engine->CreateGameObject("Menu");
        menuObject.SetActive(false);
        auto& menu = menuObject.AddComponent<Sim::GameMenu>();
        menu.videoButton = &engine->CreateGameObject("VideoButton", &menuObject).AddComponent<Button>();
        menu.videoPlacement = AdPlacements::Continue;
        menuObject.SetActive(true);  // the set-up hook runs as the menu is enabled
        EXPECT_EQ(menu.IsVideoButtonShown(), c.shown) << "on " << c.placementOn << ", ad " << c.adLoaded;
        engine->Destroy(menuObject);
    }
}

TEST_F(GameHooksTest, MapFreeVideoRewardsOnlyThroughItsHandler) {
    AdsHelper& ads = ReadyAds();
    Run(6);
    MakeRewardedAvailable(true);
    std::vector<bool> answers;
    // Keeping each answer in a list tells three outcomes apart: no answer, a refusal, and more
    // than one reward for a single video.
    auto granter = [&](bool earned) { answers.push_back(earned); };

    Services::MenuHooks::OnMapFreeVideoButton(granter);  // Free_Currency is off
    Run(10);
    EXPECT_TRUE(answers.empty()) << "a placement that is off neither shows nor answers";
    EXPECT_EQ(mediation.CountOf("ShowRewardedVideo"), 0);

    ASSERT_TRUE(ads.SetPlacementActive("AFC", true).ok());
    Services::MenuHooks::OnMapFreeVideoButton(granter);
    // The answer does not come with the call but while the engine runs, so the test waits for it,
    // up to a limit of 20. The list must then hold exactly one true.
    ASSERT_TRUE(RunUntilTrue([&] { return !answers.empty(); }, 20));
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(WatchedAds(), std::vector<std::string>{"freecurrency"});
}

}  // namespace
}  // namespace Orvane::Testing
