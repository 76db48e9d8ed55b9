// The handler threads: a task handed in while every other thread is busy or asleep is still
// taken (no wake-up lost however the tasks and the sleeping threads race), and one thread takes
// its tasks in the order they were handed in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "server/http/HandlerPool.h"

namespace Orvane::Testing {
namespace {

using Server::HandlerPool;

// Counts tasks that have started; each task waits until `needed` of them have, or gives up.
class StartGate {
public:
    explicit StartGate(int needed) : needed_(needed) {}

    // False when the others did not all start within the time: a task was left waiting.
    bool ArriveAndWait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return arrived_ >= needed_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const int needed_;
    int arrived_ = 0;
};

TEST(HandlerPoolTest, AsManyTasksAsThreadsAllRunAtOnceWhenHandedInTogether) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    HandlerPool pool(kThreads, "test-handler");
    for (int round = 0; round < kRounds; ++round) {
        // Each round's tasks can only finish once all of them run side by side: a task left in
        // the queue while a thread sleeps keeps the round from ending.
        StartGate gate(kThreads);
        std::atomic<int> finished{0};
        std::atomic<int> gaveUp{0};
        std::vector<std::thread> posters;
        for (int p = 0; p < 2; ++p) {
            posters.emplace_back([&] {
                for (int t = 0; t < kThreads / 2; ++t) {
                    pool.Post([&] {
                        if (!gate.ArriveAndWait()) ++gaveUp;
                        ++finished;
                    });
                }
            });
        }
        for (auto& poster : posters) poster.join();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (finished < kThreads && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ASSERT_EQ(finished.load(), kThreads) << "round " << round;
        ASSERT_EQ(gaveUp.load(), 0) << "round " << round << ": a task waited while a thread slept";
    }
}

TEST(HandlerPoolTest, OneThreadRunsItsTasksInTheOrderHandedInAndJoinRunsThemAll) {
    std::vector<int> ran;
    {
        HandlerPool pool(1, "test-handler");
        std::mutex blocked;
        std::unique_lock hold(blocked);
        pool.Post([&] { std::lock_guard wait(blocked); });  // the rest queue up behind it
        for (int i = 0; i < 100; ++i) pool.Post([&ran, i] { ran.push_back(i); });
        hold.unlock();
        pool.Join();
    }
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace Orvane::Testing
