#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "orvane/platform/engine/Engine.h"
#include "support/ServicesTest.h"

namespace Orvane::Platform {
namespace {

using ClockHoldTest = Testing::ServicesTest;

// Work held off the loop that never arrives (a worker stuck for good) costs the limit once,
// not on every later frame.
TEST_F(ClockHoldTest, AHoldNeverReleasedCostsTheLimitOnce) {
    engine->SetClockHoldLimit(std::chrono::milliseconds(100));
    auto stuck = engine->HoldClock();
    const auto start = std::chrono::steady_clock::now();
    RunFor(1);  // 60 frames: 6 s if every frame waited the limit
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(3));
    int warnings = 0;
    for (const auto& e : log().Entries())
        if (e.level == LogLevel::Warning && e.message.find("frames no longer wait") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1);

    // A later hold is waited for again until its work arrives.
    auto next = engine->HoldClock();
    bool delivered = false;
    std::thread worker([&, hold = std::move(next)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        engine->Post([&] { delivered = true; });
        hold.reset();
    });
    engine->Tick(1.0 / 60);
    worker.join();
    EXPECT_TRUE(delivered);
}

// Work posted by someone else (an SDK's notice, another request's answer) does not let a
// frame run past a request still in flight: its answer comes in that frame whatever the
// worker's speed.
TEST_F(ClockHoldTest, OtherPostedWorkDoesNotEndTheWaitForAHeldRequest) {
    bool otherRan = false;
    bool answered = false;
    auto first = engine->HoldClock();
    auto second = engine->HoldClock();
    std::thread worker([&, first = std::move(first), second = std::move(second)]() mutable {
        engine->Post([&] { otherRan = true; });
        first.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        engine->Post([&] { answered = true; });
        second.reset();
    });
    engine->Post([] {});
    engine->Tick(1.0 / 60);
    worker.join();
    EXPECT_TRUE(otherRan);
    EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace Orvane::Platform
