// The scripted player: plays the stand-in game with seeded choices (wins and losses, restarts,
// the reward wheel and the gift box, videos, a purchase now and then) and waits out every ad.
// Its hand on the no-connection dialog is the RetryPresser, which lives in every scene.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Routine.h"
#include "sim/game/PlayerBehaviour.h"
#include "sim/game/PlayerDice.h"

namespace Orvane::Sim {

class Match3Game;

class ScriptedPlayer : public Platform::Behaviour {
public:
    ScriptedPlayer(PlayerBehaviour behaviour, std::uint64_t seed) : behaviour_(behaviour), dice_(seed) {}

    Match3Game* game = nullptr;
    std::function<void(const std::string&)> note;

    void Start() override;

    int LevelsFinished() const { return levelsFinished_; }
    // An interstitial, rewarded or app-open ad is on screen.
    static bool AdOnScreen();

private:
    Platform::Routine Play();
    Platform::Routine VisitMap();
    Platform::Routine PlayLevel();
    Platform::Routine UseWheel();
    Platform::Routine UseGiftBox();
    Platform::Routine GoShopping();
    Platform::Routine WaitForAds();
    void Note(const std::string& text) const;

    PlayerBehaviour behaviour_;
    PlayerDice dice_;
    int levelsFinished_ = 0;
};

}  // namespace Orvane::Sim
