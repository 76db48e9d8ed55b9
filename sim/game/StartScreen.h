// The start screen: its play button asks for the start-screen interstitial, then the game
// plays its button sound and opens the map.
#pragma once

#include <functional>

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Ui.h"

namespace Orvane::Sim {

class StartScreen : public Platform::Behaviour {
public:
    Platform::Button* playButton = nullptr;
    std::function<void()> openMap;

    // The game's session begins when its start screen first shows.
    void Start() override;
    void PressPlay();
};

}  // namespace Orvane::Sim
