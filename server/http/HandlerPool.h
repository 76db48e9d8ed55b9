// The threads that handle requests, each task run by one of them in the order handed in. A task
// handed in wakes a sleeping thread only when no thread already woken is on its way to take it:
// a burst of tasks never wakes more threads than it holds tasks, and a thread that finishes one
// takes the next waiting one without sleeping. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvane::Server {

class HandlerPool {
public:
    using Task = std::function<void()>;

    // `threads` threads (at least one), each named `threadName`.
    HandlerPool(std::size_t threads, std::string threadName);
    ~HandlerPool();
    HandlerPool(const HandlerPool&) = delete;
    HandlerPool& operator=(const HandlerPool&) = delete;

    void Post(Task task);
    // Runs every task handed in so far, then ends the threads; nothing may be handed in after.
    // Destroying the pool does it too.
    void Join();

private:
    void Serve();

    const std::string threadName_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::deque<Task> tasks_;
    std::size_t sleeping_ = 0;  // threads waiting for a task
    std::size_t woken_ = 0;     // of them, told to wake and not yet awake
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace Orvane::Server
