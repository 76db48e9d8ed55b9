/*
 * Assembles one simulated run of the game: an engine, persistent settings, an HTTP client,
 * scripted SDKs and the watches that write to the timeline. Create calls Open, which builds the
 * parts, installs them in the services context, wraps the bootstrap's seams and registers both
 * scenes. Start then loads the first scene, and RunUntil steps the engine, calling AfterFrame at
 * each step. The seams, the services context and the build configuration are shared by the whole
 * process, so two hosts must not be alive at once.
 */
#include "sim/SimHost.h"

#include <filesystem>

#include <fmt/format.h>

#include "ads/AdsStartup.h"
#include "analytics_events/AnalyticsInitializer.h"
#include "core/BuildConfig.h"
#include "core/OrvaneManager.h"
#include "core/ServicesContext.h"
#include "platform/engine/Engine.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/settings/SqliteSettings.h"
#include "sim/AnalyticsWatch.h"
#include "sim/GameLoaderScene.h"
#include "sim/MainScene.h"
#include "sim/ObservedHttpClient.h"
#include "sim/PlayerDice.h"
#include "sim/RecordingAnalytics.h"
#include "sim/SessionWatch.h"
#include "sim/SimAppOpenAdSdk.h"
#include "sim/SimMediationSdk.h"
#include "sim/SimPushService.h"
#include "sim/SimRemoteConfig.h"
#include "sim/StartupWatch.h"

