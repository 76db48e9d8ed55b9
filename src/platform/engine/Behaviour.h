// A behaviour: a component with the engine's life-cycle steps, routines, repeating scheduled
// calls and a registry of members that outside data may read by name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "orvane/platform/common/Value.h"
#include "orvane/platform/engine/Component.h"
#include "orvane/platform/engine/Routine.h"

namespace Orvane::Platform {

using RoutineId = std::uint64_t;

class Behaviour : public Component {
public:
    ~Behaviour() override;

    // Life-cycle steps, called by the engine.
    virtual void Awake() {}  // creation step, once, when the object first becomes active
    virtual void OnEnable() {}
    virtual void Start() {}  // first-run step, once, before the first Update
    virtual void Update() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnLowMemory() {}

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled and on an object active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Starts the routine now: it runs until its first co_await, inside this call.
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();

    // fn runs first after `first` seconds of game time, then every `interval` seconds.
    void InvokeRepeating(std::function<void()> fn, double first, double interval);
    // fn runs once after `delay` seconds of game time.
    void Invoke(std::function<void()> fn, double delay);
    void CancelInvoke();

    // Members readable by name from outside (public properties and fields only).
    using MemberGetter = std::function<Value()>;
    void RegisterReadable(const std::string& member, MemberGetter getter);
    std::optional<Value> ReadMember(const std::string& member) const;

private:
    friend class Engine;
    friend class GameObject;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool onEnableSent_ = false;
    std::map<std::string, MemberGetter> readable_;
};

}  // namespace Orvane::Platform
