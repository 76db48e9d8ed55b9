/*
 * Runs work directly when called on the constructing thread and otherwise posts it to the engine.
 */
#include "orvane/ads/MainLoopDispatch.h"

#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

MainLoopDispatch::MainLoopDispatch(Platform::Engine& engine)
    : engine_(engine), mainThread_(std::this_thread::get_id()) {}

void MainLoopDispatch::Run(std::function<void()> work) {
    if (std::this_thread::get_id() == mainThread_) {
        work();
        return;
    }
    // The lambda holds only a weak pointer, so destroying the dispatcher expires it and work still
    // queued is dropped.
    engine_.Post([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        if (alive.lock()) work();
    });
}

}  // namespace Orvane::Services