namespace Orvane::Sim {

using Platform::Engine;
using Services::OrvaneManager;

// Members are destroyed in reverse order, so the observed HTTP client goes before the curl client
// it wraps. The host's destructor resets the watches and the engine by hand, ahead of that order.
struct SimHost::Parts {
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Platform::SqliteSettings> settings;
    std::unique_ptr<Platform::CurlHttpClient> curl;
    std::unique_ptr<ObservedHttpClient> http;
    std::unique_ptr<RecordingAnalytics> analytics;
    std::unique_ptr<SimMediationSdk> mediation;
    std::unique_ptr<SimAppOpenAdSdk> appOpenAds;
    std::unique_ptr<SimRemoteConfig> remoteConfig;
    std::unique_ptr<SimPushService> push;
    std::unique_ptr<StartupWatch> startupWatch;
    std::unique_ptr<SessionWatch> watch;
    std::unique_ptr<AnalyticsWatch> analyticsWatch;
};

namespace {

// Copies field by field, as do the other script builders below; a setting added to the scenario
// has no effect on the simulated SDK until it is copied here too.
SimMediationScript MediationScriptOf(const MediationBehaviour& m) {
    SimMediationScript script;
    script.initSeconds = m.initSeconds;
    script.interstitialFill = m.interstitialFill;
    script.interstitialLoadSeconds = m.interstitialLoadSeconds;
    script.rewardedFill = m.rewardedFill;
    script.rewardedLoadSeconds = m.rewardedLoadSeconds;
    script.rewardChance = m.rewardChance;
    script.showFailureChance = m.showFailureChance;
    script.adSeconds = m.adSeconds;
    script.bannerLoads = m.bannerLoads;
    script.bannerLoadSeconds = m.bannerLoadSeconds;
    script.callbacksFromOtherThread = m.callbacksFromOtherThread;
    return script;
}

SimAppOpenScript AppOpenScriptOf(const AppOpenBehaviour& a) {
    SimAppOpenScript script;
    script.initCompletes = a.initCompletes;
    script.loadSeconds = a.loadSeconds;
    script.loadFails = a.loadFails;
    script.presents = a.presents;
    script.adSeconds = a.adSeconds;
    return script;
}

SimRemoteConfigScript RemoteConfigScriptOf(const RemoteConfigBehaviour& r) {
    SimRemoteConfigScript script;
    // The cast keeps the number as it is, so the scenario's origin values must stay in step with
    // those of ConfigOrigin.
    script.origin = static_cast<Platform::ConfigOrigin>(r.origin);
    script.latencySeconds = r.latencySeconds;
    script.values = r.values;
    return script;
}

// A push player id in the service's GUID form, made from the seed.
std::string PlayerIdFromSeed(std::uint64_t seed) {
    // The xor starts this dice from another value than the plain seed, which the mediation SDK
    // also receives.
    PlayerDice dice(seed ^ 0x5075736849ull);
    std::string id;
    // Five groups give 32 hex digits, and with four hyphens 36 characters. The id is empty only
    // before the first group, so no hyphen leads.
    for (int group : {8, 4, 4, 4, 12}) {
        if (!id.empty()) id += '-';
        for (int i = 0; i < group; ++i) id += "0123456789abcdef"[dice.Pick(16)];
    }
    return id;
}

SimPushScript PushScriptOf(const PushBehaviour& p, std::uint64_t seed) {
    SimPushScript script;
    script.idAfterSeconds = p.idAfterSeconds;
    // An id written in the scenario wins; an empty one asks for an id made from the seed.
    script.playerId = p.playerId.empty() ? PlayerIdFromSeed(seed) : p.playerId;
    script.promptAnswerSeconds = p.promptAnswerSeconds;
    script.granted = p.granted;
    return script;
}

// The seam, noting in the timeline when the bootstrap takes it.
template <typename Result>
std::function<Result()> Noted(std::function<Result()> seam, Engine& engine, Timeline& timeline, std::string text) {
    // The wrapper owns the old seam but only refers to the engine and the timeline, so it must be
    // cleared before either goes. A void seam is noted first, so whatever it logs itself comes
    // after the note; other seams just pass their result on. The wrapper can be called even when
    // the seam it took is empty.
    return [seam = std::move(seam), &engine, &timeline, text = std::move(text)]() -> Result {
        if constexpr (std::is_void_v<Result>) {
            timeline.Add(engine.RealtimeSinceStartup(), "start", text);
            if (seam) seam();
        } else {
            return seam ? seam() : Result{};
        }
    };
}

}  // namespace

SimHost::SimHost(SimOptions options) : options_(std::move(options)), parts_(std::make_unique<Parts>()) {}

SimHost::~SimHost() {
    // The seams are static and outlive the host, while the wrapped ones refer to its engine and
    // timeline. Clearing them first means nothing destroyed below can call through them.
    OrvaneManager::Seams::startAppOpenAds = nullptr;
    OrvaneManager::Seams::initAdsHelper = nullptr;
    OrvaneManager::Seams::isAdsHelperInitialized = nullptr;
    OrvaneManager::Seams::initializeIronSourceAnalytics = nullptr;
    OrvaneManager::Seams::isAppOpenAdAvailable = nullptr;
    OrvaneManager::Seams::showAppOpenAdIfAvailable = nullptr;
    OrvaneManager::Seams::startConnectivityGate = nullptr;
    OrvaneManager::Seams::loadAppOpenAd = nullptr;
    // The engine goes first: its objects may still reach the platforms while destroyed.
    parts_->watch.reset();
    // The watches were built on the engine, so all three are dropped before it.
    parts_->analyticsWatch.reset();
    parts_->startupWatch.reset();
    parts_->engine.reset();
    // The context holds plain pointers into parts_, so it is emptied before those are freed, but
    // only after the engine, whose objects may still look up a service while they are destroyed.
    Services::InstallContext({});
}

Platform::Result<std::unique_ptr<SimHost>> SimHost::Create(SimOptions options) {
    std::unique_ptr<SimHost> host(new SimHost(std::move(options)));
    // On failure the host is destroyed with only some parts built; the destructor copes, since
    // resetting an empty pointer does nothing.
    if (auto opened = host->Open(); !opened) return opened.error();
    return host;
}

Platform::Status SimHost::Open() {
    timeline_.SetEcho(options_.timelineOut);
    std::error_code ec;
    std::filesystem::create_directories(options_.dataDir, ec);
    if (ec) return Platform::MakeError("cannot create data folder " + options_.dataDir + ": " + ec.message());

    Engine::Options engineOptions;
    engineOptions.persistentDataPath = options_.dataDir;
    parts_->engine = std::make_unique<Engine>(engineOptions);
    Engine& engine = *parts_->engine;
    engine.SetReachability(options_.scenario.ReachabilityAt(0));

    const auto settingsFile = std::filesystem::path(options_.dataDir) / "settings.db";
    // Must be asked before the settings are opened: once the database file exists, a first start
    // would look like a later one.
    laterStart_ = std::filesystem::exists(settingsFile, ec);
    auto settings = Platform::SqliteSettings::Open(settingsFile.string());
    if (!settings) return Platform::MakeError("cannot open settings: " + settings.error().message);
    parts_->settings = std::move(settings.value());

    auto& config = Services::Config();
    // The configuration is shared and changed in place, before any scene is built, so
    // AnalyticsManagerHost::Start later reads these versions and this threshold. An empty server
    // URL keeps the address already configured.
    if (!options_.serverUrl.empty()) config.analyticsServerBaseUrl = options_.serverUrl;
    config.controlParametersFileVersion = options_.scenario.pipeline.controlParametersVersion;
    config.keysIndicesFileVersion = options_.scenario.pipeline.keysIndicesVersion;
    config.uploadThresholdBytes = options_.scenario.pipeline.uploadThresholdBytes;

    parts_->curl = std::make_unique<Platform::CurlHttpClient>(engine, config.httpTimeoutSeconds);
    const Scenario* scenario = &options_.scenario;
    Engine* enginePtr = &engine;
    parts_->http = std::make_unique<ObservedHttpClient>(
        engine, *parts_->curl, timeline_,
        [scenario, enginePtr] { return scenario->ServerDownAt(enginePtr->RealtimeSinceStartup()); });
    parts_->watch = std::make_unique<SessionWatch>(engine, options_.scenario, timeline_);

    const auto seed = options_.scenario.seed;
    parts_->analytics = std::make_unique<RecordingAnalytics>();
    parts_->mediation = std::make_unique<SimMediationSdk>(engine, MediationScriptOf(options_.scenario.mediation), seed);
    // The offset of one keeps the app-open SDK from starting on the same seed as the mediation
    // SDK.
    parts_->appOpenAds = std::make_unique<SimAppOpenAdSdk>(engine, AppOpenScriptOf(options_.scenario.appOpen), seed + 1);
    parts_->analyticsWatch = std::make_unique<AnalyticsWatch>(engine, *parts_->analytics, timeline_);
    parts_->remoteConfig = std::make_unique<SimRemoteConfig>(engine, RemoteConfigScriptOf(options_.scenario.remoteConfig));
    parts_->push = std::make_unique<SimPushService>(engine, PushScriptOf(options_.scenario.push, seed));
    parts_->startupWatch = std::make_unique<StartupWatch>(engine, timeline_, *parts_->remoteConfig,
                                                          options_.scenario.remoteConfig.origin, *parts_->push);

    Services::ServicesContext context;
    context.engine = &engine;
    context.settings = parts_->settings.get();
    context.http = parts_->http.get();
    context.mediation = parts_->mediation.get();
    context.appOpenAds = parts_->appOpenAds.get();
    context.remoteConfig = parts_->remoteConfig.get();
    context.push = parts_->push.get();
    // The recorder puts itself into the context, so this has to come before the context is
    // installed.
    parts_->analytics->InstallInto(context);
    Services::InstallContext(context);

    // From here on only wiring is left: the scenes are registered but not built until Start loads
    // the first one.
    WireSeams();
    GameLoaderScene::Register(engine, GameLoaderSettings{});
    MainScene::Register(engine, options_.scenario.player, options_.scenario.seed, timeline_);
    return Platform::Ok();
}

void SimHost::WireSeams() {
    using Seams = OrvaneManager::Seams;
    // Both installers run first, because Noted wraps what a seam holds at that moment; a seam
    // assigned after the wrapping would lose its note.
    Services::AdsStartup::InstallBootstrapSeams();
    Services::AnalyticsInitializer::PlugIntoBootstrap();
    Engine& engine = *parts_->engine;
    Seams::startAppOpenAds = Noted(Seams::startAppOpenAds, engine, timeline_, "app-open ad SDK asked to start");
    Seams::initAdsHelper = Noted(Seams::initAdsHelper, engine, timeline_, "ad orchestrator initialized");
    Seams::initializeIronSourceAnalytics = Noted(Seams::initializeIronSourceAnalytics, engine, timeline_,
                                                 "ad orchestrator ready: IronSource analytics started");
    Seams::showAppOpenAdIfAvailable =
        Noted(Seams::showAppOpenAdIfAvailable, engine, timeline_, "app-open ad shown over the loading screen");
    Seams::startConnectivityGate =
        Noted(Seams::startConnectivityGate, engine, timeline_, "no network: the connectivity gate takes over");
}

Engine& SimHost::engine() { return *parts_->engine; }

void SimHost::Start() {
    // RunUntil calls Start each time, so a repeated call must neither reload the first scene nor
    // log the start again.
    if (started_) return;
    started_ = true;
    timeline_.Add(0, "start", fmt::format("{} of the installation in {}", laterStart_ ? "a later start" : "first start",
                                          options_.dataDir));
    parts_->engine->LoadScene(GameLoaderScene::Name);
    // Gives the watches a look at the state right after the load, before the first frame is
    // stepped.
    AfterFrame();
}

void SimHost::AfterFrame() {
    parts_->watch->AfterFrame();
    parts_->analyticsWatch->AfterFrame();
    parts_->startupWatch->AfterFrame();
    parts_->http->Poll();
    const double now = parts_->engine->RealtimeSinceStartup();
    if (options_.progressOut && now >= nextProgress_) {
        *options_.progressOut << fmt::format("... {} of {}\n", Timeline::Clock(now),
                                             Timeline::Clock(options_.scenario.minutes * 60));
        // Steps from the previous mark, not from now, so the lines don't drift: a mark of 60
        // reached at 60.02 is followed by 120, not 120.02.
        nextProgress_ += 60;
    }
}

bool SimHost::RunUntil(const std::function<bool()>& pred, double limitSeconds) {
    Start();
    Engine& engine = *parts_->engine;
    // The watches run before the predicate, so it can test what they noted in the same frame.
    auto step = [&] {
        AfterFrame();
        return pred();
    };
    if (!options_.live) return engine.RunUntil(step, limitSeconds, options_.fps);
    // Keeps the predicate's latest answer, which becomes the result of a live run: true when the
    // condition ended it, false when time ran out.
    bool held = false;
    engine.RunLive(limitSeconds, options_.fps, [&] { return held = step(); });
    return held;
}

void SimHost::Run() {
    // The predicate never holds, so the run lasts the scenario's full length: 10 minutes give a
    // limit of 600 seconds.
    RunUntil([] { return false; }, options_.scenario.minutes * 60);
}

}  // namespace Orvane::Sim
