// Brings SDK notifications onto the main loop: work arriving on the main loop's own thread
// runs at once, work from any other thread is posted to the engine and runs in its next frame
// (and not at all once the owner of this dispatcher is gone).
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Services {

class MainLoopDispatch {
public:
    // Constructed on the main loop, whose thread it remembers.
    explicit MainLoopDispatch(Platform::Engine& engine);
    MainLoopDispatch(const MainLoopDispatch&) = delete;
    MainLoopDispatch& operator=(const MainLoopDispatch&) = delete;

    // Thread-safe.
    void Run(std::function<void()> work);

private:
    Platform::Engine& engine_;
    std::thread::id mainThread_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Orvane::Services
