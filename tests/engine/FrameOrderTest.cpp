/*
 * Pins the order of work inside one engine tick: scene activation, starts, updates, routines, due
 * calls, posted work and, last, the destruction of the old scene's object. Each step writes a line
 * to one shared trace, which is compared as a whole. An async load is held back during a warm-up
 * and released just before the tick, so that the scene change falls inside the measured frame.
 */
#include <gtest/gtest.h>

#include "orvane/platform/engine/Engine.h"
#include "support/ServicesTest.h"

namespace Orvane::Platform {
namespace {

using FrameOrderTest = Testing::ServicesTest;

class Stepper : public Behaviour {
public:
    std::vector<std::string>* trace = nullptr;
    void Start() override { trace->push_back("start " + gameObject().name()); }
    void Update() override { trace->push_back("update " + gameObject().name()); }
    void OnDestroy() override { trace->push_back("destroy " + gameObject().name()); }
};

// One frame's steps in the order the services are written against.
TEST_F(FrameOrderTest, OneFrameStepsInOrder) {
    std::vector<std::string> trace;
    auto& keeper = engine->CreateGameObject("keeper");
    engine->DontDestroyOnLoad(keeper);
    auto& old = engine->CreateGameObject("old").AddComponent<Stepper>();
    old.trace = &trace;
    auto& host = keeper.AddComponent<Stepper>();
    host.trace = &trace;
    engine->RegisterScene("next", [&](Engine& e) {
        trace.push_back("scene next");
        e.CreateGameObject("fresh").AddComponent<Stepper>().trace = &trace;
    });
    auto load = engine->LoadSceneAsync("next");
    load->allowSceneActivation = false;
    RunFor(1);
    // Drops what the warm-up wrote, such as the starts of old and keeper, so that only the single
    // tick is compared.
    trace.clear();

    load->allowSceneActivation = true;
    // The trace goes in as a parameter because the lambda is a temporary: its captures would be
    // gone by the time the routine resumes after NextFrame.
    host.StartRoutine([](std::vector<std::string>& t) -> Routine {
        co_await NextFrame{};
        t.push_back("routine");
    }(trace));
    host.Invoke([&] { trace.push_back("scheduled"); }, 0);
    engine->Post([&] { trace.push_back("posted"); });
    engine->Tick(1.0 / 60);
    EXPECT_TRUE(load->isDone());
    EXPECT_EQ(trace, (std::vector<std::string>{"scene next", "start fresh", "update keeper", "update fresh", "routine",
                                               "scheduled", "posted", "destroy old"}));
    for (auto* object : engine->Objects())
        if (!object->parent()) engine->Destroy(*object);  // while trace still lives
}

}  // namespace
}  // namespace Orvane::Platform
