// The stand-in game's level controller: prepares a level, loads its data, plays it out to a
// win, a loss or a bomb loss, and restarts it; each step calls its hook point.
#pragma once

#include <cstdint>
#include <functional>

#include "orvane/ads/AdsPlacement.h"
#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Routine.h"

namespace Orvane::Sim {

enum class LevelOutcome { Won, Lost, LostToBomb };

const char* LevelOutcomeText(LevelOutcome outcome);

class LevelController : public Platform::Behaviour {
public:
    enum class State { Idle, PrepareGame, Playing, Ended };

    LevelController();
    ~LevelController() override;

    // The scene's level controller while it exists, whether or not its screen is showing (the
    // wheel and the gift box ask for it from the map too).
    static inline LevelController* Instance = nullptr;

    State state() const { return state_; }
    std::int32_t currentLevel() const { return currentLevel_; }

    // Told when a level ends (the game opens its menus).
    std::function<void(LevelOutcome)> onLevelEnded;

    void PrepareGame(std::int32_t level);
    // The end-of-level check found this outcome.
    void EndLevel(LevelOutcome outcome);
    // The rewarded "continue": back to playing the same level.
    void ContinuePlaying();
    // The game's restart routine: the hook first, then the game scene, then the level again.
    Platform::Routine RestartLevel();
    // The after-level ad with a handler, for scenes that bind it.
    void ShowAfterLevelAd(const Services::ShowAdCallback& handler);

private:
    void LoadLevelData();

    State state_ = State::Idle;
    std::int32_t currentLevel_ = 1;
};

}  // namespace Orvane::Sim
