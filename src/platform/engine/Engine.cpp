#include "orvane/platform/engine/Engine.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

namespace Orvane::Platform {

namespace {
constexpr const char* kSurvivingScene = "DontDestroyOnLoad";
constexpr int kMaxScheduleRunsPerFrame = 1000;

// As on a device, an exception thrown by one step is logged and the frame goes on.
template <typename Fn>
bool Guarded(Log& log, const char* step, Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        log.Error(std::string("exception in ") + step + ": " + e.what());
    } catch (...) {
        log.Error(std::string("exception in ") + step);
    }
    return false;
}

}  // namespace

const char* SandboxTypeName(SandboxType type) {
    switch (type) {
        case SandboxType::Unknown:
            return "Unknown";
        case SandboxType::NotSandboxed:
            return "NotSandboxed";
        case SandboxType::Sandboxed:
            return "Sandboxed";
        case SandboxType::SandboxBroken:
            return "SandboxBroken";
    }
    return "Unknown";
}

Engine::Engine(Options options) : options_(std::move(options)), utcBase_(options_.utcStart) {}

Engine::~Engine() {
    inFrame_ = false;
    // Roots first; DestroyNow takes each subtree with it.
    while (!objects_.empty()) {
        GameObject* root = objects_.back().get();
        while (root->parent()) root = root->parent();
        DestroyNow(*root);
    }
    // Nested routines (later in the list) go before the routines awaiting them.
    for (auto it = routines_.rbegin(); it != routines_.rend(); ++it)
        if ((*it)->handle) (*it)->handle.destroy();
}

// ---------------------------------------------------------------- frame loop

void Engine::Tick(double realDt) {
    if (!live_) WaitForHeldWork();
    Frame(realDt);
}

void Engine::WaitForHeldWork() {
    std::unique_lock lock(postMutex_);
    // Every hold taken so far must end first: work posted by one holder does not let the frame
    // run past another still in flight, so what a frame sees never depends on which thread was
    // faster.
    auto nothingToWaitFor = [this] { return holds_ <= stalledHolds_; };
    if (nothingToWaitFor()) return;
    if (postArrived_.wait_for(lock, holdLimit_, nothingToWaitFor)) return;
    // A hold nobody releases must not cost the limit on every later frame.
    stalledHolds_ = holds_;
    lock.unlock();
    log_.Warning("work held off the main loop did not arrive within " + std::to_string(holdLimit_.count()) +
                 " ms; frames no longer wait for it");
}

void Engine::SetFrameBoundaries(std::function<void()> atStart, std::function<void()> atEnd) {
    frameStart_ = std::move(atStart);
    frameEnd_ = std::move(atEnd);
}

void Engine::Frame(double realDt) {
    inFrame_ = true;
    if (frameStart_) frameStart_();
    ++frame_;
    unscaledDelta_ = static_cast<float>(realDt);
    double gameDt = realDt * static_cast<double>(timeScale_);
    deltaTime_ = static_cast<float>(gameDt);
    realTime_ += realDt;
    gameTime_ += gameDt;

    AdvanceSceneLoad(realDt);
    RunStarts();
    RunUpdates();
    ResumeRoutines();
    RunSchedules();
    RunPosted();
    FlushDestroyed();
    if (frameEnd_) frameEnd_();
    inFrame_ = false;
}

void Engine::RunFor(double seconds, double fps) {
    const double dt = 1.0 / fps;
    const long long frames = static_cast<long long>(seconds * fps + 0.5);
    for (long long i = 0; i < frames; ++i) Tick(dt);
}

bool Engine::RunUntil(const std::function<bool()>& pred, double limitSeconds, double fps) {
    const double dt = 1.0 / fps;
    const double end = realTime_ + limitSeconds;
    if (pred()) return true;
    while (realTime_ + dt / 2 < end) {
        Tick(dt);
        if (pred()) return true;
    }
    return false;
}

