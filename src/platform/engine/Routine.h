// Routines: C++20 coroutines stepped by the engine's frame loop, so that each long-running
// algorithm of the services reads as a straight sequence of steps. A routine starts running
// at once when started and runs until its first co_await; it belongs to the behaviour that
// started it and is destroyed with it.
//
//   co_await NextFrame{};                 resume on the next frame
//   co_await WaitForSeconds{0.05};        game time, scaled by the time scale
//   co_await WaitForSecondsRealtime{0.2}; real time since start, not scaled
//   co_await WaitUntil{[&] { return ready; }};
//   co_await completion;                  a Completion<T> delivered on the main loop
//   co_await OtherRoutine();              a nested routine, run to its end
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Orvane::Platform {

class Engine;
class Behaviour;

// What a suspended routine waits for.
struct RoutineWait {
    enum class Kind { None, Frame, GameTime, RealTime, Until };
    Kind kind = Kind::None;
    double deadline = 0;              // for GameTime and RealTime
    std::function<bool()> condition;  // for Until
    long long suspendedFrame = 0;     // a wait never ends in the frame it began
};

class Routine {
public:
    struct promise_type {
        Engine* engine = nullptr;
        Behaviour* owner = nullptr;
        RoutineWait wait;
        std::exception_ptr failure;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { failure = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    bool done() const { return !handle_ || handle_.done(); }
    Handle handle() const { return handle_; }
    Handle release() { return std::exchange(handle_, {}); }

    // Awaiting a routine runs it as a nested step of the awaiting one.
    struct NestedAwaiter {
        Routine& child;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(Handle parent);
        void await_resume() const noexcept {}
    };
    NestedAwaiter operator co_await() & { return NestedAwaiter{*this}; }
    NestedAwaiter operator co_await() && { return NestedAwaiter{*this}; }

private:
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

// Awaitables. Each records its wait in the routine's promise; the engine resumes the routine
// in a later frame once the wait is over.
namespace detail {
void SuspendOn(Routine::Handle h, RoutineWait::Kind kind, double seconds, std::function<bool()> condition);
}

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { detail::SuspendOn(h, RoutineWait::Kind::Frame, 0, {}); }
    void await_resume() const noexcept {}
};

struct WaitForSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { detail::SuspendOn(h, RoutineWait::Kind::GameTime, seconds, {}); }
    void await_resume() const noexcept {}
};

struct WaitForSecondsRealtime {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { detail::SuspendOn(h, RoutineWait::Kind::RealTime, seconds, {}); }
    void await_resume() const noexcept {}
};

struct WaitUntil {
    std::function<bool()> condition;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { detail::SuspendOn(h, RoutineWait::Kind::Until, 0, condition); }
    void await_resume() const noexcept {}
};

// A value that arrives later on the main loop (an HTTP response, an SDK answer). The producer
// keeps a copy and calls Complete on the main loop; a routine co_awaits it and gets the value.
template <typename T>
class Completion {
public:
    Completion() : state_(std::make_shared<std::optional<T>>()) {}

    void Complete(T value) const { *state_ = std::move(value); }
    bool IsDone() const { return state_->has_value(); }
    const T& Get() const { return **state_; }

    bool await_ready() const noexcept { return IsDone(); }
    void await_suspend(Routine::Handle h) const {
        auto state = state_;
        detail::SuspendOn(h, RoutineWait::Kind::Until, 0, [state] { return state->has_value(); });
    }
    T await_resume() const { return **state_; }

private:
    std::shared_ptr<std::optional<T>> state_;
};

}  // namespace Orvane::Platform
