// Fixture for the application core: the first scene "GameLoader" as the game builds it (one
// surviving object holding the bootstrap, the scene controller, the loading bar and the
// hidden no-connection dialog with its retry button) and an empty "main" scene. Scene loads
// take 1 s of real time to reach 0.9.
#pragma once

#include <vector>

#include "orvane/core/NetworkConnection.h"
#include "orvane/core/OrvaneManager.h"
#include "orvane/core/OrvaneSceneManager.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/engine/Ui.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {

class BootstrapScene : public ServicesTest {
protected:
    static constexpr double kFrame = 1.0 / 60;

    BootstrapScene() {
        Platform::Engine::Options options;
        options.persistentDataPath = dataFolder.str();
        options.sceneLoadSeconds = 1.0;
        engine = std::make_unique<Platform::Engine>(options);
        Services::ServicesContext context;
        context.engine = engine.get();
        context.settings = settings.get();
        Services::InstallContext(context);
        engine->RegisterScene("GameLoader", [this](Platform::Engine& e) { BuildFirstScene(e); });
        engine->RegisterScene("main", [](Platform::Engine& e) { e.CreateGameObject("LevelMap"); });
    }

    // Builds "GameLoader"; the bootstrap's first run happens in the next frame.
    void StartFirstScene() { engine->LoadScene("GameLoader"); }
    void Frame() { engine->Tick(kFrame); }
    void SetNetwork(bool reachable) {
        engine->SetReachability(reachable ? Platform::NetworkReachability::ReachableViaLocalAreaNetwork
                                          : Platform::NetworkReachability::NotReachable);
    }
    bool InMainScene() const { return engine->ActiveSceneName() == "main"; }
    bool IsPaused() const { return controller->isPaused(); }

    // Scene configuration, set before StartFirstScene.
    float toLoadingInterface = 3.0f;
    bool waitForPlayer = true;

    Services::OrvaneManager* boot = nullptr;
    Services::OrvaneSceneManager* controller = nullptr;
    Services::NetworkConnection* dialog = nullptr;
    Platform::Button* retry = nullptr;
    Platform::GameObject* barObject = nullptr;
    Platform::Slider* bar = nullptr;

private:
    void BuildFirstScene(Platform::Engine& e) {
        auto& root = e.CreateGameObject("Services");
        barObject = &e.CreateGameObject("LoadingBar", &root);
        bar = &e.CreateGameObject("Progress", barObject).AddComponent<Platform::Slider>();
        auto& dialogObject = e.CreateGameObject("NoConnectionDialog", &root);
        dialogObject.SetActive(false);
        retry = &e.CreateGameObject("Retry", &dialogObject).AddComponent<Platform::Button>();
        dialog = &dialogObject.AddComponent<Services::NetworkConnection>();
        dialog->RetryConnection_Btn = retry;
        controller = &root.AddComponent<Services::OrvaneSceneManager>();
        controller->WaitForPlayer = waitForPlayer;
        boot = &root.AddComponent<Services::OrvaneManager>();
        boot->sliderBarUI = barObject;
        boot->toLoadingInterface = toLoadingInterface;
        boot->NetworkConnection = dialog;
    }
};

}  // namespace Orvane::Testing