void Engine::RunLive(double seconds, double fps, const std::function<bool()>& stop) {
    using Clock = std::chrono::steady_clock;
    live_ = true;
    const auto frameLength = std::chrono::duration<double>(1.0 / fps);
    const auto start = Clock::now();
    auto last = start;
    auto next = start;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        next += std::chrono::duration_cast<Clock::duration>(frameLength);
        std::this_thread::sleep_until(next);
        auto now = Clock::now();
        Frame(std::chrono::duration<double>(now - last).count());
        last = now;
        if (stop && stop()) break;
    }
    live_ = false;
}

template <typename Fn>
void Engine::ForEachActiveBehaviour(Fn&& fn) {
    std::vector<Behaviour*> behaviours;
    for (auto& o : objects_) {
        if (o->IsDestroyed() || !o->activeInHierarchy()) continue;
        for (auto& c : o->components())
            if (auto* b = dynamic_cast<Behaviour*>(c.get())) behaviours.push_back(b);
    }
    // Objects destroyed by a step wait until every behaviour listed here has had its step.
    StepDelivery delivery(*this);
    for (auto* b : behaviours)
        if (!b->gameObject().IsDestroyed() && b->isActiveAndEnabled()) fn(b);
}

Engine::StepDelivery::~StepDelivery() {
    --engine_.dispatching_;
    if (engine_.MayDestroyNow()) engine_.FlushDestroyed();
}

void Engine::RunStarts() {
    ForEachActiveBehaviour([this](Behaviour* b) {
        if (b->started_) return;
        b->started_ = true;
        Guarded(log_, "Start", [b] { b->Start(); });
    });
}

void Engine::RunUpdates() {
    ForEachActiveBehaviour([this](Behaviour* b) {
        if (b->started_) Guarded(log_, "Update", [b] { b->Update(); });
    });
}

// ---------------------------------------------------------------- routines

bool Engine::WaitIsOver(const RoutineWait& wait) const {
    if (wait.suspendedFrame >= frame_) return false;
    switch (wait.kind) {
        case RoutineWait::Kind::None:
        case RoutineWait::Kind::Frame:
            return true;
        case RoutineWait::Kind::GameTime:
            return gameTime_ >= wait.deadline;
        case RoutineWait::Kind::RealTime:
            return realTime_ >= wait.deadline;
        case RoutineWait::Kind::Until:
            return wait.condition();
    }
    return true;
}

void Engine::Step(RoutineSlot& slot) {
    auto handle = slot.handle;
    handle.promise().wait = RoutineWait{};
    ++runningRoutines_;
    handle.resume();
    --runningRoutines_;
    if (handle.done()) {
        if (auto failure = handle.promise().failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                log_.Error(std::string("routine ended by an exception: ") + e.what());
            } catch (...) {
                log_.Error("routine ended by an exception");
            }
        }
        *slot.finished = true;
        slot.dead = true;
    }
    // A routine stepped outside a frame may have destroyed objects; release them now (this
    // may release the slot itself, so it is not touched after).
    if (MayDestroyNow()) FlushDestroyed();
}

RoutineId Engine::StartRoutine(Behaviour* owner, Routine routine) {
    if (owner && !owner->gameObject().activeInHierarchy()) {
        // As on a device: an inactive (or destroyed) object runs no routines.
        log_.Error("routine not started: the object '" + owner->gameObject().name() + "' is inactive",
                   &owner->gameObject());
        return 0;
    }
    auto handle = routine.release();
    if (!handle) return 0;
    handle.promise().engine = this;
    handle.promise().owner = owner;
    auto slot =
        std::make_unique<RoutineSlot>(RoutineSlot{nextRoutineId_++, handle, owner, std::make_shared<bool>(false)});
    RoutineSlot* raw = slot.get();
    RoutineId id = raw->id;
    routines_.push_back(std::move(slot));
    Step(*raw);
    return id;
}

