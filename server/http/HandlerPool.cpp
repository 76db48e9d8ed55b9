#include "server/http/HandlerPool.h"

#include <algorithm>
#include <utility>

#include "orvane/platform/common/ThreadName.h"

namespace Orvane::Server {

HandlerPool::HandlerPool(std::size_t threads, std::string threadName) : threadName_(std::move(threadName)) {
    threads = std::max<std::size_t>(1, threads);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Serve(); });
}

HandlerPool::~HandlerPool() { Join(); }

void HandlerPool::Join() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wanted_.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void HandlerPool::Post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // Every sleeping thread already told to wake will take a task; a busy one takes the
        // next before it sleeps. Only a sleeper nobody has woken yet is worth a wake-up.
        if (woken_ >= sleeping_) return;
        ++woken_;
    }
    wanted_.notify_one();
}

void HandlerPool::Serve() {
    Platform::NameThisThread(threadName_);
    std::unique_lock lock(mutex_);
    while (true) {
        while (tasks_.empty() && !stopping_) {
            ++sleeping_;
            wanted_.wait(lock);
            --sleeping_;
            // A wake-up nobody asked for may take another sleeper's count: a later task then
            // wakes one thread more than it needs, never one too few.
            if (woken_ > 0) --woken_;
        }
        if (tasks_.empty()) return;  // stopping, and every task run
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what the task holds is freed before the next one is taken
        lock.lock();
    }
}

}  // namespace Orvane::Server
