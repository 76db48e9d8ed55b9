// Timed notifications of the simulated SDKs on the engine's real-time clock. A hidden pump
// object (surviving scene loads) delivers what is due once per frame, in due order; when
// asked, each frame's batch is delivered from another thread while the main loop waits, as a
// real SDK would call from its own threads, yet every run stays deterministic.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Sim {

class SimSdkScheduler {
public:
    SimSdkScheduler(Platform::Engine& engine, bool fromOtherThread);
    ~SimSdkScheduler();
    SimSdkScheduler(const SimSdkScheduler&) = delete;
    SimSdkScheduler& operator=(const SimSdkScheduler&) = delete;

    // Runs the notification `seconds` of real time from now, never before the next frame.
    void After(double seconds, std::function<void()> notification);
    double Now() const;
    bool FromOtherThread() const { return fromOtherThread_; }
    std::size_t PendingCount() const { return pending_.size(); }

    // Delivers the due notifications; called by the pump every frame.
    void Pump();

private:
    struct Pending {
        double due;
        std::uint64_t order;
        std::function<void()> notification;
    };
    struct Link {
        SimSdkScheduler* scheduler;
    };

    Platform::Engine& engine_;
    bool fromOtherThread_;
    std::vector<Pending> pending_;
    std::uint64_t nextOrder_ = 0;
    std::shared_ptr<Link> link_;
};

}  // namespace Orvane::Sim