std::shared_ptr<bool> Engine::AdoptNested(Routine::Handle child, Routine::Handle parent) {
    if (!child) return std::make_shared<bool>(true);
    Behaviour* owner = parent.promise().owner;
    child.promise().engine = this;
    child.promise().owner = owner;
    RoutineSlot* parentSlot = nullptr;
    for (auto& slot : routines_)
        if (slot->handle == parent) parentSlot = slot.get();
    auto slot = std::make_unique<RoutineSlot>(
        RoutineSlot{nextRoutineId_++, child, owner, std::make_shared<bool>(false), parentSlot});
    RoutineSlot* raw = slot.get();
    auto finished = raw->finished;
    routines_.push_back(std::move(slot));
    if (parentSlot && parentSlot->dead)
        raw->dead = true;  // the parent was stopped while it ran: its child never starts
    else
        Step(*raw);
    return finished;
}

// A nested routine may refer to its parent's locals, so it never outlives the parent.
// Nested routines come after their parents in the list, so one pass reaches every level.
void Engine::StopNestedOfStopped() {
    for (auto& s : routines_)
        if (s->parent && s->parent->dead) s->dead = true;
}

void Engine::StopRoutine(RoutineId id) {
    for (auto& slot : routines_)
        if (slot->id == id) slot->dead = true;
    StopNestedOfStopped();
}

void Engine::StopRoutinesOf(const Behaviour* owner) {
    for (auto& slot : routines_)
        if (slot->owner == owner) slot->dead = true;
    StopNestedOfStopped();
}

void Engine::ResumeRoutines() {
    // Routines started during this pass have already taken their first step and wait for a
    // later frame, so walking to the growing end is safe.
    for (std::size_t i = 0; i < routines_.size(); ++i) {
        RoutineSlot* slot = routines_[i].get();
        if (slot->dead) continue;
        if (slot->owner && slot->owner->gameObject().IsDestroyed()) continue;
        bool over = false;
        if (!Guarded(log_, "a routine's wait condition", [&] { over = WaitIsOver(slot->handle.promise().wait); })) {
            slot->dead = true;  // the routine ends, as one whose body threw
            StopNestedOfStopped();
            continue;
        }
        if (!over) continue;
        Step(*slot);
        // As on a device, a routine goes on in the frame the routine it awaits has ended.
        for (RoutineSlot* s = slot; s->handle.done() && s->parent && !s->parent->dead; s = s->parent) Step(*s->parent);
    }
    ReleaseDeadRoutines();
}

void Engine::ReleaseDeadRoutines() {
    if (runningRoutines_ > 0) return;  // never free a frame that is on the stack
    StopNestedOfStopped();
    auto dead = std::stable_partition(routines_.begin(), routines_.end(), [](auto& s) { return !s->dead; });
    // Nested routines first: their locals may refer to the frames of the routines awaiting them.
    for (auto it = routines_.end(); it != dead;) {
        --it;
        *(*it)->finished = true;
        (*it)->handle.destroy();
    }
    routines_.erase(dead, routines_.end());
}

// ---------------------------------------------------------------- schedules

void Engine::AddSchedule(Behaviour* owner, std::function<void()> fn, double first, double interval, bool repeat) {
    schedules_.push_back(
        std::make_unique<Schedule>(Schedule{owner, std::move(fn), gameTime_ + first, interval, repeat}));
}

void Engine::CancelSchedulesOf(const Behaviour* owner) {
    for (auto& s : schedules_)
        if (s->owner == owner) s->dead = true;
}

void Engine::RunSchedules() {
    for (std::size_t i = 0; i < schedules_.size(); ++i) {
        Schedule* s = schedules_[i].get();
        int runs = 0;
        while (!s->dead && gameTime_ >= s->next && runs++ < kMaxScheduleRunsPerFrame) {
            if (s->owner && s->owner->gameObject().IsDestroyed()) {
                s->dead = true;
                break;
            }
            if (s->repeat && s->interval > 0)
                s->next += s->interval;
            else
                s->dead = true;
            Guarded(log_, "a scheduled call", s->fn);
        }
    }
    std::erase_if(schedules_, [](auto& s) { return s->dead; });
}

