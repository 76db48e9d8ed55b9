/*
 * Turns a co_await into a wait record on the routine's promise, which the frame loop checks before
 * resuming it.
 */
#include "orvane/platform/engine/Routine.h"

#include "orvane/platform/engine/Engine.h"

namespace Orvane::Platform {

namespace detail {
void SuspendOn(Routine::Handle h, RoutineWait::Kind kind, double seconds, std::function<bool()> condition) {
    auto& promise = h.promise();
    Engine& engine = *promise.engine;
    RoutineWait wait;
    wait.kind = kind;
    wait.suspendedFrame = engine.FrameCount();
    // Deadlines are absolute: 0.5 seconds asked at game time 2.0 ends at 2.5.
    if (kind == RoutineWait::Kind::GameTime) wait.deadline = engine.Time() + seconds;
    if (kind == RoutineWait::Kind::RealTime) wait.deadline = engine.RealtimeSinceStartup() + seconds;
    wait.condition = std::move(condition);
    promise.wait = std::move(wait);
}
}  // namespace detail

bool Routine::NestedAwaiter::await_suspend(Handle parent) {
    auto& promise = parent.promise();
    // Releasing the handle gives the engine ownership, so the child Routine's destructor no longer
    // destroys the coroutine.
    auto finished = promise.engine->AdoptNested(child.release(), parent);
    if (*finished) return false;  // the nested routine ran to its end at once
    detail::SuspendOn(parent, RoutineWait::Kind::Until, 0, [finished] { return *finished; });
    return true;
}

}  // namespace Orvane::Platform
