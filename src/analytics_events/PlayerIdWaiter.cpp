/*
 * StartWaiting hands the action to a new component, whose Update later takes it out and runs it.
 */
#include "orvane/analytics_events/PlayerIdWaiter.h"

#include <utility>

#include "orvane/core/OrvaneManager.h"
#include "orvane/platform/engine/GameObject.h"

namespace Orvane::Services {

void PlayerIdWaiter::StartWaiting(Platform::Engine& engine, const std::string& objectName, Action action) {
    auto& object = engine.CreateGameObject(objectName);
    engine.DontDestroyOnLoad(object);
    object.AddComponent<PlayerIdWaiter>().action_ = std::move(action);
}

void PlayerIdWaiter::Update() {
    if (!action_) return;
    const std::string playerId = OrvaneManager::OneSignalPlayerId();
    if (playerId.empty()) return;
    // The action moves to a local so that it outlives the component, and clearing the member keeps
    // another Update from running it.
    auto action = std::move(action_);
    action_ = nullptr;
    engine().Destroy(gameObject());
    action(playerId);
}

}  // namespace Orvane::Services
