/*
 * Keeps the dialog object's active state, IsPlay and the game's pause in step. OrvaneManager's
 * network check decides when to show or hide it, and the retry button runs that same check.
 */
#include "orvane/core/NetworkConnection.h"

#include "orvane/core/OrvaneManager.h"
#include "orvane/core/OrvaneSceneManager.h"
#include "orvane/platform/engine/GameObject.h"

namespace Orvane::Services {

void NetworkConnection::Start() {
    if (RetryConnection_Btn) RetryConnection_Btn->AddListener([this] { RetryConnection_Btn_OnClick(); });
}

void NetworkConnection::RetryConnection_Btn_OnClick() {
    if (OrvaneManager::Instance) OrvaneManager::Instance->CheckNetwork();
}

void NetworkConnection::Show() {
    gameObject().SetActive(true);
    IsPlay = true;
    OrvaneSceneManager::Pause();
}

void NetworkConnection::Hide() {
    gameObject().SetActive(false);
    IsPlay = false;
    // Only a game that is paused now is resumed, and only while a scene controller exists.
    if (OrvaneSceneManager::Instance && OrvaneSceneManager::Instance->isPaused()) OrvaneSceneManager::Resume(false);
}

}  // namespace Orvane::Services
