/*
 * Builds the two scenes of a small sample game in code and plays one level in it.
 * RegisterGameScenes gives the engine a builder for each scene name. The loader scene creates the
 * service objects as roots that outlive it, and the main scene adds a level controller that waits
 * for those services. Once they are ready, the controller fires the level hooks and sets a flag
 * that LevelWon reports to the host program.
 */
#include "GameScenes.h"

#include "orvane/ads/AdsHelper.h"
#include "orvane/analytics_events/AnalyticsInitializer.h"
#include "orvane/analytics_events/FirebaseInitialize.h"
#include "orvane/analytics_pipeline/Analytics_Manager.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/NetworkConnection.h"
#include "orvane/core/OrvaneManager.h"
#include "orvane/core/OrvaneSceneManager.h"
#include "orvane/integration/LevelHooks.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/engine/Ui.h"

namespace Embed {

using Orvane::Platform::Engine;
using Orvane::Platform::GameObject;

namespace {

// Shared by every OneLevel and not reset here, so building the main scene again does not replay
// the level.
bool levelWon = false;

// Starts the snapshot manager beside it in its first-run step, when every object of the scene
// exists; the manager queues what is registered before.
class SnapshotManagerStarter : public Orvane::Platform::Behaviour {
public:
    void Start() override {
        // Looks only on its own game object, so the starter must be attached to the same object as
        // the manager; without a manager it does nothing.
        auto* manager = gameObject().GetComponent<Orvane::Services::Analytics_Manager>();
        const auto& config = Orvane::Services::Config();
        if (manager)
            manager->Initialize(config.controlParametersFileVersion, config.keysIndicesFileVersion,
                                config.uploadThresholdBytes);
    }
};

// The game's level controller, reduced to its hook calls: it prepares a level once the
// services are up, loads its data and wins it.
class OneLevel : public Orvane::Platform::Behaviour {
public:
    // Polls instead of waiting for a signal: each call returns early until the services are
    // initialized. Then the three hooks run in order within a single call, and the flag is set
    // last, so later calls return at the first test.
    void Update() override {
        if (levelWon || !Orvane::Services::DataManager::IsFullyInitialized()) return;
        Orvane::Services::LevelHooks::OnPrepareGame();
        Orvane::Services::LevelHooks::OnLevelDataLoaded();
        Orvane::Services::LevelHooks::OnLevelWon();
        levelWon = true;
    }
};

// A root object that survives scene loads, built inactive so its behaviours are configured
// before they wake.
GameObject& SurvivingRoot(Engine& engine, const char* name) {
    // The object is returned still inactive; the caller attaches and configures its behaviours,
    // then activates it.
    GameObject& object = engine.CreateGameObject(name);
    object.SetActive(false);
    engine.DontDestroyOnLoad(object);
    return object;
}

// The connection dialog is built before the OrvaneManager object, which takes a pointer to it.
// Each root that is activated gets its SetActive(true) only after its components and fields are in
// place.
void BuildGameLoader(Engine& engine) {
    GameObject& sceneControl = SurvivingRoot(engine, "SceneController");
    sceneControl.AddComponent<Orvane::Services::OrvaneSceneManager>();
    sceneControl.SetActive(true);

    // Unlike the other roots, this one is left inactive here; OrvaneManager receives its
    // NetworkConnection below.
    GameObject& dialog = SurvivingRoot(engine, "NoConnectionDialog");
    auto& retry = engine.CreateGameObject("RetryButton", &dialog).AddComponent<Orvane::Platform::Button>();
    auto& connection = dialog.AddComponent<Orvane::Services::NetworkConnection>();
    connection.RetryConnection_Btn = &retry;

    GameObject& bootstrap = SurvivingRoot(engine, "OrvaneManager");
    // A child of the bootstrap object, so it survives scene loads together with the manager that
    // points to it.
    GameObject& loadingScreen = engine.CreateGameObject("LoadingScreen", &bootstrap);
    engine.CreateGameObject("LoadingBar", &loadingScreen).AddComponent<Orvane::Platform::Slider>();
    auto& manager = bootstrap.AddComponent<Orvane::Services::OrvaneManager>();
    manager.sliderBarUI = &loadingScreen;
    manager.toLoadingInterface = 1.0f;
    manager.NetworkConnection = &connection;
    manager.IsFirebaseAvailable = true;
    bootstrap.SetActive(true);

    GameObject& ads = SurvivingRoot(engine, "AdsHelper");
    ads.AddComponent<Orvane::Services::AdsHelper>();
    ads.SetActive(true);

    GameObject& snapshots = SurvivingRoot(engine, "Analytics_Manager");
    snapshots.AddComponent<Orvane::Services::Analytics_Manager>();
    snapshots.AddComponent<SnapshotManagerStarter>();
    snapshots.SetActive(true);

    GameObject& analytics = SurvivingRoot(engine, "AnalyticsStartup");
    analytics.AddComponent<Orvane::Services::FirebaseInitialize>();
    analytics.AddComponent<Orvane::Services::AnalyticsInitializer>();
    analytics.SetActive(true);
}

// An ordinary object, not kept across scene loads, and active from the start because OneLevel has
// no fields to configure first.
void BuildMain(Engine& engine) { engine.CreateGameObject("LevelController").AddComponent<OneLevel>(); }

}  // namespace

// Only registers the builders; no scene object is created here. The names come from
// OrvaneManager's own constants, so the scenes it loads by those names resolve to these builders.
void RegisterGameScenes(Engine& engine) {
    engine.RegisterScene(Orvane::Services::OrvaneManager::FirstSceneName, BuildGameLoader);
    engine.RegisterScene(Orvane::Services::OrvaneManager::MainSceneName, BuildMain);
}

// Stays false until all three hooks have returned.
bool LevelWon() { return levelWon; }

}  // namespace Embed
