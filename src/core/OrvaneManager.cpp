/*
 * Runs the bootstrap and then guards the connection. Awake publishes Instance, fills in the game's
 * identity and installs the data refresh; Start then launches the ad services through the
 * context's seams, marks the store as initialized and either loads the main scene or starts the
 * repeating network check. That check shows or hides the dialog and loads the main scene once a
 * network is found. Work that has to wait runs in routines, so Start does not block on it.
 */
#include "orvane/core/OrvaneManager.h"

#include <algorithm>

#include "orvane/core/CurrentBundleVersion.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/NetworkConnection.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/engine/Ui.h"
#include "orvane/platform/sdk/LogViewer.h"
#include "orvane/platform/settings/Settings.h"

namespace Orvane::Services {

namespace {

constexpr const char* kPlayerIdKey = "playerID";
constexpr const char* kPermissionKey = "noti_permi_det";
constexpr double kAdsHelperPollSeconds = 0.05;
constexpr double kAppOpenPollSeconds = 0.2;
constexpr double kFirstCheckSeconds = 1.0;
constexpr double kCheckIntervalSeconds = 10.0;

Platform::Settings* SettingsOrNull() { return Context().settings; }

// Read at each use: a context installed meanwhile brings its own seams.
const BootstrapSeams& Seams() { return Context().seams; }

// The fallback covers both an absent key and a context without settings.
std::int32_t StoredInt(const char* key, std::int32_t fallback) {
    auto* settings = SettingsOrNull();
    return settings ? settings->GetInt(key, fallback) : fallback;
}

// Clamping t keeps the result between a and b even when the ratio passed in overshoots 1.
float Lerp(float a, float b, float t) { return a + (b - a) * std::clamp(t, 0.0f, 1.0f); }

}  // namespace

// ---------------------------------------------------------------- engine steps

void OrvaneManager::Awake() {
    // The object has to outlive the first scene, because LoadLevel and the repeating check belong
    // to it and go on across the scene change.
    engine().DontDestroyOnLoad(gameObject());
    Instance = this;
    SetInfoGameData();
    // Through Instance, not this object: a refresh after the bootstrap is gone does nothing.
    DataManager::SetData_Actioin = [] {
        if (Instance) Instance->UpdateData();
    };
}

void OrvaneManager::Start() {
    InitializeGoogleAds();
    InitAdsHelper();
    StartRoutine(InitAfterAdshelperIsInitialized());
    // Reached without waiting for the ads helper, so the initialized flags can be true while the
    // routine started above is still polling.
    SetInfoAfterInitilize();
    LoadMainScene();
}

void OrvaneManager::OnDisable() {
    // A newer bootstrap may already have put itself in Instance; only the object's own entry is
    // cleared.
    if (Instance == this) Instance = nullptr;
}

void OrvaneManager::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

// ---------------------------------------------------------------- properties

std::string OrvaneManager::OneSignalPlayerId() {
    auto* settings = SettingsOrNull();
    // The settings are read only while the cache is empty, so an id set in this process wins over
    // the stored one.
    if (oneSignalPlayerIdCache_.empty() && settings && settings->HasKey(kPlayerIdKey))
        oneSignalPlayerIdCache_ = settings->GetString(kPlayerIdKey);
    return oneSignalPlayerIdCache_;
}

void OrvaneManager::SetOneSignalPlayerId(const std::string& value) {
    // Empty text clears the cache and the copy in DataManager but is not saved, so a previously
    // stored id is loaded again at the next read.
    oneSignalPlayerIdCache_ = value;
    // A failed save is in the engine's log; the id is kept for this process.
    if (!value.empty())
        if (auto* settings = SettingsOrNull()) (void)settings->SetString(kPlayerIdKey, value);
    DataManager::SetOneSignalPlayerId(value);
}

std::string OrvaneManager::IsNotificationPermissionDetermined() {
    auto* settings = SettingsOrNull();
    return settings ? settings->GetString(kPermissionKey, "") : std::string();
}

void OrvaneManager::SetIsNotificationPermissionDetermined(const std::string& value) {
    if (auto* settings = SettingsOrNull()) (void)settings->SetString(kPermissionKey, value);
}

void OrvaneManager::SetIsTester(bool value) {
    _isTester = value;
    auto* viewer = Platform::LogViewer::Instance;
    // A viewer destroyed earlier in this frame is already gone for our purposes.
    if (viewer && viewer->gameObject().IsDestroyed()) viewer = nullptr;
    if (value) {
        if (!viewer) {
            engine().Instantiate(Platform::LogViewer::ResourceName);
            // Read again because the viewer just instantiated may have registered itself; the null
            // test below covers the case where it did not.
            viewer = Platform::LogViewer::Instance;
        }
        if (viewer) viewer->gameObject().SetActive(true);
    } else if (viewer) {
        engine().Destroy(viewer->gameObject());
    }
}

void OrvaneManager::SetCanCheckConnection(bool value) {
    _CanCheckConnection = value;
    if (value) startCheckConnection();
}

std::string OrvaneManager::CurrentBundleVersionCode() { return CurrentBundleVersion::AndroidBundleVersionCode; }

// ---------------------------------------------------------------- start-up

void OrvaneManager::SetInfoGameData() {
    DataManager::SetGameName("Plumdrop Patisserie");
    DataManager::version = CurrentBundleVersion::version;
    DataManager::IsBetaBuild = false;
    DataManager::AndroidBundleVersionCode = CurrentBundleVersion::AndroidBundleVersionCode;
    // GetBalanceRemoveAds looks up its balance under this key, so Awake must set it before Start
    // decides whether to launch app-open ads.
    DataManager::SetREMOVE_ADS_KEY("None");
    DataManager::NameVirtualCurrency1 = "Gems";
    DataManager::NameVirtualCurrency2 = "Lifes";
    DataManager::NameVirtualCurrency3 = "None";
}

void OrvaneManager::InitializeGoogleAds() {
    if (DataManager::GetBalanceRemoveAds() >= 1) return;
    if (!Seams().startAppOpenAds) return;
    // The app-open SDK must never stop the start-up.
    try {
        Seams().startAppOpenAds();
    } catch (...) {
    }
}

void OrvaneManager::InitAdsHelper() {
    if (Seams().initAdsHelper) Seams().initAdsHelper();
}

Platform::Routine OrvaneManager::InitAfterAdshelperIsInitialized() {
    // Polls every 0.05 s without a time limit: while the helper stays unready, the analytics step
    // below is not run. A helper that is ready at the first test causes no wait.
    while (Seams().isAdsHelperInitialized && !Seams().isAdsHelperInitialized())
        co_await Platform::WaitForSeconds{kAdsHelperPollSeconds};
    if (Seams().initializeIronSourceAnalytics) Seams().initializeIronSourceAnalytics();
}

void OrvaneManager::SetInfoAfterInitilize() {
    DataManager::SetISLevelUpMediationIsInitialized(true);
    DataManager::SetIsFullyInitialized(true);
}

void OrvaneManager::LoadMainScene() {
    // Zero means no network. In that case nothing is loaded here; the repeating check calls this
    // method again once a network is found.
    if (CheckNetworkConnection() != 0) {
        StartRoutine(LoadLevel(MainSceneName));
        return;
    }
    SetCanCheckConnection(true);
    if (Seams().startConnectivityGate) Seams().startConnectivityGate();
}

// The name is taken by value because the routine outlives the call: a reference could dangle after
// the first co_await.
Platform::Routine OrvaneManager::LoadLevel(std::string sceneName) {
    auto& eng = engine();
    // The bar may belong to the scene being replaced; it is only touched while it exists.
    auto progressBar = [this, &eng]() -> Platform::Slider* {
        // The order matters: Exists is asked with the pointer alone, before IsDestroyed reads
        // through it.
        if (!sliderBarUI || !eng.Exists(sliderBarUI) || sliderBarUI->IsDestroyed()) return nullptr;
        return sliderBarUI->GetComponentInChildren<Platform::Slider>();
    };
    auto setBar = [&](float value) {
        if (auto* bar = progressBar()) bar->SetValue(value);
    };

    loadingScene_ = true;
    auto load = eng.LoadSceneAsync(sceneName);
    // Holds the new scene back until the loading screen has been up for at least
    // toLoadingInterface seconds.
    load->allowSceneActivation = false;
    float timeSlice = 0;
    while (!load->isDone()) {
        timeSlice += eng.DeltaTime();
        // Loading fills less than half of the bar: progress 0.9 sets it to 0.405.
        setBar(Lerp(0.0f, 0.45f, load->progress()));
        if (load->progress() >= 0.9f) {
            // From here the bar follows elapsed time instead of load progress, so 1.5 s out of 3 s
            // sets it to 0.5. A load that already took longer skips this wait.
            while (timeSlice < toLoadingInterface) {
                setBar(Lerp(0.0f, 1.0f, timeSlice / toLoadingInterface));
                timeSlice += eng.DeltaTime();
                co_await Platform::NextFrame{};
            }
            // Later passes of the outer loop come here again until the load is done; the wait
            // above is over by then, so they only repeat this assignment.
            load->allowSceneActivation = true;
        }
        co_await Platform::NextFrame{};
    }
    loadingScene_ = false;
    // Checked afresh, since activating the new scene may have removed the bar along with the old
    // one.
    if (sliderBarUI && eng.Exists(sliderBarUI) && !sliderBarUI->IsDestroyed()) sliderBarUI->SetActive(false);
}

void OrvaneManager::OnAppOpenAdsInitialized() {
    // One completion starts one show request: at most one app-open ad per process.
    if (appOpenAdsInitialized_) return;
    // Set before the calls below, so a completion reported again from inside loadAppOpenAd is
    // ignored.
    appOpenAdsInitialized_ = true;
    if (Seams().loadAppOpenAd) Seams().loadAppOpenAd();
    StartRoutine(ShowAdWhenAvailable());
}

Platform::Routine OrvaneManager::ShowAdWhenAvailable() {
    // With no way to ask for availability the ad is not shown at all. Otherwise the routine polls
    // every 0.2 s, without a time limit, until an ad is ready.
    if (!Seams().isAppOpenAdAvailable) co_return;
    while (!Seams().isAppOpenAdAvailable()) co_await Platform::WaitForSecondsRealtime{kAppOpenPollSeconds};
    if (Seams().showAppOpenAdIfAvailable) Seams().showAppOpenAdIfAvailable();
}

void OrvaneManager::OnAppStateChanged(int /*state*/) {}

// ---------------------------------------------------------------- player data

void OrvaneManager::UpdateData() {
    std::int32_t level = CurrentLevel();
    std::int32_t vc1 = GetPlayerVC1();
    std::int32_t vc2 = GetPlayerVC2();
    // Only the level and the first two currencies come from the settings; each refresh puts the
    // other counters back to these fixed values.
    DataManager::SetData(0, "None", "None", "None", "None", "None", level, 0, vc1, vc2, 0);
    UpdateInfo();
}

void OrvaneManager::UpdateInfo() {
    DataManager::SetCurrentCharacterName("Player");
    // Goes straight to DataManager rather than through this class's setter, so a refresh does not
    // write the id to the settings again.
    DataManager::SetOneSignalPlayerId(OneSignalPlayerId());
    // An absent key, a stored 0 and missing settings all count as a first run.
    DataManager::SetIsFirstRun(StoredInt("Lauched", 0) == 0);
}

std::int32_t OrvaneManager::GetPlayerVC1() { return StoredInt("Gems", 0); }
std::int32_t OrvaneManager::GetPlayerVC2() { return StoredInt("Lifes", 0); }

// Both branches read the same setting, so the level is available without a live bootstrap too; it
// is 1 when nothing is stored.
std::int32_t OrvaneManager::CurrentLevel() { return Instance ? Instance->GetLastLevel() : StoredInt("OpenLevel", 1); }

std::int32_t OrvaneManager::GetLastLevel() const { return StoredInt("OpenLevel", 1); }

// ---------------------------------------------------------------- connectivity gate

void OrvaneManager::startCheckConnection() {
    // Checks run at about 1, 11, 21 seconds and so on after the call.
    InvokeRepeating([this] { CheckNetwork(); }, kFirstCheckSeconds, kCheckIntervalSeconds);
}

// Run by the repeating timer and by the dialog's retry button. If the network is missing at the
// first check and back by the second, the first shows the dialog and the second hides it and,
// still in the first scene, loads the main one. In a later scene a returning network only hides
// the dialog.
void OrvaneManager::CheckNetwork() {
    auto* dialog = NetworkConnection;
    const bool shown = dialog && dialog->IsPlay;
    if (CheckNetworkConnection() == 0) {
        // Shown once per outage; further failed checks leave the open dialog and the pause as they
        // are.
        if (dialog && !shown) dialog->Show();
        return;
    }
    const bool inFirstScene = engine().ActiveSceneName() == FirstSceneName;
    // Never a second load of the main scene while one is under way.
    const bool mayLoad = inFirstScene && !loadingScene_;
    if (shown) {
        dialog->Hide();
        if (mayLoad) LoadMainScene();
        return;
    }
    // The network came back before any check saw it missing: still leave the first scene.
    if (mayLoad) LoadMainScene();
}

// Callers depend on the engine's value for "not reachable" being 0; any other value counts as
// connected.
int OrvaneManager::CheckNetworkConnection() const { return static_cast<int>(engine().Reachability()); }

}  // namespace Orvane::Services
