// Items handed from any thread to one consumer thread, which takes all that are waiting at once.
// Closing it refuses further items; the consumer still gets what was handed in before.
#pragma once

#include <condition_variable>
#include <iterator>
#include <mutex>
#include <vector>

namespace Orvane::Server {

template <typename T>
class HandOffQueue {
public:
    // False, and the item dropped, once the queue is closed.
    bool Push(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            items_.push_back(std::move(item));
        }
        changed_.notify_one();
        return true;
    }

    // Hands all of `items` in at once, in their order; false, and none taken, once closed.
    bool PushAll(std::vector<T>& items) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            items_.insert(items_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        }
        changed_.notify_one();
        return true;
    }

    // Every item that is waiting, once there is one; empty only when closed and all taken.
    std::vector<T> TakeAll() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || !items_.empty(); });
        std::vector<T> taken;
        taken.swap(items_);
        return taken;
    }

    // Whether an item waits to be taken.
    bool HasWaiting() {
        std::lock_guard lock(mutex_);
        return !items_.empty();
    }

    void Close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> items_;
    bool closed_ = false;
};

}  // namespace Orvane::Server
