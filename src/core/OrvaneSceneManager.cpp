/*
 * Drives the engine's time scale from one stored speed, which pausing and slow motion both write.
 * The static Pause and Resume reach the controller whose Awake ran last. Guards drop repeated
 * calls, so listeners hear one event per change.
 */
#include "orvane/core/OrvaneSceneManager.h"

#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

void OrvaneSceneManager::Awake() { Instance = this; }

// A controller that is gone must not be reached through Instance.
void OrvaneSceneManager::OnDestroy() {
    // Another controller's Awake may already have replaced Instance, and that pointer must stay.
    if (Instance == this) Instance = nullptr;
}

void OrvaneSceneManager::SetGameSpeed(float speed) { ApplySpeed(speed); }

void OrvaneSceneManager::ApplySpeed(float speed) {
    _GameSpeed = speed;
    engine().SetTimeScale(speed);
}

void OrvaneSceneManager::SetIsPaused(bool paused) {
    _isPaused = paused;
    if (paused)
        OnPaused.Raise();
    else
        OnResumed.Raise();
}

void OrvaneSceneManager::Pause() {
    if (Instance) Instance->DoPause();
}

void OrvaneSceneManager::Resume(bool /*withSlowMotion*/) {
    if (Instance) Instance->DoResume(false);
}

void OrvaneSceneManager::DoPause() {
    if (!WaitForPlayer || _isPaused) return;
    SetIsPaused(true);
    ApplySpeed(PausedSpeed);
}

void OrvaneSceneManager::DoResume(bool /*withSlowMotion*/) {
    if (!_isPaused) return;
    ApplySpeed(1.0f);
    SetIsPaused(false);
}

void OrvaneSceneManager::SlowMotion(float customTimeScale) {
    // A second call before EndSlowMotion is dropped, so SlowMotion(0.5) followed by
    // SlowMotion(0.2) leaves the speed at 0.5.
    if (isSlowMotioned) return;
    ApplySpeed(customTimeScale);
    isSlowMotioned = true;
    OnSlowMotionStarted.Raise();
}

void OrvaneSceneManager::EndSlowMotion() {
    if (!isSlowMotioned) return;
    ApplySpeed(1.0f);
    isSlowMotioned = false;
    OnSlowMotionEnded.Raise();
}

}  // namespace Orvane::Services
