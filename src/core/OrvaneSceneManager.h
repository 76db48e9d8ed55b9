// The scene controller: pauses game time (almost to a stop, never zero), resumes it, and runs
// slow motion, raising an event for each change. Main loop only.
#pragma once

#include <bit>
#include <cstdint>

#include "orvane/core/EventHandlers.h"
#include "orvane/platform/engine/Behaviour.h"

namespace Orvane::Services {

class OrvaneSceneManager : public Platform::Behaviour {
public:
    // The smallest positive float (bit pattern 0x00000001): game time almost stops, but the
    // time scale is never zero.
    static constexpr float PausedSpeed = std::bit_cast<float>(std::uint32_t{1});

    static inline OrvaneSceneManager* Instance = nullptr;

    // Raised when the game becomes paused (isPaused already true, speed still the old one)
    // and when it stops being paused (speed already back at 1).
    static inline EventHandlers OnPaused;
    static inline EventHandlers OnResumed;
    EventHandlers OnSlowMotionStarted;
    EventHandlers OnSlowMotionEnded;

    bool isSlowMotioned = false;
    bool WaitForPlayer = true;  // scene configuration: pausing is allowed only when true

    float GameSpeed() const { return _GameSpeed; }
    // Stores the speed and sets the engine's time scale to it; raises nothing.
    void SetGameSpeed(float speed);
    bool isPaused() const { return _isPaused; }

    // Through the current controller; nothing happens while there is none.
    static void Pause();
    static void Resume(bool withSlowMotion);  // the argument has no effect

    void DoPause();
    void DoResume(bool withSlowMotion);  // the argument has no effect
    void SlowMotion(float customTimeScale);
    void EndSlowMotion();

    void Awake() override;
    void OnDestroy() override;

private:
    // Raises OnPaused or OnResumed on every write, changed or not.
    void SetIsPaused(bool paused);
    void ApplySpeed(float speed);

    float _GameSpeed = 1.0f;
    bool _isPaused = false;
};

}  // namespace Orvane::Services
