/*
 * Clicks the no-connection dialog's retry button for the player, from an object that survives
 * scene loads.
 */
#include "sim/game/RetryPresser.h"

#include "orvane/core/NetworkConnection.h"
#include "orvane/platform/engine/Engine.h"
#include "sim/game/GameLoaderScene.h"

namespace Orvane::Sim {

RetryPresser& RetryPresser::Place(Platform::Engine& engine) {
    Platform::GameObject& object = engine.CreateGameObject("PlayerRetryHand");
    engine.DontDestroyOnLoad(object);
    return object.AddComponent<RetryPresser>();
}

void RetryPresser::Update() {
    // Looked up afresh each frame, so no pointer to a dialog is kept across scene changes.
    auto* dialogObject = engine().FindIncludingInactive(GameLoaderScene::DialogName);
    auto* dialog = dialogObject ? dialogObject->GetComponent<Services::NetworkConnection>() : nullptr;
    if (!dialog || !dialog->IsPlay || !dialog->RetryConnection_Btn) return;
    const double now = engine().RealtimeSinceStartup();
    // lastRetry_ starts at -1e9, so the first dialog seen is pressed without a wait.
    if (now - lastRetry_ < RetryEverySeconds) return;
    lastRetry_ = now;
    if (note) note("player presses retry on the no-connection dialog");
    dialog->RetryConnection_Btn->Click();
}

}  // namespace Orvane::Sim
