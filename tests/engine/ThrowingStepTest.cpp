/*
 * Checks that an exception thrown by one step stays with that step. One object throws in its
 * callbacks, and a timed call, a posted call and a wait condition throw as well, while a second
 * object and later work run beside them. Afterwards the healthy work must have gone on and the log
 * must hold every message.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "orvane/platform/engine/Engine.h"
#include "support/ServicesTest.h"

namespace Orvane::Platform {
namespace {

using ThrowingStepTest = Testing::ServicesTest;

class Thrower : public Behaviour {
public:
    bool inStart = false, inUpdate = false, inPause = false;
    int updates = 0;
    void Start() override {
        if (inStart) throw std::runtime_error("start broke");
    }
    void Update() override {
        // Counted before the throw, so the broken object's count shows that Update is still called
        // after it has failed, and after its Start failed too.
        ++updates;
        if (inUpdate) throw std::runtime_error("update broke");
    }
    void OnApplicationPause(bool) override {
        if (inPause) throw std::runtime_error("pause broke");
    }
};

// As on a device, a step that throws is logged and every other step of the frame still runs.
TEST_F(ThrowingStepTest, AThrowingStepIsLoggedAndTheFrameGoesOn) {
    auto& broken = engine->CreateGameObject("broken").AddComponent<Thrower>();
    broken.inStart = broken.inUpdate = broken.inPause = true;
    auto& sound = engine->CreateGameObject("sound").AddComponent<Thrower>();
    broken.Invoke([] { throw std::runtime_error("call broke"); }, 0);
    int laterCalls = 0;
    sound.InvokeRepeating([&] { ++laterCalls; }, 0, 1.0 / 60);
    // Queued ahead of the healthy post, so a queue that stopped at the exception would leave
    // posted false.
    engine->Post([] { throw std::runtime_error("post broke"); });
    bool posted = false;
    engine->Post([&] { posted = true; });
    bool waitEnded = false, conditionChecked = false;
    sound.StartRoutine([](bool& ended, bool& checked) -> Routine {
        co_await WaitUntil{[&checked]() -> bool {
            // Set before the throw to tell a condition that was checked and failed from one that
            // was never checked. The failure must not count as true, so the routine does not go
            // past the wait.
            checked = true;
            throw std::runtime_error("condition broke");
        }};
        ended = true;
    }(waitEnded, conditionChecked));

    RunFor(0.1);
    engine->SendApplicationPause(true);

    EXPECT_GT(sound.updates, 5);
    EXPECT_GT(broken.updates, 5);
    // Calls are due at 0 and then every 1/60 s, so 0.1 s has room for at least six.
    EXPECT_GT(laterCalls, 5);
    EXPECT_TRUE(posted);
    EXPECT_TRUE(conditionChecked);
    EXPECT_FALSE(waitEnded);
    for (const char* message :
         {"start broke", "update broke", "call broke", "post broke", "condition broke", "pause broke"})
        EXPECT_TRUE(log().Contains(message)) << message;
}

}  // namespace
}  // namespace Orvane::Platform
