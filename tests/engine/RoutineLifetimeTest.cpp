/*
 * Checks when routines end and what is released with them: by running out, by being stopped, by
 * losing their owner or by being refused at the start. Routine bodies hold counters or references
 * to locals, so a frame that leaks or outlives its parent shows up as a wrong count. The later
 * tests cover nesting, where a parent must resume in the very frame its child ends, and the
 * difference between an inactive object and a disabled behaviour.
 */
#include <gtest/gtest.h>

#include "orvane/platform/engine/Engine.h"
#include "support/ServicesTest.h"

namespace Orvane::Platform {
namespace {

using RoutineLifetimeTest = Testing::ServicesTest;

class Host : public Behaviour {};

// Lives in a routine frame: counts frames still alive.
struct FrameLocal {
    // Shared by all instances, so the expected counts hold only if no other routine with such a
    // local is alive when a test begins.
    static inline int alive = 0;
    FrameLocal() { ++alive; }
    ~FrameLocal() { --alive; }
    // A copy would run the destructor without having run the counting constructor, and the count
    // would drift below the true number.
    FrameLocal(const FrameLocal&) = delete;
    FrameLocal& operator=(const FrameLocal&) = delete;
};

Routine Waiting(double seconds) {
    FrameLocal local;
    co_await WaitForSeconds{seconds};
}

Routine Nesting(double seconds) {
    FrameLocal local;
    co_await Waiting(seconds);
    co_await NextFrame{};
}

TEST_F(RoutineLifetimeTest, EveryRoutineFrameIsReleased) {
    auto& host = engine->CreateGameObject("host").AddComponent<Host>();
    auto& doomed = engine->CreateGameObject("doomed").AddComponent<Host>();
    auto& hidden = engine->CreateGameObject("hidden").AddComponent<Host>();
    hidden.gameObject().SetActive(false);
    { Routine neverStarted = Waiting(1); }
    host.StartRoutine(Waiting(0.1));               // runs to its end
    host.StartRoutine(Nesting(0.1));               // nested, runs to its end
    auto stopped = host.StartRoutine(Nesting(5));  // stopped while its child waits
    doomed.StartRoutine(Nesting(5));               // owner destroyed mid-wait
    hidden.StartRoutine(Waiting(0.1));             // refused: the object is inactive
    // A Waiting frame holds one local and a Nesting frame two, its own and its child's: 1 + 2 + 2
    // + 2 = 7. The routine that was never started and the refused one add nothing, since neither
    // has a live local here.
    EXPECT_EQ(FrameLocal::alive, 7);
    // Long enough for both 0.1 s waits to end, which leaves four locals: two in the stopped
    // routine and two in the doomed one.
    RunFor(0.5);
    host.StopRoutine(stopped);
    engine->Destroy(doomed.gameObject());
    // Gives the engine some frames to finish the stop and the destruction before the count is
    // read.
    RunFor(0.1);
    EXPECT_EQ(FrameLocal::alive, 0);
}

TEST_F(RoutineLifetimeTest, StoppingARoutineStopsTheRoutineItAwaits) {
    auto& host = engine->CreateGameObject("host").AddComponent<Host>();
    int childSteps = 0;
    // The child writes through a reference into its parent's frame, so stopping the parent has to
    // stop the child as well; a child that ran on would write to a local that no longer exists.
    auto child = [&childSteps](int& parentCounter) -> Routine {
        for (;;) {
            co_await NextFrame{};
            ++parentCounter;  // a local of the parent's frame
            ++childSteps;
        }
    };
    auto parent = [&]() -> Routine {
        int counter = 0;
        co_await child(counter);
    };
    auto id = host.StartRoutine(parent());
    RunFor(0.1);
    const int before = childSteps;
    EXPECT_GT(before, 0);
    host.StopRoutine(id);
    RunFor(0.5);
    EXPECT_EQ(childSteps, before);
}

// As on a device, the awaiting routine goes on in the frame its nested routine ends, at every level.
TEST_F(RoutineLifetimeTest, AwaitingRoutineGoesOnInTheFrameTheNestedOneEnds) {
    auto& host = engine->CreateGameObject("host").AddComponent<Host>();
    std::vector<std::pair<std::string, long long>> steps;
    auto inner = [&]() -> Routine {
        co_await NextFrame{};
        co_await NextFrame{};
        steps.emplace_back("inner ends", engine->FrameCount());
    };
    auto middle = [&]() -> Routine {
        co_await inner();
        steps.emplace_back("middle goes on", engine->FrameCount());
    };
    auto outer = [&]() -> Routine {
        co_await middle();
        steps.emplace_back("outer goes on", engine->FrameCount());
    };
    host.StartRoutine(outer());
    RunFor(0.1);
    ASSERT_EQ(steps.size(), 3u);
    // Two NextFrame waits bring inner to its end in frame 2. If each level resumed one frame late,
    // the middle and outer steps would read 3 and 4 instead.
    EXPECT_EQ(steps[0].second, 2);
    EXPECT_EQ(steps[1].second, 2);
    EXPECT_EQ(steps[2].second, 2);
}

// On a device, deactivating an object stops its routines; disabling a behaviour does not, and
// an inactive object starts none.
TEST_F(RoutineLifetimeTest, ActiveFlagAndEnabledFlagAsOnADevice) {
    struct Case {
        const char* name;
        std::function<void(Host&)> change;
        bool keepsRunning;
    };
    const std::vector<Case> cases{
        {"object deactivated", [](Host& h) { h.gameObject().SetActive(false); }, false},
        {"parent deactivated", [](Host& h) { h.gameObject().parent()->SetActive(false); }, false},
        {"behaviour disabled", [](Host& h) { h.SetEnabled(false); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& root = engine->CreateGameObject("root");
        auto& host = engine->CreateGameObject("host", &root).AddComponent<Host>();
        int steps = 0;
        host.StartRoutine([](int& n) -> Routine {
            for (;;) {
                co_await NextFrame{};
                ++n;
            }
        }(steps));
        RunFor(0.1);
        c.change(host);
        // Sampled after the change, so steps made before it cannot pass for a routine that kept
        // running.
        const int before = steps;
        RunFor(0.1);
        EXPECT_EQ(steps > before, c.keepsRunning);
        // Ends the host's routine while the steps counter it refers to, a local of this loop pass,
        // still exists.
        engine->Destroy(root);
    }

    auto& hidden = engine->CreateGameObject("hidden").AddComponent<Host>();
    hidden.gameObject().SetActive(false);
    bool ran = false;
    // A refused start returns 0 as its id and does not run the body even up to its first await.
    EXPECT_EQ(hidden.StartRoutine([](bool& r) -> Routine {
        r = true;
        co_return;
    }(ran)),
              0u);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(log().Contains("routine not started: the object 'hidden' is inactive"));
}

}  // namespace
}  // namespace Orvane::Platform