// ---------------------------------------------------------------- posted work

void Engine::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(postMutex_);
        posted_.push_back(std::move(fn));
    }
    postArrived_.notify_all();
}

Engine::ClockHold::ClockHold(Engine& e) : engine_(e) {
    std::lock_guard lock(engine_.postMutex_);
    ++engine_.holds_;
}

Engine::ClockHold::~ClockHold() {
    {
        std::lock_guard lock(engine_.postMutex_);
        --engine_.holds_;
        engine_.stalledHolds_ = std::min(engine_.stalledHolds_, engine_.holds_);
    }
    engine_.postArrived_.notify_all();
}

void Engine::RunPosted() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(postMutex_);
        work.swap(posted_);
    }
    for (auto& fn : work) Guarded(log_, "posted work", fn);
}

// ---------------------------------------------------------------- clocks

std::chrono::system_clock::time_point Engine::UtcNow() const {
    auto elapsed = std::chrono::duration<double>(realTime_ - utcBaseRealTime_);
    return utcBase_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed);
}

void Engine::SetUtcNow(std::chrono::system_clock::time_point now) {
    utcBase_ = now;
    utcBaseRealTime_ = realTime_;
}

// ---------------------------------------------------------------- scenes and objects

void Engine::RegisterScene(const std::string& name, SceneBuilder builder) { sceneBuilders_[name] = std::move(builder); }

void Engine::LoadScene(const std::string& name) {
    // Listed first: outside a frame each Destroy removes its object from objects_ at once.
    std::vector<GameObject*> leaving;
    for (auto& o : objects_)
        if (!o->parent() && o->scene() != kSurvivingScene && !o->IsDestroyed()) leaving.push_back(o.get());
    ++dispatching_;
    for (auto* o : leaving) Destroy(*o);
    --dispatching_;
    if (MayDestroyNow()) FlushDestroyed();
    activeScene_ = name;
    auto it = sceneBuilders_.find(name);
    if (it != sceneBuilders_.end()) it->second(*this);
}

std::shared_ptr<SceneLoad> Engine::LoadSceneAsync(const std::string& name) {
    auto load = std::make_shared<SceneLoad>();
    load->scene_ = name;
    sceneLoads_.push_back(load);
    return load;
}

void Engine::AdvanceSceneLoad(double realDt) {
    if (sceneLoads_.empty()) return;
    auto load = sceneLoads_.front();
    load->elapsed_ += realDt;
    double fraction = options_.sceneLoadSeconds > 0 ? load->elapsed_ / options_.sceneLoadSeconds : 1.0;
    load->progress_ = static_cast<float>(std::min(0.9, 0.9 * fraction));
    if (load->progress_ >= 0.9f && load->allowSceneActivation) {
        sceneLoads_.pop_front();
        LoadScene(load->scene_);
        load->progress_ = 1.0f;
        load->done_ = true;
    }
}

GameObject& Engine::CreateGameObject(const std::string& name, GameObject* parent) {
    auto object = std::make_unique<GameObject>(*this, name, parent ? parent->scene() : activeScene_);
    GameObject& ref = *object;
    objects_.push_back(std::move(object));
    if (parent) ref.SetParent(parent);
    return ref;
}

void Engine::Destroy(GameObject& object) {
    if (object.IsDestroyed()) return;
    if (MayDestroyNow()) {
        DestroyNow(object);
        return;
    }
    // Marked now (lookups and updates skip it), released at the end of the frame.
    std::vector<GameObject*> subtree{&object};
    for (std::size_t i = 0; i < subtree.size(); ++i)
        for (auto* c : subtree[i]->children()) subtree.push_back(c);
    for (auto* o : subtree) o->destroyed_ = true;
    toDestroy_.push_back(&object);
}

void Engine::FlushDestroyed() {
    while (!toDestroy_.empty()) {
        auto batch = std::move(toDestroy_);
        toDestroy_.clear();
        for (auto* o : batch)
            if (Exists(o)) DestroyNow(*o);
    }
}

