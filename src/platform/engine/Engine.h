// The headless engine the services run on: a frame loop over a virtual clock (or paced live),
// game time with a global time scale, scenes of objects with behaviours, routines, repeating
// schedules, network reachability, the persistent data folder, resources, the audio listener,
// the log, and a thread-safe queue of work posted to the main loop.
//
// Thread-safety: everything runs on the main loop except Post, HoldClock and Log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/GameObject.h"
#include "orvane/platform/engine/Log.h"
#include "orvane/platform/engine/Routine.h"

namespace Orvane::Platform {

enum class NetworkReachability {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2
};

enum class SandboxType { Unknown, NotSandboxed, Sandboxed, SandboxBroken };
const char* SandboxTypeName(SandboxType type);

// An asynchronous single-scene load. Progress climbs to 0.9 and holds there while activation
// is held back; once allowed, the scene activates on the next frame and the load is done.
class SceneLoad {
public:
    float progress() const { return progress_; }
    bool isDone() const { return done_; }
    bool allowSceneActivation = true;
    const std::string& sceneName() const { return scene_; }

private:
    friend class Engine;
    std::string scene_;
    double elapsed_ = 0;
    float progress_ = 0;
    bool done_ = false;
};

struct AudioListenerState {
    float volume = 1;
    bool pause = false;
};

class Engine {
public:
    struct Options {
        std::string persistentDataPath = ".";
        double sceneLoadSeconds = 0.5;  // real time a scene load takes to reach 0.9
        std::chrono::system_clock::time_point utcStart = std::chrono::system_clock::now();
    };
    explicit Engine(Options options);
    Engine() : Engine(Options{}) {}
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- frame loop ----
    // One frame of realDt seconds: advance scene loads (a load that is done activates its scene
    // first), start new behaviours, Update, resume routines, run due schedules, run posted work,
    // destroy what was destroyed.
    void Tick(double realDt);
    // Called as each frame starts and after its last step; the host uses them to commit the
    // settings written during a frame together. Either may be empty.
    void SetFrameBoundaries(std::function<void()> atStart, std::function<void()> atEnd);
    // Virtual clock: frames of 1/fps seconds for `seconds` of real time.
    void RunFor(double seconds, double fps = 60);
    // Virtual clock: frames until pred holds (checked after each frame) or `limitSeconds` of
    // real time passed. Returns whether pred held.
    bool RunUntil(const std::function<bool()>& pred, double limitSeconds, double fps = 60);
    // Live: frames paced on the steady clock, until pred holds or `seconds` passed.
    void RunLive(double seconds, double fps = 60, const std::function<bool()>& stop = {});

    // ---- clocks ----
    double Time() const { return gameTime_; }       // game time since start
    float DeltaTime() const { return deltaTime_; }  // game delta of this frame
    float UnscaledDeltaTime() const { return unscaledDelta_; }
    double RealtimeSinceStartup() const { return realTime_; }
    float TimeScale() const { return timeScale_; }
    void SetTimeScale(float scale) { timeScale_ = scale; }
    long long FrameCount() const { return frame_; }
    // Wall clock: utcStart plus the real time run so far (settable for tests).
    std::chrono::system_clock::time_point UtcNow() const;
    void SetUtcNow(std::chrono::system_clock::time_point now);
    // Local wall clock offset from UTC (the device's time zone).
    std::chrono::minutes UtcOffset() const { return utcOffset_; }
    void SetUtcOffset(std::chrono::minutes offset) { utcOffset_ = offset; }

    // ---- scenes and objects ----
    using SceneBuilder = std::function<void(Engine&)>;
    void RegisterScene(const std::string& name, SceneBuilder builder);
    // Replaces the active scene at once (the first scene of a run).
    void LoadScene(const std::string& name);
    // Loads asked for while one is under way wait their turn, in order.
    std::shared_ptr<SceneLoad> LoadSceneAsync(const std::string& name);
    const std::string& ActiveSceneName() const { return activeScene_; }
    bool SceneLoadInProgress() const { return !sceneLoads_.empty(); }

    // A new root object in the active scene.
    GameObject& CreateGameObject(const std::string& name, GameObject* parent = nullptr);
    // Inside a frame the object goes at the end of the frame; outside, at once.
    void Destroy(GameObject& object);
    void DontDestroyOnLoad(GameObject& object);
    // First active object with that name, in any loaded scene.
    GameObject* Find(const std::string& name) const;
    // First object (active or not) with that name.
    GameObject* FindIncludingInactive(const std::string& name) const;
    std::vector<GameObject*> Objects() const;
    bool Exists(const GameObject* object) const;

    template <typename T>
    T* FindObjectOfType() const {
        for (auto& o : objects_)
            if (!o->IsDestroyed() && o->activeInHierarchy())
                if (auto* t = o->GetComponent<T>()) return t;
        return nullptr;
    }

    // ---- resources ----
    void RegisterResource(const std::string& name, std::function<void(GameObject&)> populate);
    // A new object built from the named resource; nullptr when there is no such resource.
    GameObject* Instantiate(const std::string& resourceName);

    // ---- application notifications, delivered to every active behaviour ----
    void SendApplicationPause(bool paused);
    void SendApplicationFocus(bool focused);
    void SendLowMemory();

