/*
 * Builds the main scene's objects and wires them together around one Match3Game component. Buttons
 * call into their menu or screen, whose actions call back into the game, and the game holds
 * pointers to the screens it opens and closes. Everything is linked while the game object is still
 * inactive; it is activated after the last screen is built, and the scripted player follows. The
 * wiring uses raw pointers and reference captures, so it relies on the components staying at the
 * same address while the callbacks can run.
 */
#include "sim/game/MainScene.h"

#include <utility>

#include "orvane/ads/AdPlacements.h"
#include "orvane/ads/UpperUIElements.h"
#include "orvane/integration/GameDistribution.h"
#include "orvane/platform/engine/Engine.h"
#include "sim/game/GameMenu.h"
#include "sim/game/GameSettings.h"
#include "sim/game/LevelCompleteMenu.h"
#include "sim/game/LevelController.h"
#include "sim/game/LevelFailedMenu.h"
#include "sim/game/MapWheelButton.h"
#include "sim/game/Match3Game.h"
#include "sim/game/ScriptedPlayer.h"
#include "sim/game/StartScreen.h"

namespace Orvane::Sim {

using Platform::Button;
using Platform::Engine;
using Platform::GameObject;
using Services::AdPlacements;

namespace {

// An object built inactive, so its behaviours are configured before they wake.
GameObject& Inactive(Engine& engine, const char* name, GameObject* parent = nullptr) {
    GameObject& object = engine.CreateGameObject(name, parent);
    object.SetActive(false);
    return object;
}

// The button is a child of the given parent, so it shows only while that parent is active.
Button& ButtonOn(Engine& engine, const char* name, GameObject& parent) {
    return engine.CreateGameObject(name, &parent).AddComponent<Button>();
}

// A top bar whose buttons step out of the banner's way.
GameObject& TopBar(Engine& engine, const char* name, GameObject* parent, bool inGame, GameSettings& settings) {
    GameObject& bar = Inactive(engine, name, parent);
    GameObject& buttons = engine.CreateGameObject("UpperButtons", &bar);
    // The offset is set on the container, so the buttons under it would move together.
    buttons.localPosition.y = 400;
    auto& upper = bar.AddComponent<Services::UpperUIElements>();
    upper.inGame = inGame;
    upper.UpperButtons = &buttons;
    upper.additionalSettings = &settings;
    return bar;
}

// Each button is created only on request; without a video placement both the button and the
// placement stay empty, and GameMenu then skips its video handling.
GameMenu& Menu(Engine& engine, GameObject& object, bool withPlay, std::optional<AdPlacements> video) {
    auto& menu = object.AddComponent<GameMenu>();
    if (withPlay) {
        menu.playButton = &ButtonOn(engine, "PlayButton", object);
        menu.playButton->AddListener([&menu] { menu.PressPlay(); });
    }
    if (video) {
        menu.videoButton = &ButtonOn(engine, "VideoButton", object);
        menu.videoPlacement = video;
        menu.videoButton->AddListener([&menu] { menu.PressVideo(); });
    }
    return menu;
}

}  // namespace

void MainScene::Register(Engine& engine, const PlayerBehaviour& player, std::uint64_t seed, TimedNote note) {
    // The behaviour, seed and note are held by value inside the builder, so they are still there
    // whenever the engine builds the scene.
    engine.RegisterScene(Name, [player, seed, note = std::move(note)](Engine& e) { Build(e, player, seed, note); });
}

void MainScene::Build(Engine& engine, const PlayerBehaviour& player, std::uint64_t seed, const TimedNote& note) {
    GameObject& gameObject = Inactive(engine, "Game");
    auto& settings = gameObject.AddComponent<GameSettings>();
    gameObject.AddComponent<Services::GameDistribution>();
    auto& game = gameObject.AddComponent<Match3Game>();
    game.settings = &settings;
    // Wraps the note so that callers pass only text and the engine's real time is added at the
    // moment of the call. The engine is captured by reference and must outlive the game object.
    game.note = [&engine, note](const std::string& text) { note(engine.RealtimeSinceStartup(), text); };

    // The start screen is created active, while the map, the level and the menus begin inactive
    // and wait to be opened.
    GameObject& start = engine.CreateGameObject("StartScreen");
    auto& startScreen = start.AddComponent<StartScreen>();
    startScreen.playButton = &ButtonOn(engine, "PlayButton", start);
    startScreen.playButton->AddListener([&startScreen] { startScreen.PressPlay(); });
    startScreen.openMap = [&game] { game.OpenMap(); };
    game.startScreen = &startScreen;

    GameObject& map = Inactive(engine, "Map");
    game.map = &map;
    // This bar is handed to the game still inactive, unlike the level's bar below.
    game.mapTopBar = &TopBar(engine, "MapTopBar", &map, false, settings);
    game.freeVideoButton = &ButtonOn(engine, "FreeVideoButton", map);
    game.freeVideoButton->AddListener([&game] { game.PressFreeVideo(); });
    GameObject& wheelEntry = Inactive(engine, "WheelEntry", &map);
    game.mapWheelButton = &ButtonOn(engine, "WheelButton", wheelEntry);
    game.mapWheelButton->AddListener([&game] { game.OpenRewardWheel(); });
    game.mapWheel = &wheelEntry.AddComponent<MapWheelButton>();
    // The wheel behaviour gets its button's object before the entry is activated, so the pointer
    // is set when it wakes. The entry still stays out of sight until its parent, the map, is
    // active.
    game.mapWheel->button = &game.mapWheelButton->gameObject();
    wheelEntry.SetActive(true);

    GameObject& levelStart = Inactive(engine, "LevelStartMenu");
    game.levelStartMenu = &Menu(engine, levelStart, true, AdPlacements::Boost_Performance);
    game.levelStartMenu->playAction = [&game] { game.StartSelectedLevel(); };
    game.levelStartMenu->rewardGranter = [&game](bool earned) { game.GrantBooster(earned); };
    // Play and close share one action, so pressing the video button also goes on to start the
    // selected level; the booster is granted separately through the result callback.
    game.levelStartMenu->closeAction = [&game] { game.StartSelectedLevel(); };

    GameObject& levelScreen = Inactive(engine, "Level");
    game.levelScreen = &levelScreen;
    game.level = &levelScreen.AddComponent<LevelController>();
    game.level->onLevelEnded = [&game](LevelOutcome outcome) { game.OnLevelEnded(outcome); };
    // The bar is switched on at once, but its parent is inactive, so it appears only together with
    // the level screen.
    TopBar(engine, "LevelTopBar", &levelScreen, true, settings).SetActive(true);

    GameObject& complete = Inactive(engine, "MenuComplete");
    game.completeMenu = &Menu(engine, complete, true, AdPlacements::AfterLevel_RewardedCards);
    complete.AddComponent<LevelCompleteMenu>();
    game.completeMenu->playAction = [&game] { game.LeaveLevelToMap(); };
    game.completeMenu->rewardGranter = [&game](bool earned) { game.GrantDoubleReward(earned); };
    // Both ways out of this menu lead to the map, with or without the doubled reward.
    game.completeMenu->closeAction = [&game] { game.LeaveLevelToMap(); };

    GameObject& failed = Inactive(engine, "MenuFailed");
    // This menu has no play button of its own: the play-again button belongs to LevelFailedMenu,
    // which asks for the after-level ad before restarting.
    game.failedMenu = &Menu(engine, failed, false, AdPlacements::Continue);
    game.failedMenuSequence = &failed.AddComponent<LevelFailedMenu>();
    game.failedMenuSequence->playAgainButton = &ButtonOn(engine, "PlayAgainButton", failed);
    game.failedMenuSequence->playAgainButton->AddListener([&game] { game.failedMenuSequence->PressPlayAgain(); });
    game.failedMenuSequence->restartAction = [&game] { game.RestartLevel(); };
    game.failedMenu->rewardGranter = [&game](bool earned) { game.ContinueAfterVideo(earned); };
    // Closing only hides the menu. What happens to the level is left to ContinueAfterVideo, which
    // receives whether the video earned the reward.
    game.failedMenu->closeAction = [&failed] { failed.SetActive(false); };

    // The game wakes here, when the screens, menus and callbacks it refers to all exist.
    gameObject.SetActive(true);

    GameObject& playerObject = Inactive(engine, "Player");
    auto& scripted = playerObject.AddComponent<ScriptedPlayer>(player, seed);
    scripted.game = &game;
    // The player shares the game's wrapped note, so its entries carry the same clock. It is
    // activated last, with its game pointer already set.
    scripted.note = game.note;
    playerObject.SetActive(true);
}

}  // namespace Orvane::Sim
