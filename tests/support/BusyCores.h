// Threads that spin for as long as the object lives, keeping other cores of the machine busy
// while a test shows that what it runs does not depend on how loaded the machine is.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace Orvane::Testing {

class BusyCores {
public:
    BusyCores() {
        const unsigned spinners = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
        for (unsigned i = 0; i < spinners; ++i)
            threads_.emplace_back([this] {
                while (!stop_) {
                }
            });
    }
    ~BusyCores() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace Orvane::Testing
