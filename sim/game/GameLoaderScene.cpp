/*
 * Builds the first scene as a set of root objects that survive scene loads, one for each group of
 * services. Most roots follow the same order: create inactive, add the behaviours, fill in their
 * fields, then activate. The dialog is built before the bootstrap because the bootstrap keeps a
 * pointer to its connection behaviour. Register only stores the builder; the objects come into
 * being when the engine runs it.
 */
#include "sim/game/GameLoaderScene.h"

#include "orvane/ads/AdsHelper.h"
#include "orvane/analytics_events/AnalyticsInitializer.h"
#include "orvane/analytics_events/FirebaseInitialize.h"
#include "orvane/core/NetworkConnection.h"
#include "orvane/core/OrvaneManager.h"
#include "orvane/core/OrvaneSceneManager.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/engine/Ui.h"
#include "orvane/platform/sdk/LogViewer.h"
#include "orvane/remote/OneSignalInitialize.h"
#include "orvane/remote/RemoteConfigsManager.h"
#include "sim/game/AnalyticsManagerHost.h"

namespace Orvane::Sim {

using Platform::Engine;
using Platform::GameObject;

void GameLoaderScene::Register(Engine& engine, GameLoaderSettings settings) {
    Platform::LogViewer::RegisterResource(engine);
    // The settings are captured by value, so the builder does not depend on the caller's copy
    // still existing when the scene is loaded.
    engine.RegisterScene(Name, [settings](Engine& e) { Build(e, settings); });
}

namespace {

// A surviving root object, built inactive so its behaviours are configured before they wake.
GameObject& SurvivingRoot(Engine& engine, const char* name) {
    GameObject& object = engine.CreateGameObject(name);
    object.SetActive(false);
    engine.DontDestroyOnLoad(object);
    return object;
}

}  // namespace

void GameLoaderScene::Build(Engine& engine, const GameLoaderSettings& settings) {
    GameObject& sceneControl = SurvivingRoot(engine, "SceneController");
    sceneControl.AddComponent<Services::OrvaneSceneManager>();
    sceneControl.SetActive(true);

    // The dialog starts hidden; Show activates it.
    GameObject& dialog = SurvivingRoot(engine, DialogName);
    // The button is a child of the dialog, so it is hidden and shown with it and survives scene
    // loads along with its parent.
    GameObject& retry = engine.CreateGameObject(RetryButtonName, &dialog);
    auto& retryButton = retry.AddComponent<Platform::Button>();
    auto& connection = dialog.AddComponent<Services::NetworkConnection>();
    connection.RetryConnection_Btn = &retryButton;

    // The bootstrap carries its loading screen, so the bar it drives outlives the first scene.
    GameObject& bootstrap = SurvivingRoot(engine, "OrvaneManager");
    GameObject& loadingScreen = engine.CreateGameObject(LoadingScreenName, &bootstrap);
    GameObject& bar = engine.CreateGameObject(LoadingBarName, &loadingScreen);
    bar.AddComponent<Platform::Slider>();
    auto& manager = bootstrap.AddComponent<Services::OrvaneManager>();
    // Despite its name this field receives the whole loading screen object, the parent of the bar,
    // not the Slider itself.
    manager.sliderBarUI = &loadingScreen;
    manager.toLoadingInterface = settings.toLoadingInterface;
    manager.NetworkConnection = &connection;
    manager.IsFirebaseAvailable = settings.isFirebaseAvailable;
    // Activation comes last, once the loading screen, the timing, the connection and the Firebase
    // flag are all in place for the manager to read as it wakes.
    bootstrap.SetActive(true);

    GameObject& ads = SurvivingRoot(engine, "AdsHelper");
    ads.AddComponent<Services::AdsHelper>().MoveElementsInGameBanner = settings.bannerOffset;
    ads.SetActive(true);

    // The host has no fields to set from here, so it does not go through the inactive stage.
    AnalyticsManagerHost::Place(engine);

    GameObject& analytics = SurvivingRoot(engine, "AnalyticsStartup");
    analytics.AddComponent<Services::FirebaseInitialize>();
    analytics.AddComponent<Services::AnalyticsInitializer>();
    analytics.SetActive(true);

    GameObject& remote = SurvivingRoot(engine, "RemoteSettings");
    remote.AddComponent<Services::RemoteConfigsManager>();
    remote.AddComponent<Services::OneSignalInitialize>();
    remote.SetActive(true);
}

}  // namespace Orvane::Sim
