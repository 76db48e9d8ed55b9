#include "orvane/platform/engine/Behaviour.h"

#include "orvane/platform/engine/Engine.h"

namespace Orvane::Platform {

Behaviour::~Behaviour() = default;

void Behaviour::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // On an inactive object only the flag changes and neither callback runs.
    if (!gameObject().activeInHierarchy()) return;
    if (enabled && !onEnableSent_) {
        // Set before the callback, so that an OnEnable which disables its own behaviour still gets
        // the matching OnDisable.
        onEnableSent_ = true;
        OnEnable();
    } else if (!enabled && onEnableSent_) {
        onEnableSent_ = false;
        OnDisable();
    }
}

bool Behaviour::isActiveAndEnabled() const { return enabled_ && gameObject().activeInHierarchy(); }

RoutineId Behaviour::StartRoutine(Routine routine) { return engine().StartRoutine(this, std::move(routine)); }
void Behaviour::StopRoutine(RoutineId id) { engine().StopRoutine(id); }
void Behaviour::StopAllRoutines() { engine().StopRoutinesOf(this); }

void Behaviour::InvokeRepeating(std::function<void()> fn, double first, double interval) {
    engine().AddSchedule(this, std::move(fn), first, interval, true);
}
void Behaviour::Invoke(std::function<void()> fn, double delay) {
    engine().AddSchedule(this, std::move(fn), delay, 0, false);
}
void Behaviour::CancelInvoke() { engine().CancelSchedulesOf(this); }

void Behaviour::RegisterReadable(const std::string& member, MemberGetter getter) {
    // Registering a name again replaces its getter.
    readable_[member] = std::move(getter);
}

std::optional<Value> Behaviour::ReadMember(const std::string& member) const {
    auto it = readable_.find(member);
    if (it == readable_.end()) return std::nullopt;
    // The getter runs on each read. An unknown name gives nullopt, which differs from a member
    // whose value is Absent.
    return it->second();
}

}  // namespace Orvane::Platform
