/*
 * Queues callbacks with a due time and runs them from a frame update. After stamps each entry with
 * a running number, and a component on a surviving object calls Pump, which splits off the due
 * entries, sorts them and runs them. That component holds only a weak link, so its updates do
 * nothing once the scheduler is gone.
 */
#include "sim/sdk/SimSdkScheduler.h"

#include <algorithm>
#include <thread>

#include "orvane/platform/engine/Engine.h"

namespace Orvane::Sim {

namespace {

// Lives on a surviving object; goes quiet once its scheduler is gone.
class SchedulerPump : public Platform::Behaviour {
public:
    std::function<void()> pump;
    void Update() override {
        if (pump) pump();
    }
};

}  // namespace

SimSdkScheduler::SimSdkScheduler(Platform::Engine& engine, bool fromOtherThread)
    : engine_(engine), fromOtherThread_(fromOtherThread), link_(std::make_shared<Link>(Link{this})) {
    auto& object = engine_.CreateGameObject("SimSdkScheduler");
    engine_.DontDestroyOnLoad(object);
    object.AddComponent<SchedulerPump>().pump = [link = std::weak_ptr<Link>(link_)] {
        if (auto alive = link.lock()) alive->scheduler->Pump();
    };
}

SimSdkScheduler::~SimSdkScheduler() = default;

double SimSdkScheduler::Now() const { return engine_.RealtimeSinceStartup(); }

void SimSdkScheduler::After(double seconds, std::function<void()> notification) {
    pending_.push_back({Now() + std::max(0.0, seconds), nextOrder_++, std::move(notification)});
}

void SimSdkScheduler::Pump() {
    double now = Now();
    std::vector<Pending> due;
    std::vector<Pending> later;
    // Splitting before delivery lets a notification call After: the new entry goes into pending_
    // and waits for a later Pump, even with a delay of 0.
    for (auto& p : pending_) (p.due <= now ? due : later).push_back(std::move(p));
    pending_ = std::move(later);
    if (due.empty()) return;
    // Equal due times fall back to the running number, since std::sort alone does not keep
    // insertion order.
    std::sort(due.begin(), due.end(),
              [](const Pending& a, const Pending& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
    auto deliver = [&due] {
        for (auto& p : due) p.notification();
    };
    // The join keeps the local batch alive until the thread has finished with it.
    if (fromOtherThread_)
        std::thread(deliver).join();
    else
        deliver();
}

}  // namespace Orvane::Sim
