// A small surviving object that waits, checking once per frame, until the push player id is
// known, then runs its action once with that id and removes itself. It lets a start-up step
// asked for too early wait for the id instead of starting without one.
#pragma once

#include <functional>
#include <string>

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

class PlayerIdWaiter : public Platform::Behaviour {
public:
    using Action = std::function<void(const std::string& playerId)>;

    // Places a waiter in the engine's scene that survives scene loads.
    static void StartWaiting(Platform::Engine& engine, const std::string& objectName, Action action);

    void Update() override;

private:
    Action action_;
};

}  // namespace Orvane::Services