    // ---- device state ----
    NetworkReachability Reachability() const { return reachability_; }
    void SetReachability(NetworkReachability r) { reachability_ = r; }
    SandboxType Sandbox() const { return sandbox_; }
    void SetSandbox(SandboxType s) { sandbox_ = s; }
    const std::string& PersistentDataPath() const { return options_.persistentDataPath; }
    AudioListenerState& AudioListener() { return audio_; }
    Log& GetLog() { return log_; }

    // ---- other threads ----
    // Runs fn on the main loop during the next frame. Thread-safe.
    void Post(std::function<void()> fn);
    // While a hold is alive, a virtual-clock frame first waits (in real time, up to the
    // limit) until it is released, so work done off the loop (an HTTP request) takes no
    // virtual time. Take the hold on the main loop when the work is started and release it
    // after posting the work's result: the result then runs in the next frame, however slow
    // the other thread was. Live frames ignore holds.
    class ClockHold {
    public:
        explicit ClockHold(Engine& e);
        ~ClockHold();
        ClockHold(const ClockHold&) = delete;
        ClockHold& operator=(const ClockHold&) = delete;

    private:
        Engine& engine_;
    };
    std::unique_ptr<ClockHold> HoldClock() { return std::make_unique<ClockHold>(*this); }
    void SetClockHoldLimit(std::chrono::milliseconds limit) { holdLimit_ = limit; }

    // ---- used by behaviours and routines ----
    RoutineId StartRoutine(Behaviour* owner, Routine routine);
    void StopRoutine(RoutineId id);
    void StopRoutinesOf(const Behaviour* owner);
    void AddSchedule(Behaviour* owner, std::function<void()> fn, double first, double interval, bool repeat);
    void CancelSchedulesOf(const Behaviour* owner);
    // A nested routine of `parent`: adopted by the engine, run to its first suspension; the
    // flag turns true when it has finished. It is stopped whenever its parent is.
    std::shared_ptr<bool> AdoptNested(Routine::Handle child, Routine::Handle parent);
    bool InFrame() const { return inFrame_; }
    // Held while life-cycle steps are delivered outside a frame (activation, a new component's
    // Awake): objects the steps destroy go when the last delivery ends, not under its feet.
    class StepDelivery {
    public:
        explicit StepDelivery(Engine& e) : engine_(e) { ++engine_.dispatching_; }
        ~StepDelivery();
        StepDelivery(const StepDelivery&) = delete;
        StepDelivery& operator=(const StepDelivery&) = delete;

    private:
        Engine& engine_;
    };

private:
    struct RoutineSlot {
        RoutineId id;
        Routine::Handle handle;
        Behaviour* owner;
        std::shared_ptr<bool> finished;
        RoutineSlot* parent = nullptr;  // the routine awaiting this one, when nested
        bool dead = false;
    };
    struct Schedule {
        Behaviour* owner;
        std::function<void()> fn;
        double next;
        double interval;
        bool repeat;
        bool dead = false;
    };

    void Frame(double realDt);
    void WaitForHeldWork();
    void RunStarts();
    void RunUpdates();
    void ResumeRoutines();
    void RunSchedules();
    void RunPosted();
    void AdvanceSceneLoad(double realDt);
    void ActivatePendingScene();
    void FlushDestroyed();
    void DestroyNow(GameObject& object);
    void Step(RoutineSlot& slot);
    void StopNestedOfStopped();
    bool MayDestroyNow() const { return !inFrame_ && runningRoutines_ == 0 && dispatching_ == 0; }
    void ReleaseDeadRoutines();
    bool WaitIsOver(const RoutineWait& wait) const;
    template <typename Fn>
    void ForEachActiveBehaviour(Fn&& fn);

    Options options_;
    double gameTime_ = 0;
    double realTime_ = 0;
    float deltaTime_ = 0;
    float unscaledDelta_ = 0;
    float timeScale_ = 1;
    long long frame_ = 0;
    bool inFrame_ = false;
    int runningRoutines_ = 0;
    int dispatching_ = 0;  // life-cycle steps being delivered outside a frame
    std::chrono::system_clock::time_point utcBase_;
    double utcBaseRealTime_ = 0;
    std::chrono::minutes utcOffset_{0};

    std::map<std::string, SceneBuilder> sceneBuilders_;
    std::map<std::string, std::function<void(GameObject&)>> resources_;
    std::string activeScene_;
    std::deque<std::shared_ptr<SceneLoad>> sceneLoads_;  // the first is under way
    std::vector<std::unique_ptr<GameObject>> objects_;
    std::vector<GameObject*> toDestroy_;

    std::vector<std::unique_ptr<RoutineSlot>> routines_;
    RoutineId nextRoutineId_ = 1;
    std::vector<std::unique_ptr<Schedule>> schedules_;

    NetworkReachability reachability_ = NetworkReachability::ReachableViaLocalAreaNetwork;
    SandboxType sandbox_ = SandboxType::NotSandboxed;
    AudioListenerState audio_;
    Log log_;

    std::mutex postMutex_;
    std::condition_variable postArrived_;
    std::deque<std::function<void()>> posted_;
    int holds_ = 0;
    int stalledHolds_ = 0;  // holds that outlived the limit once: frames no longer wait for them
    std::chrono::milliseconds holdLimit_{60000};
    bool live_ = false;
    std::function<void()> frameStart_;
    std::function<void()> frameEnd_;
};

}  // namespace Orvane::Platform
