// The bootstrap of the services layer: a behaviour of the first scene that survives every scene
// load. It writes the game identity into the data store, supplies the player's counters, owns
// the persisted push player id, the tester switch and the connectivity gate, and on its first
// run starts the services and loads the main scene behind the loading bar. Main loop only.
#pragma once

#include <cstdint>
#include <string>

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/GameObject.h"
#include "orvane/platform/engine/Routine.h"

namespace Orvane::Services {

class NetworkConnection;

class OrvaneManager : public Platform::Behaviour {
public:
    static constexpr const char* FirstSceneName = "GameLoader";
    static constexpr const char* MainSceneName = "main";

    // ---- scene configuration ----
    Platform::GameObject* sliderBarUI = nullptr;  // holds the loading bar (a Slider among its active children)
    float toLoadingInterface = 3.0f;              // seconds the loading bar takes to fill
    Services::NetworkConnection* NetworkConnection = nullptr;  // the no-connection dialog
    bool IsFirebaseAvailable = false;                          // also written by the analytics start-up

    // The current bootstrap; empty once it is disabled or destroyed.
    static inline OrvaneManager* Instance = nullptr;

    // ---- properties ----
    // The push player id: the cache, first loaded from the persisted "playerID" while empty.
    static std::string OneSignalPlayerId();
    // The cache takes the value, a non-empty value is persisted, and the data store takes it
    // in every case (an empty write clears the store's copy, not the persisted key).
    static void SetOneSignalPlayerId(const std::string& value);
    // Persisted under "noti_permi_det"; empty when absent.
    static std::string IsNotificationPermissionDetermined();
    static void SetIsNotificationPermissionDetermined(const std::string& value);
    // True makes sure the log viewer exists and is active; false destroys it if it exists.
    bool IsTester() const { return _isTester; }
    void SetIsTester(bool value);
    // Writing true starts one more connectivity check schedule; nothing else reads the flag.
    bool CanCheckConnection() const { return _CanCheckConnection; }
    void SetCanCheckConnection(bool value);
    static std::string CurrentCharacterName() { return "Player"; }
    static std::string CurrentBundleVersionCode();

    // ---- operations ----
    void SetInfoGameData();
    void InitializeGoogleAds();
    static void InitAdsHelper();
    Platform::Routine InitAfterAdshelperIsInitialized();
    void SetInfoAfterInitilize();
    // Loads "main" when the device reports a network, otherwise hands over to the gate.
    void LoadMainScene();
    Platform::Routine LoadLevel(std::string sceneName);
    void UpdateData();
    static void UpdateInfo();
    // The app-open SDK's initialization completion (main loop): asks for an ad and starts
    // ShowAdWhenAvailable. Wired by whoever starts the SDK in the startAppOpenAds seam.
    void OnAppOpenAdsInitialized();
    // Shows the app-open ad once it is available (polled every 0.2 s of real time), once.
    Platform::Routine ShowAdWhenAvailable();
    // The app-open SDK's foreground/background notification: deliberately no action.
    void OnAppStateChanged(int state);

    // ---- connectivity gate ----
    // CheckNetwork 1 s of game time from now, then every 10 s; never cancelled.
    void startCheckConnection();
    void CheckNetwork();
    // 0 no network, 1 carrier data, 2 local network.
    int CheckNetworkConnection() const;

    // ---- the game's counters ----
    static std::int32_t GetLevelXp() { return 0; }
    static std::string GetTimesPlayed() { return "None"; }
    static std::string GetMode() { return "None"; }
    static std::string GetWay() { return "None"; }
    static std::string GetTimeType() { return "None"; }
    static std::string GetEnvironmentType() { return "None"; }
    static std::int32_t GetLevelNumber() { return CurrentLevel(); }
    static std::int32_t GetCrashCount() { return 0; }
    static std::int32_t GetPlayerVC1();
    static std::int32_t GetPlayerVC2();
    static std::int32_t GetPlayerVC3() { return 0; }
    static std::int32_t CurrentLevel();
    std::int32_t GetLastLevel() const;

    // Whether a scene load started by LoadLevel is still running.
    bool IsLoadingScene() const { return loadingScene_; }

    // ---- engine steps ----
    void Awake() override;
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    static inline std::string oneSignalPlayerIdCache_;
    bool _isTester = false;
    bool _CanCheckConnection = false;
    bool loadingScene_ = false;
    bool appOpenAdsInitialized_ = false;
};

}  // namespace Orvane::Services
