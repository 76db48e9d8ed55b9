// The player's hand on the no-connection dialog, in every scene: while the dialog is shown it
// presses retry every few seconds of real time (the paused game's own checks make no progress).
#pragma once

#include <functional>
#include <string>

#include "orvane/platform/engine/Behaviour.h"

namespace Orvane::Sim {

class RetryPresser : public Platform::Behaviour {
public:
    static constexpr double RetryEverySeconds = 5;

    std::function<void(const std::string&)> note;

    // A surviving object of its own in the current scene.
    static RetryPresser& Place(Platform::Engine& engine);

    void Update() override;

private:
    double lastRetry_ = -1e9;
};

}  // namespace Orvane::Sim
