// Fixture for remote settings and push: the first scene "GameLoader" holding the bootstrap
// (with its no-connection dialog), the ad orchestrator, the remote-configuration object and the
// push object, an empty "main" scene, the log viewer's resource, the simulated remote
// configuration and push services, and a Firebase back-end that keeps the events it is sent.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "orvane/ads/AdsHelper.h"
#include "orvane/core/NetworkConnection.h"
#include "orvane/core/OrvaneManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/sdk/FirebaseAnalyticsSdk.h"
#include "orvane/platform/sdk/LogViewer.h"
#include "orvane/remote/OneSignalInitialize.h"
#include "orvane/remote/RemoteConfigsManager.h"
#include "sim/sdk/SimPushService.h"
#include "sim/sdk/SimRemoteConfig.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {

class KeptFirebaseEvents : public Platform::FirebaseAnalyticsSdk {
public:
    std::vector<std::string> events;

    void LogEvent(const std::string& name, const Platform::FirebaseParameters& /*parameters*/) override {
        events.push_back(name);
    }
    void SetUserId(const std::string& /*userId*/) override {}
    void SetAnalyticsCollectionEnabled(bool /*enabled*/) override {}
    void CheckAndFixDependenciesAsync(std::function<void(Platform::FirebaseDependencyStatus)> /*completed*/) override {}
};

class RemoteScene : public ServicesTest {
public:
    static constexpr float kSceneBannerOffset = 80.0f;

protected:
    RemoteScene() {
        engine->RegisterScene("GameLoader", [this](Platform::Engine& e) { BuildFirstScene(e); });
        engine->RegisterScene("main", [](Platform::Engine& e) { e.CreateGameObject("LevelMap"); });
        Platform::LogViewer::RegisterResource(*engine);
    }

    ~RemoteScene() override {
        // The scene objects go before the services they were given.
        engine.reset();
        Services::InstallContext({});
    }

    // Builds the services from the scripts and loads "GameLoader"; first runs happen in the
    // next frame.
    void StartFirstScene() {
        remoteConfig = std::make_unique<Sim::SimRemoteConfig>(*engine, configScript);
        push = std::make_unique<Sim::SimPushService>(*engine, pushScript);
        auto& context = Services::Context();
        context.remoteConfig = remoteConfig.get();
        context.push = push.get();
        context.firebase = &firebase;
        engine->LoadScene("GameLoader");
    }

    void Frame() { engine->Tick(1.0 / 60); }

    void SetNetwork(bool reachable) {
        engine->SetReachability(reachable ? Platform::NetworkReachability::ReachableViaLocalAreaNetwork
                                          : Platform::NetworkReachability::NotReachable);
    }

    std::vector<std::string> LogMessages() const {
        std::vector<std::string> messages;
        for (const auto& entry : engine->GetLog().Entries()) messages.push_back(entry.message);
        return messages;
    }

    std::size_t DiagnoseEvents() const {
        return std::count(firebase.events.begin(), firebase.events.end(), "Diagnose");
    }

    Sim::SimRemoteConfigScript configScript;
    Sim::SimPushScript pushScript;
    std::unique_ptr<Sim::SimRemoteConfig> remoteConfig;
    std::unique_ptr<Sim::SimPushService> push;
    KeptFirebaseEvents firebase;

    Services::OrvaneManager* boot = nullptr;
    Services::AdsHelper* ads = nullptr;
    Services::NetworkConnection* dialog = nullptr;
    Services::RemoteConfigsManager* remoteSettings = nullptr;
    Services::OneSignalInitialize* pushStart = nullptr;

private:
    void BuildFirstScene(Platform::Engine& e) {
        auto& root = e.CreateGameObject("Services");
        auto& dialogObject = e.CreateGameObject("NoConnectionDialog", &root);
        dialogObject.SetActive(false);
        dialog = &dialogObject.AddComponent<Services::NetworkConnection>();
        boot = &root.AddComponent<Services::OrvaneManager>();
        boot->NetworkConnection = dialog;
        ads = &e.CreateGameObject("AdsHelper").AddComponent<Services::AdsHelper>();
        ads->MoveElementsInGameBanner = kSceneBannerOffset;
        remoteSettings = &e.CreateGameObject("RemoteConfigs").AddComponent<Services::RemoteConfigsManager>();
        pushStart = &e.CreateGameObject("OneSignal").AddComponent<Services::OneSignalInitialize>();
    }
};

}  // namespace Orvane::Testing
