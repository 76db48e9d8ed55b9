// The in-game log viewer: a separate component, created from its resource among the app's
// resources, that shows the engine's log on screen. It keeps its own single instance and
// survives scene loads; the tester switch creates, activates or destroys it.
#pragma once

#include <vector>

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/engine/GameObject.h"

namespace Orvane::Platform {

class LogViewer : public Behaviour {
public:
    static constexpr const char* ResourceName = "LogViewer";
    static inline LogViewer* Instance = nullptr;

    // Makes the viewer's resource available to Engine::Instantiate.
    static void RegisterResource(Engine& engine) {
        engine.RegisterResource(ResourceName, [](GameObject& object) { object.AddComponent<LogViewer>(); });
    }

    // What the viewer would show: the engine's log as it stands.
    std::vector<LogEntry> Entries() const { return engine().GetLog().Entries(); }

    void Awake() override {
        Instance = this;
        engine().DontDestroyOnLoad(gameObject());
    }
    void OnDestroy() override {
        if (Instance == this) Instance = nullptr;
    }
};

}  // namespace Orvane::Platform
