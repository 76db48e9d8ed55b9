/*
 * Covers scene changes at the level of whole scenes: what a load removes, how two pending loads
 * queue up and what survives them. Scene builders and OnDestroy callbacks write to local lists,
 * which show both that a step happened and in which order. Async loads need frames to advance, so
 * those tests step the engine until the load reports that it is done.
 */
#include <gtest/gtest.h>

#include "orvane/platform/engine/Engine.h"
#include "support/ServicesTest.h"

namespace Orvane::Platform {
namespace {

using SceneLoadTest = Testing::ServicesTest;

class Farewell : public Behaviour {
public:
    std::vector<std::string>* gone = nullptr;
    void OnDestroy() override { gone->push_back(gameObject().name()); }
};

class Host : public Behaviour {};

TEST_F(SceneLoadTest, LoadOutsideAFrameRemovesEveryRootOfTheOldScene) {
    std::vector<std::string> gone;
    for (const char* name : {"a", "b", "c", "d"}) engine->CreateGameObject(name).AddComponent<Farewell>().gone = &gone;
    engine->RegisterScene("next", [](Engine& e) { e.CreateGameObject("next-object"); });
    engine->LoadScene("next");
    // No tick has run, so the load did its work inside the call. Comparing the full list catches a
    // root skipped while the others were being removed.
    EXPECT_EQ(gone, (std::vector<std::string>{"a", "b", "c", "d"}));
    // Stops the test here if the count is wrong, since the next line indexes the list.
    ASSERT_EQ(engine->Objects().size(), 1u);
    EXPECT_EQ(engine->Objects()[0]->name(), "next-object");
}

TEST_F(SceneLoadTest, ASecondLoadWaitsForTheFirstToActivate) {
    std::vector<std::string> built;
    engine->RegisterScene("first", [&](Engine& e) {
        built.push_back("first");
        e.CreateGameObject("first-object");
    });
    engine->RegisterScene("second", [&](Engine& e) {
        built.push_back("second");
        e.CreateGameObject("second-object");
    });
    auto first = engine->LoadSceneAsync("first");
    first->allowSceneActivation = false;
    // Requested while the first load is held, so this one must neither overtake it nor build its
    // scene.
    auto second = engine->LoadSceneAsync("second");
    RunFor(2);
    EXPECT_FLOAT_EQ(first->progress(), 0.9f);
    EXPECT_FALSE(first->isDone());
    EXPECT_FALSE(second->isDone());
    EXPECT_TRUE(built.empty());

    first->allowSceneActivation = true;
    ASSERT_TRUE(RunUntil([&] { return first->isDone(); }, 1));
    EXPECT_EQ(engine->ActiveSceneName(), "first");
    // The first scene is active, but the queued load still counts as in progress.
    EXPECT_TRUE(engine->SceneLoadInProgress());
    ASSERT_TRUE(RunUntil([&] { return second->isDone(); }, 2));
    EXPECT_EQ(built, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(engine->ActiveSceneName(), "second");
    EXPECT_EQ(engine->Find("first-object"), nullptr);
    EXPECT_NE(engine->Find("second-object"), nullptr);
    EXPECT_FALSE(engine->SceneLoadInProgress());
}

TEST_F(SceneLoadTest, SurvivingObjectKeepsItsRoutineThroughTwoLoads) {
    auto& keep = engine->CreateGameObject("keep");
    engine->DontDestroyOnLoad(keep);
    int ticks = 0;
    auto counting = [&]() -> Routine {
        for (;;) {
            co_await WaitForSeconds{0.1};
            ++ticks;
        }
    };
    keep.AddComponent<Host>().StartRoutine(counting());
    for (const char* scene : {"one", "two"}) {
        // Belongs to the scene about to be replaced, so each load has an object to remove beside
        // the one that stays.
        engine->CreateGameObject(std::string("in-") + scene);
        auto load = engine->LoadSceneAsync(scene);
        ASSERT_TRUE(RunUntil([&] { return load->isDone(); }, 2));
    }
    // Counted from here, so ticks made during the loads cannot hide a routine that stopped in the
    // second one.
    const int before = ticks;
    RunFor(1);
    EXPECT_NE(engine->Find("keep"), nullptr);
    EXPECT_EQ(engine->Find("in-one"), nullptr);
    EXPECT_EQ(engine->Find("in-two"), nullptr);
    // Ten waits of 0.1 s fit into one second; nine leaves room for one that ends just past the
    // edge.
    EXPECT_GE(ticks - before, 9);
}

}  // namespace
}  // namespace Orvane::Platform
