/*
 * Checks what happens when objects are destroyed at awkward moments: during a pause notice, from
 * their own destroy step, or while waking or being hidden. Small behaviours call Destroy from
 * inside engine callbacks and report through pointers to variables of the test. The tests then
 * look at which callbacks ran and whether the object can still be found. Most of this happens
 * outside a frame, where the removal is expected to be finished when the outermost engine call
 * returns.
 */
#include <gtest/gtest.h>

#include "orvane/platform/engine/Engine.h"
#include "support/ServicesTest.h"

namespace Orvane::Platform {
namespace {

using DestroyTest = Testing::ServicesTest;

// Destroys its target when the application pauses (outside any frame).
class PauseDestroyer : public Behaviour {
public:
    GameObject* target = nullptr;
    std::vector<std::string>* trace = nullptr;
    void OnApplicationPause(bool) override {
        trace->push_back(gameObject().name() + ".pause");
        if (target) engine().Destroy(*target);
    }
    void OnDestroy() override { trace->push_back(gameObject().name() + ".OnDestroy"); }
};

TEST_F(DestroyTest, ObjectDestroyedDuringAPauseNoticeGoesAfterTheNotice) {
    std::vector<std::string> trace;
    auto& a = engine->CreateGameObject("a").AddComponent<PauseDestroyer>();
    auto& b = engine->CreateGameObject("b").AddComponent<PauseDestroyer>();
    a.trace = b.trace = &trace;
    a.target = &b.gameObject();
    engine->SendApplicationPause(true);
    // There is no "b.pause": b was marked for destruction in a's handler, so the notice passed it
    // by, and its destroy step still ran before the call returned.
    EXPECT_EQ(trace, (std::vector<std::string>{"a.pause", "b.OnDestroy"}));
    EXPECT_EQ(engine->FindIncludingInactive("b"), nullptr);
    // The destroy step of a writes to the local trace, so it has to run while that vector exists.
    engine->Destroy(a.gameObject());
}

// Adds no behaviour; it only offers Invoke for scheduling a call inside a frame.
class Plain : public Behaviour {};

// Starts a routine as it is disabled and schedules a call as it is destroyed: neither may
// outlive it.
class LateStarter : public Behaviour {
public:
    bool* ran = nullptr;
    void OnDisable() override {
        // The pointer is copied so that a routine outliving the behaviour would set the flag and
        // fail the test, not read a destroyed object.
        bool* flag = ran;
        // The flag is passed as a parameter because parameters are kept in the coroutine frame,
        // while captures would end with this temporary lambda.
        StartRoutine([](bool* f) -> Routine {
            co_await NextFrame{};
            *f = true;
        }(flag));
    }
    void OnDestroy() override {
        bool* flag = ran;
        Invoke([flag] { *flag = true; }, 0.1);
    }
};

TEST_F(DestroyTest, RoutinesAndCallsBegunWhileGoingDieWithTheBehaviour) {
    for (bool inFrame : {false, true}) {
        SCOPED_TRACE(inFrame ? "destroyed inside a frame" : "destroyed outside a frame");
        bool ran = false;
        auto& object = engine->CreateGameObject("late");
        object.AddComponent<LateStarter>().ran = &ran;
        if (inFrame) {
            auto& killer = engine->CreateGameObject("killer").AddComponent<Plain>();
            killer.Invoke([&] { engine->Destroy(object); }, 0);
        } else {
            engine->Destroy(object);
        }
        // Long enough for both the next-frame routine and the call due after 0.1 to have run if
        // either survived.
        RunFor(1);
        EXPECT_FALSE(ran);
        EXPECT_EQ(engine->FindIncludingInactive("late"), nullptr);
    }
}

// Destroys itself, or its child, from its own destroy step.
class SelfDestroyer : public Behaviour {
public:
    GameObject* target = nullptr;
    int* destroys = nullptr;
    void OnDestroy() override {
        ++*destroys;
        // The object is already being destroyed, and its child goes with it, so this second
        // request must neither run OnDestroy again nor recurse.
        engine().Destroy(target ? *target : gameObject());
    }
};

TEST_F(DestroyTest, DestroyFromADestroyStepOutsideAFrame) {
    struct Case {
        const char* name;
        bool targetChild;
    };
    for (const Case& c : {Case{"itself", false}, Case{"its child", true}}) {
        SCOPED_TRACE(c.name);
        int destroys = 0;
        auto& parent = engine->CreateGameObject("parent");
        auto& child = engine->CreateGameObject("child", &parent);
        auto& destroyer = parent.AddComponent<SelfDestroyer>();
        destroyer.destroys = &destroys;
        if (c.targetChild) destroyer.target = &child;
        engine->Destroy(parent);
        EXPECT_EQ(destroys, 1);
        EXPECT_TRUE(engine->Objects().empty());
    }
}

// A second copy of a single-instance service removes itself as it wakes; a window removes
// itself as it is hidden. Both outside any frame.
class SingleInstance : public Behaviour {
public:
    static inline SingleInstance* instance = nullptr;
    int* enables = nullptr;
    void Awake() override {
        if (instance) {
            engine().Destroy(gameObject());
            // Returning here leaves the first instance registered.
            return;
        }
        instance = this;
    }
    void OnEnable() override {
        if (enables) ++*enables;
    }
    void OnDisable() override {
        if (instance == this) engine().Destroy(gameObject());
    }
    void OnDestroy() override {
        // The check keeps a departing duplicate from clearing the registration of the first.
        if (instance == this) instance = nullptr;
    }
};

TEST_F(DestroyTest, ObjectsRemovingThemselvesInTheirActivationSteps) {
    int enables = 0;
    auto& first = engine->CreateGameObject("first");
    first.AddComponent<SingleInstance>();
    auto& second = engine->CreateGameObject("second");
    // Made inactive before the component is added, so Awake waits for the activation below and the
    // counter is in place by then.
    second.SetActive(false);
    second.AddComponent<SingleInstance>().enables = &enables;
    second.SetActive(true);  // wakes, finds the first, removes itself
    // Destroying the object in Awake must keep OnEnable from running, or the count would be 1.
    EXPECT_EQ(enables, 0);
    EXPECT_EQ(engine->FindIncludingInactive("second"), nullptr);

    first.SetActive(false);  // hidden: removes itself
    EXPECT_EQ(engine->FindIncludingInactive("first"), nullptr);
    EXPECT_EQ(SingleInstance::instance, nullptr);
    EXPECT_TRUE(engine->Objects().empty());
}

}  // namespace
}  // namespace Orvane::Platform
