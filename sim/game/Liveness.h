// A flag that outlives its owner: callbacks handed to the services (ad results that arrive
// later) are guarded by it, so a window closed meanwhile is never called back.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace Orvane::Sim {

class Liveness {
public:
    Liveness() : alive_(std::make_shared<bool>(true)) {}
    ~Liveness() { *alive_ = false; }
    Liveness(const Liveness&) = delete;
    Liveness& operator=(const Liveness&) = delete;

    // fn, doing nothing once the owner is gone.
    std::function<void(bool)> Guard(std::function<void(bool)> fn) const {
        return [alive = alive_, fn = std::move(fn)](bool value) {
            if (*alive) fn(value);
        };
    }

private:
    std::shared_ptr<bool> alive_;
};

}  // namespace Orvane::Sim