void Engine::DestroyNow(GameObject& object) {
    std::vector<GameObject*> subtree{&object};
    for (std::size_t i = 0; i < subtree.size(); ++i)
        for (auto* c : subtree[i]->children()) subtree.push_back(c);
    // Marked first, so a step below that destroys (or looks up) any of them finds it gone;
    // other objects it destroys go once this subtree is released.
    for (auto* o : subtree) o->destroyed_ = true;
    ++dispatching_;
    for (auto* o : subtree) {
        for (auto& c : o->components_) {
            auto* b = dynamic_cast<Behaviour*>(c.get());
            if (!b) continue;
            if (b->onEnableSent_) {
                b->onEnableSent_ = false;
                b->OnDisable();
            }
            if (b->awoken_) b->OnDestroy();
        }
    }
    --dispatching_;
    // After the steps: a schedule begun in OnDisable or OnDestroy goes with its behaviour too.
    for (auto* o : subtree)
        for (auto& c : o->components_)
            if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
                StopRoutinesOf(b);
                CancelSchedulesOf(b);
            }
    if (object.parent()) object.SetParent(nullptr);
    std::erase_if(toDestroy_,
                  [&](GameObject* o) { return std::find(subtree.begin(), subtree.end(), o) != subtree.end(); });
    // Routine frames of the removed behaviours go before the behaviours themselves.
    ReleaseDeadRoutines();
    std::erase_if(objects_, [&](const std::unique_ptr<GameObject>& o) {
        return std::find(subtree.begin(), subtree.end(), o.get()) != subtree.end();
    });
    if (MayDestroyNow()) FlushDestroyed();
}

void Engine::DontDestroyOnLoad(GameObject& object) {
    GameObject* root = &object;
    while (root->parent()) root = root->parent();
    std::vector<GameObject*> subtree{root};
    for (std::size_t i = 0; i < subtree.size(); ++i)
        for (auto* c : subtree[i]->children()) subtree.push_back(c);
    for (auto* o : subtree) o->scene_ = kSurvivingScene;
}

GameObject* Engine::Find(const std::string& name) const {
    for (auto& o : objects_)
        if (!o->IsDestroyed() && o->activeInHierarchy() && o->name() == name) return o.get();
    return nullptr;
}

GameObject* Engine::FindIncludingInactive(const std::string& name) const {
    for (auto& o : objects_)
        if (!o->IsDestroyed() && o->name() == name) return o.get();
    return nullptr;
}

std::vector<GameObject*> Engine::Objects() const {
    std::vector<GameObject*> out;
    for (auto& o : objects_)
        if (!o->IsDestroyed()) out.push_back(o.get());
    return out;
}

bool Engine::Exists(const GameObject* object) const {
    for (auto& o : objects_)
        if (o.get() == object) return true;
    return false;
}

// ---------------------------------------------------------------- resources and notifications

void Engine::RegisterResource(const std::string& name, std::function<void(GameObject&)> populate) {
    resources_[name] = std::move(populate);
}

GameObject* Engine::Instantiate(const std::string& resourceName) {
    auto it = resources_.find(resourceName);
    if (it == resources_.end()) return nullptr;
    GameObject& object = CreateGameObject(resourceName);
    it->second(object);
    return &object;
}

void Engine::SendApplicationPause(bool paused) {
    ForEachActiveBehaviour(
        [&](Behaviour* b) { Guarded(log_, "OnApplicationPause", [&] { b->OnApplicationPause(paused); }); });
}

void Engine::SendApplicationFocus(bool focused) {
    ForEachActiveBehaviour(
        [&](Behaviour* b) { Guarded(log_, "OnApplicationFocus", [&] { b->OnApplicationFocus(focused); }); });
}

void Engine::SendLowMemory() {
    ForEachActiveBehaviour([this](Behaviour* b) { Guarded(log_, "OnLowMemory", [b] { b->OnLowMemory(); }); });
}

}  // namespace Orvane::Platform
