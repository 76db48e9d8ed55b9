/*
 * Exercises the engine's basic services one at a time: routines, life-cycle callbacks, timed
 * calls, scene loads, posted work, the virtual clock and readable members. Each test builds its
 * objects on the fixture's engine and moves time itself, through Tick for one frame or RunFor for
 * a span, then checks what ran. Time is virtual, so spans of many seconds need no real waiting,
 * except where a clock hold makes a tick wait for another thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "orvane/platform/engine/Engine.h"
#include "support/ServicesTest.h"

namespace Orvane::Platform {
namespace {

using Testing::ServicesTest;

// The callbacks use the trace without a null check, so it has to be set before the first of them
// can run.
class Recorder : public Behaviour {
public:
    std::vector<std::string>* trace = nullptr;
    void Awake() override { trace->push_back(gameObject().name() + ".Awake"); }
    void OnEnable() override { trace->push_back(gameObject().name() + ".OnEnable"); }
    void Start() override { trace->push_back(gameObject().name() + ".Start"); }
    void OnDisable() override { trace->push_back(gameObject().name() + ".OnDisable"); }
    void OnDestroy() override { trace->push_back(gameObject().name() + ".OnDestroy"); }
};

class Plain : public Behaviour {};

using EngineTest = ServicesTest;

TEST_F(EngineTest, RoutineRunsToFirstAwaitInsideStart) {
    auto& host = engine->CreateGameObject("host").AddComponent<Plain>();
    std::vector<int> steps;
    // Kept as a named local because the routine reads its captures through the lambda object,
    // which must therefore outlive the last resume.
    auto routine = [&]() -> Routine {
        steps.push_back(1);
        co_await NextFrame{};
        steps.push_back(2);
    };
    host.StartRoutine(routine());
    // The first step is already there before any tick: StartRoutine itself runs the body up to its
    // first await.
    EXPECT_EQ(steps, std::vector<int>{1});
    engine->Tick(1.0 / 60);
    EXPECT_EQ(steps, (std::vector<int>{1, 2}));
}

TEST_F(EngineTest, GameTimeWaitsStallWhileTimeScaleIsTiny) {
    auto& host = engine->CreateGameObject("host").AddComponent<Plain>();
    bool gameDone = false, realDone = false;
    auto game = [&]() -> Routine {
        co_await WaitForSeconds{0.05};
        gameDone = true;
    };
    auto real = [&]() -> Routine {
        co_await WaitForSecondsRealtime{0.05};
        realDone = true;
    };
    // The bit pattern 1 is the smallest positive float, about 1.4e-45. The scale is therefore not
    // zero, yet ten seconds of frames add next to nothing to game time, far less than the 0.05 s
    // awaited.
    engine->SetTimeScale(std::bit_cast<float>(0x00000001u));
    host.StartRoutine(game());
    host.StartRoutine(real());
    RunFor(10);
    EXPECT_FALSE(gameDone);
    EXPECT_TRUE(realDone);
    // The game-time wait was only stalled, not lost: at normal scale it ends within the next 0.1
    // s.
    engine->SetTimeScale(1);
    RunFor(0.1);
    EXPECT_TRUE(gameDone);
}

TEST_F(EngineTest, NestedRoutineFinishesBeforeParentGoesOn) {
    auto& host = engine->CreateGameObject("host").AddComponent<Plain>();
    std::vector<std::string> order;
    auto child = [&]() -> Routine {
        order.push_back("child start");
        co_await WaitForSeconds{0.5};
        order.push_back("child end");
    };
    auto parent = [&]() -> Routine {
        co_await child();
        order.push_back("parent after");
    };
    host.StartRoutine(parent());
    RunFor(1);
    EXPECT_EQ(order, (std::vector<std::string>{"child start", "child end", "parent after"}));
}

TEST_F(EngineTest, DestroyingTheOwnerEndsItsRoutines) {
    auto& object = engine->CreateGameObject("obj");
    bool resumed = false;
    auto& host = object.AddComponent<Plain>();
    auto routine = [&]() -> Routine {
        co_await WaitForSeconds{1};
        resumed = true;
    };
    host.StartRoutine(routine());
    // Destroyed while the routine still waits; running past the 1 s mark then shows that nothing
    // resumes it.
    engine->Destroy(object);
    RunFor(2);
    EXPECT_FALSE(resumed);
    EXPECT_EQ(engine->Find("obj"), nullptr);
}

TEST_F(EngineTest, LifeCycleOrderAcrossFrames) {
    std::vector<std::string> trace;
    auto& object = engine->CreateGameObject("a");
    // Made inactive before the component is added, because Awake would otherwise run inside
    // AddComponent while the trace is still null. Activation then runs Awake and OnEnable at once,
    // and Start waits for the next tick.
    object.SetActive(false);
    object.AddComponent<Recorder>().trace = &trace;
    object.SetActive(true);
    EXPECT_EQ(trace, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
    engine->Tick(0.016);
    object.SetActive(false);
    // The object is already inactive, so destroying it adds OnDestroy but no second OnDisable.
    engine->Destroy(object);
    EXPECT_EQ(trace, (std::vector<std::string>{"a.Awake", "a.OnEnable", "a.Start", "a.OnDisable", "a.OnDestroy"}));
}

TEST_F(EngineTest, RepeatingScheduleRunsOnGameTime) {
    auto& host = engine->CreateGameObject("host").AddComponent<Plain>();
    int calls = 0;
    // First call after 1 s, then one every 10 s. At 0.9 s there is none, at 1.1 s one, and at 11.1
    // s two, the second having been due at 11 s.
    host.InvokeRepeating([&] { ++calls; }, 1.0, 10.0);
    RunFor(0.9);
    EXPECT_EQ(calls, 0);
    RunFor(0.2);
    EXPECT_EQ(calls, 1);
    RunFor(10);
    EXPECT_EQ(calls, 2);
    engine->SetTimeScale(std::bit_cast<float>(0x00000001u));
    // The third call is due at 21 s of game time, which 30 s at this tiny scale do not reach.
    RunFor(30);
    EXPECT_EQ(calls, 2);
}

TEST_F(EngineTest, AsyncSceneLoadHoldsAtNineTenthsUntilAllowed) {
    engine->RegisterScene("next", [](Engine& e) { e.CreateGameObject("next-object"); });
    engine->CreateGameObject("first-object");
    auto load = engine->LoadSceneAsync("next");
    load->allowSceneActivation = false;
    // However long the load is given, it stops at 0.9 and leaves the old scene in place until
    // activation is allowed; one tick is then enough to finish it.
    RunFor(5);
    EXPECT_FLOAT_EQ(load->progress(), 0.9f);
    EXPECT_FALSE(load->isDone());
    EXPECT_NE(engine->Find("first-object"), nullptr);
    load->allowSceneActivation = true;
    engine->Tick(1.0 / 60);
    EXPECT_TRUE(load->isDone());
    EXPECT_EQ(engine->ActiveSceneName(), "next");
    EXPECT_EQ(engine->Find("first-object"), nullptr);
    EXPECT_NE(engine->Find("next-object"), nullptr);
}

TEST_F(EngineTest, SurvivingObjectsOutliveSceneLoads) {
    auto& keep = engine->CreateGameObject("keep");
    engine->CreateGameObject("child", &keep);
    // Marking the root is enough: its child survives the load along with it.
    engine->DontDestroyOnLoad(keep);
    engine->LoadScene("other");
    EXPECT_NE(engine->Find("keep"), nullptr);
    EXPECT_NE(engine->Find("child"), nullptr);
}

TEST_F(EngineTest, WorkPostedFromAnotherThreadRunsOnTheLoop) {
    std::thread::id ranOn;
    std::thread worker([&] { engine->Post([&] { ranOn = std::this_thread::get_id(); }); });
    // Joining first makes sure the work is queued before the tick, so the loop's thread is the one
    // that writes ranOn.
    worker.join();
    engine->Tick(0.016);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(EngineTest, ClockHoldMakesVirtualFramesWaitForPostedWork) {
    // While the hold exists, a tick waits in real time. The worker takes over ownership, so its
    // reset is what lets the tick go on.
    auto hold = engine->HoldClock();
    bool delivered = false;
    std::thread worker([&, h = std::move(hold)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Posted before the hold is released; in the other order the tick could finish without
        // seeing the work.
        engine->Post([&] { delivered = true; });
        h.reset();
    });
    engine->Tick(1.0 / 60);  // waits in real time for the post, then runs it
    worker.join();
    EXPECT_TRUE(delivered);
    // The 50 ms of real waiting do not count: the virtual clock moves by one frame, about 16.7 ms.
    EXPECT_NEAR(engine->RealtimeSinceStartup(), 1.0 / 60, 1e-9);
}

TEST_F(EngineTest, ReadableMembersOnlyWhenRegistered) {
    auto& host = engine->CreateGameObject("host").AddComponent<Plain>();
    host.RegisterReadable("Score", [] { return Value{std::int32_t{42}}; });
    EXPECT_EQ(host.ReadMember("Score"), Value{std::int32_t{42}});
    // An unregistered name gives an empty result, which a caller can tell apart from a registered
    // member's value.
    EXPECT_EQ(host.ReadMember("secret"), std::nullopt);
    EXPECT_EQ(host.TypeName(), "Plain");
}

}  // namespace
}  // namespace Orvane::Platform
