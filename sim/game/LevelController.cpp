/*
 * Drives a level through its states, Idle, PrepareGame, Playing and Ended, and calls the matching
 * ad hook at each step. PrepareGame leads to Playing, EndLevel settles progress, gems and lives
 * before it tells the game, and ContinuePlaying or RestartLevel leads back into play.
 */
#include "sim/game/LevelController.h"

#include "orvane/integration/LevelHooks.h"
#include "sim/game/GameKeys.h"

namespace Orvane::Sim {

using Services::LevelHooks;

const char* LevelOutcomeText(LevelOutcome outcome) {
    switch (outcome) {
        case LevelOutcome::Won:
            return "won";
        case LevelOutcome::Lost:
            return "lost";
        case LevelOutcome::LostToBomb:
            return "lost to a bomb";
    }
    return "";
}

LevelController::LevelController() {
    Instance = this;
    // Read by name by the analytics keys that sample the level being played.
    RegisterReadable("CurrentLevel", [this] { return Platform::Value{currentLevel_}; });
}

LevelController::~LevelController() {
    // A newer controller may have taken over Instance already, and the check keeps this destructor
    // from clearing that one.
    if (Instance == this) Instance = nullptr;
}

void LevelController::PrepareGame(std::int32_t level) {
    currentLevel_ = level;
    state_ = State::PrepareGame;
    LevelHooks::OnPrepareGame();
    LoadLevelData();
    state_ = State::Playing;
}

void LevelController::LoadLevelData() { LevelHooks::OnLevelDataLoaded(); }

void LevelController::EndLevel(LevelOutcome outcome) {
    // Only a level in play can end, so a repeated call cannot pay the win or take a life twice.
    if (state_ != State::Playing) return;
    state_ = State::Ended;
    switch (outcome) {
        case LevelOutcome::Won:
            LevelHooks::OnLevelWon();
            // Progress moves only forward: with level 3 open, winning level 3 opens 4, while
            // winning level 2 again changes nothing.
            if (currentLevel_ >= GameKeys::OpenLevel()) GameKeys::SetOpenLevel(currentLevel_ + 1);
            GameKeys::AddGems(5);
            break;
        case LevelOutcome::Lost:
            LevelHooks::OnLevelLost();
            break;
        case LevelOutcome::LostToBomb:
            LevelHooks::OnBombLoss();
            break;
    }
    if (outcome != LevelOutcome::Won) {
        // From 5 lives a loss leaves 4; from 1 it would leave 0, so 5 is stored instead.
        const std::int32_t lives = GameKeys::Lives() - 1;
        GameKeys::SetLives(lives > 0 ? lives : GameKeys::FullLives);  // empty lives refill at once here
    }
    if (onLevelEnded) onLevelEnded(outcome);
}

void LevelController::ContinuePlaying() {
    if (state_ == State::Ended) state_ = State::Playing;
}

Platform::Routine LevelController::RestartLevel() {
    LevelHooks::OnRestart();
    // Idle makes EndLevel and ContinuePlaying do nothing during the one-frame wait.
    state_ = State::Idle;
    co_await Platform::NextFrame{};  // the game scene is reloaded
    PrepareGame(currentLevel_);
}

void LevelController::ShowAfterLevelAd(const Services::ShowAdCallback& handler) {
    LevelHooks::ShowAfterLevelAd(handler);
}

}  // namespace Orvane::Sim
