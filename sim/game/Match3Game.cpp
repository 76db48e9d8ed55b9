/*
 * Moves the game between its screens by switching scene objects on and off, and builds the wheel,
 * gift box and shop windows in code each time they open. NewWindow closes what was open before, so
 * one such window is held at a time. A level runs from OpenLevelStart, which picks its number,
 * through StartSelectedLevel to OnLevelEnded, whose menus lead on to the map, a restart or a
 * continued level. The reward granters take the video's result and give nothing when it was not
 * earned.
 */
#include "sim/game/Match3Game.h"

#include <fmt/format.h>

#include "orvane/ads/GiftBoxReward.h"
#include "orvane/analytics_events/AnalyticsHelper.h"
#include "orvane/integration/MenuHooks.h"
#include "orvane/platform/engine/Engine.h"
#include "sim/game/GameKeys.h"
#include "sim/game/GameMenu.h"
#include "sim/game/GameSettings.h"
#include "sim/game/GiftBox.h"
#include "sim/game/LevelFailedMenu.h"
#include "sim/game/MapWheelButton.h"
#include "sim/game/RewardWheel.h"
#include "sim/game/Shop.h"
#include "sim/game/StartScreen.h"

namespace Orvane::Sim {

using Platform::GameObject;

void Match3Game::Note(const std::string& text) const {
    if (note) note(text);
}

// Called for leaving and for coming back; the return, with paused false, does nothing here.
void Match3Game::OnApplicationPause(bool paused) {
    if (!paused) return;
    Note("player leaves the app");
    Services::AnalyticsHelper::SessionEnds();
}

void Match3Game::OpenMap() {
    startScreen->gameObject().SetActive(false);
    levelScreen->SetActive(false);
    map->SetActive(true);
    mapTopBar->SetActive(true);
}

// The number is fixed when the menu opens, so the menu and StartSelectedLevel agree even if the
// open level changes in between.
void Match3Game::OpenLevelStart() {
    selectedLevel_ = GameKeys::OpenLevel();
    levelStartMenu->gameObject().SetActive(true);
}

void Match3Game::StartSelectedLevel() {
    levelStartMenu->gameObject().SetActive(false);
    mapTopBar->SetActive(false);
    levelScreen->SetActive(true);
    Note(fmt::format("level {} started", selectedLevel_));
    level->PrepareGame(selectedLevel_);
}

// Any outcome but Won, a bomb loss included, opens the failed menu.
void Match3Game::OnLevelEnded(LevelOutcome outcome) {
    Note(fmt::format("level {} {}", level->currentLevel(), LevelOutcomeText(outcome)));
    if (outcome == LevelOutcome::Won)
        completeMenu->gameObject().SetActive(true);
    else
        failedMenu->gameObject().SetActive(true);
}

// Hides both end menus whatever the outcome was, so the caller need not know which one is up.
void Match3Game::LeaveLevelToMap() {
    CloseWindows();
    completeMenu->gameObject().SetActive(false);
    failedMenu->gameObject().SetActive(false);
    OpenMap();
}

// The controller's restart is a routine and may still be under way when this returns; a caller
// that needs the level running must wait for its Playing state.
void Match3Game::RestartLevel() {
    CloseWindows();
    failedMenu->gameObject().SetActive(false);
    Note(fmt::format("level {} restarted", level->currentLevel()));
    StartRoutine(level->RestartLevel());
}

// An unearned video leaves the failed menu up and the level as it ended.
void Match3Game::ContinueAfterVideo(bool earned) {
    if (!earned) return;
    Note(fmt::format("level {} continues with extra moves", level->currentLevel()));
    failedMenu->gameObject().SetActive(false);
    level->ContinuePlaying();
}

// Returns the window inactive: the caller adds its components, sets their fields and must then
// activate it.
GameObject& Match3Game::NewWindow(const std::string& name) {
    CloseWindows();
    GameObject& window = engine().CreateGameObject(name);
    window.SetActive(false);  // configured before it wakes
    return window;
}

RewardWheel* Match3Game::OpenRewardWheel() {
    GameObject& window = NewWindow("RewardWheel");
    auto& spin = engine().CreateGameObject("SpinButton", &window).AddComponent<Platform::Button>();
    auto& price = engine().CreateGameObject("PriceLabel", &window).AddComponent<Platform::Text>();
    // PressSpin compares the label with this exact text to choose the video path, so a new window
    // always begins with a free spin.
    price.text = RewardWheel::FreeLabel;
    wheel_ = &window.AddComponent<RewardWheel>();
    wheel_->spinButton = &spin;
    wheel_->priceLabel = &price;
    wheel_->onSpinFinished = [this](std::int32_t gems) { Note(fmt::format("reward wheel gave {} gems", gems)); };
    spin.AddListener([wheel = wheel_] { wheel->PressSpin(); });
    window.SetActive(true);
    return wheel_;
}

GiftBox* Match3Game::OpenGiftBox() {
    GameObject& window = NewWindow("GiftBox");
    GameObject& panel = engine().CreateGameObject("Panel", &window);
    auto& gift = engine().CreateGameObject("GiftButton", &panel).AddComponent<Platform::Button>();
    GameObject& picture = engine().CreateGameObject("RewardPicture", &panel);
    picture.AddComponent<Platform::Image>();
    for (const char* overlay : {"Stripes", "ExtraMoves"}) engine().CreateGameObject(overlay, &picture).SetActive(false);
    auto& rewardPicture = picture.AddComponent<Services::GiftBoxReward>();
    rewardPicture.boostSprites = {"boost_moves", "boost_stripes", "boost_bomb"};
    rewardPicture.claimButton = &engine().CreateGameObject("ClaimButton", &panel);
    rewardPicture.closeButton = &engine().CreateGameObject("CloseButton", &panel);
    giftBox_ = &window.AddComponent<GiftBox>();
    giftBox_->rewardPicture = &rewardPicture;
    giftBox_->panel = &panel;
    giftBox_->giftButton = &gift;
    giftBox_->settings = settings;
    giftBox_->onRewarded = [this](bool earned) {
        if (earned) Note(fmt::format("gift box gave {} gems", GiftBox::RewardGems));
    };
    gift.AddListener([box = giftBox_] { box->PressGift(); });
    window.SetActive(true);
    return giftBox_;
}

Shop* Match3Game::OpenShop() {
    GameObject& window = NewWindow("Shop");
    shop_ = &window.AddComponent<Shop>();
    window.SetActive(true);
    return shop_;
}

// Also runs before each new window and on leaving or restarting a level, so it must cope with
// nothing being open.
void Match3Game::CloseWindows() {
    for (auto* window : {wheel_ ? &wheel_->gameObject() : nullptr, giftBox_ ? &giftBox_->gameObject() : nullptr,
                         shop_ ? &shop_->gameObject() : nullptr})
        if (window) engine().Destroy(*window);
    // Cleared together with the destruction, so rewardWheel(), giftBox() and shop() give null from
    // here on; the scripted player's wait on the wheel relies on that.
    wheel_ = nullptr;
    giftBox_ = nullptr;
    shop_ = nullptr;
}

// The gems come from the callback, so the press alone grants nothing.
void Match3Game::PressFreeVideo() {
    Services::MenuHooks::OnMapFreeVideoButton([this](bool earned) { GrantFreeCurrency(earned); });
}

void Match3Game::GrantFreeCurrency(bool earned) {
    if (!earned) return;
    GameKeys::AddGems(20);
    Note("free-currency video gave 20 gems");
}

void Match3Game::GrantDoubleReward(bool earned) {
    if (!earned) return;
    GameKeys::AddGems(5);
    Note("level reward doubled");
}

void Match3Game::GrantBooster(bool earned) {
    if (earned) Note("booster granted for the next level");
}

}  // namespace Orvane::Sim
