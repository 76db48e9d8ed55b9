/*
 * Checks how pausing, slow motion and direct speed writes on a scene controller move the engine's
 * time scale, and when the matching events are raised. The fixture puts one controller in the
 * engine and subscribes to its static pause events and its per-instance slow-motion events. The
 * handlers append a line with the time scale and pause flag of that moment, so a test can compare
 * the order of state changes as well as the end state.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "orvane/core/OrvaneSceneManager.h"
#include "support/ServicesTest.h"

namespace Orvane::Services {
namespace {

class SceneControllerTest : public Testing::ServicesTest {
protected:
    SceneControllerTest() {
        controller = &engine->CreateGameObject("SceneController").AddComponent<OrvaneSceneManager>();
        // Each handler notes what it saw when it ran.
        OrvaneSceneManager::OnPaused.Subscribe([this] { Note("paused"); });
        OrvaneSceneManager::OnResumed.Subscribe([this] { Note("resumed"); });
        controller->OnSlowMotionStarted.Subscribe([this] { Note("slow started"); });
        controller->OnSlowMotionEnded.Subscribe([this] { Note("slow ended"); });
    }

    void Note(const std::string& what) {
        events.push_back(what + " scale=" + std::to_string(engine->TimeScale()) +
                         " paused=" + (controller->isPaused() ? "1" : "0"));
    }
    static std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

    OrvaneSceneManager* controller = nullptr;
    std::vector<std::string> events;
};

TEST_F(SceneControllerTest, PauseRaisesBeforeTheSpeedDropsAndResumeAfterItIsBack) {
    OrvaneSceneManager::Pause();
    EXPECT_TRUE(controller->isPaused());
    // A paused game runs at the smallest positive float, not at zero. The bits are compared
    // because EXPECT_FLOAT_EQ tolerates 4 ULPs and would accept 0.0 as well.
    EXPECT_EQ(Bits(controller->GameSpeed()), 0x00000001u);
    EXPECT_EQ(Bits(engine->TimeScale()), 0x00000001u);
    EXPECT_FLOAT_EQ(controller->GameSpeed(), 1.401298e-45f);

    OrvaneSceneManager::Resume(false);
    EXPECT_FALSE(controller->isPaused());
    EXPECT_EQ(engine->TimeScale(), 1.0f);
    // The scale of 1 with paused=1 shows that the flag is set before the event and the speed falls
    // after it; on resume both are restored before the event.
    EXPECT_EQ(events, (std::vector<std::string>{"paused scale=1.000000 paused=1", "resumed scale=1.000000 paused=0"}));
}

TEST_F(SceneControllerTest, PauseTwiceRaisesOnceAndResumeIgnoresItsArgument) {
    OrvaneSceneManager::Pause();
    OrvaneSceneManager::Pause();
    OrvaneSceneManager::Resume(true);
    OrvaneSceneManager::Resume(true);
    EXPECT_EQ(events, (std::vector<std::string>{"paused scale=1.000000 paused=1", "resumed scale=1.000000 paused=0"}));
    EXPECT_EQ(engine->TimeScale(), 1.0f);
}

TEST_F(SceneControllerTest, ControllerThatMayNotWaitForThePlayerNeverPauses) {
    // With this off Pause does nothing, so the Resume that follows has no pause to end and raises
    // nothing either.
    controller->WaitForPlayer = false;
    OrvaneSceneManager::Pause();
    OrvaneSceneManager::Resume(false);
    EXPECT_FALSE(controller->isPaused());
    EXPECT_EQ(engine->TimeScale(), 1.0f);
    EXPECT_TRUE(events.empty());
}

TEST_F(SceneControllerTest, SlowMotionKeepsTheFirstSpeedUntilItEnds) {
    controller->SlowMotion(0.3f);
    // Ignored while the first slow motion lasts: the scale stays 0.3 and no second start event is
    // noted.
    controller->SlowMotion(0.5f);
    EXPECT_TRUE(controller->isSlowMotioned);
    EXPECT_EQ(engine->TimeScale(), 0.3f);
    controller->EndSlowMotion();
    controller->EndSlowMotion();
    EXPECT_FALSE(controller->isSlowMotioned);
    EXPECT_EQ(engine->TimeScale(), 1.0f);
    EXPECT_EQ(events,
              (std::vector<std::string>{"slow started scale=0.300000 paused=0", "slow ended scale=1.000000 paused=0"}));
}

TEST_F(SceneControllerTest, PauseAndSlowMotionFlagsIgnoreEachOther) {
    controller->SlowMotion(0.3f);
    OrvaneSceneManager::Pause();
    OrvaneSceneManager::Resume(false);
    EXPECT_TRUE(controller->isSlowMotioned);  // resumed at full speed, slow motion flag kept
    EXPECT_EQ(engine->TimeScale(), 1.0f);

    // Clears the flag left from above; otherwise the 0.5 call below would be ignored as a repeat.
    controller->EndSlowMotion();
    OrvaneSceneManager::Pause();
    controller->SlowMotion(0.5f);
    EXPECT_TRUE(controller->isPaused());  // slow motion during a pause changes the speed
    EXPECT_EQ(engine->TimeScale(), 0.5f);
}

TEST_F(SceneControllerTest, GameSpeedWriteSetsTheTimeScaleOnly) {
    controller->SetGameSpeed(2.0f);
    EXPECT_EQ(engine->TimeScale(), 2.0f);
    EXPECT_EQ(controller->GameSpeed(), 2.0f);
    EXPECT_FALSE(controller->isPaused());
    EXPECT_FALSE(controller->isSlowMotioned);
    EXPECT_TRUE(events.empty());
}

TEST_F(SceneControllerTest, HandlersRunInSubscriptionOrderUntilUnsubscribed) {
    std::vector<int> order;
    auto first = OrvaneSceneManager::OnPaused.Subscribe([&] { order.push_back(1); });
    OrvaneSceneManager::OnPaused.Subscribe([&] { order.push_back(2); });
    OrvaneSceneManager::Pause();
    // Needed between the two pauses, since a Pause while already paused raises nothing.
    OrvaneSceneManager::Resume(false);
    OrvaneSceneManager::OnPaused.Unsubscribe(first);
    OrvaneSceneManager::Pause();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 2}));
}

TEST_F(SceneControllerTest, GameTimeWaitDoesNotCompleteWhilePaused) {
    bool waited = false;
    // The coroutine reads its captures through this closure, so the closure must stay alive until
    // the routine has ended.
    auto wait = [&]() -> Platform::Routine {
        co_await Platform::WaitForSeconds{0.05};
        waited = true;
    };
    OrvaneSceneManager::Pause();
    controller->StartRoutine(wait());
    // Thirty seconds at a scale of about 1.4e-45 add practically no game time, far from the 0.05
    // awaited.
    RunFor(30);
    EXPECT_FALSE(waited);
    OrvaneSceneManager::Resume(false);
    RunFor(0.1);
    EXPECT_TRUE(waited);
}

TEST_F(SceneControllerTest, NoControllerMeansNoPause) {
    engine->Destroy(controller->gameObject());
    EXPECT_EQ(OrvaneSceneManager::Instance, nullptr);
    OrvaneSceneManager::Pause();
    OrvaneSceneManager::Resume(false);
    EXPECT_EQ(engine->TimeScale(), 1.0f);
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace Orvane::Services
