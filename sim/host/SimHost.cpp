#include "sim/host/SimHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "orvane/ads/AdsStartup.h"
#include "orvane/analytics_events/AnalyticsInitializer.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/core/CurrentBundleVersion.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/formats/AnalyticsEndpoints.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/http/CurlHttpClient.h"
#include "orvane/platform/settings/SqliteSettings.h"
#include "server/read/ReadAccess.h"
#include "sim/game/GameLoaderScene.h"
#include "sim/game/MainScene.h"
#include "sim/game/RetryPresser.h"
#include "sim/game/ScriptedPlayer.h"
#include "sim/host/AnalyticsWatch.h"
#include "sim/host/EmbeddedServer.h"
#include "sim/host/ObservedHttpClient.h"
#include "sim/host/PushPlayerId.h"
#include "sim/host/ServerQueries.h"
#include "sim/host/SessionWatch.h"
#include "sim/host/StartupWatch.h"
#include "sim/sdk/RecordingAnalytics.h"
#include "sim/sdk/SimAppOpenAdSdk.h"
#include "sim/sdk/SimMediationSdk.h"
#include "sim/sdk/SimPushService.h"
#include "sim/sdk/SimRemoteConfig.h"

namespace Orvane::Sim {

using Platform::Engine;

// The parts hold plain pointers and references to one another, so the order they go in matters.
// What the destructor of SimHost does not reset itself goes in reverse order of declaration: the
// push service first, the embedded server last.
struct SimHost::Parts {
    std::unique_ptr<EmbeddedServer> server;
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

SimRemoteConfigScript RemoteConfigScriptOf(const RemoteConfigBehaviour& r) {
    SimRemoteConfigScript script;
    // The number is cast as it stands, so the scenario's numbers have to match the values of
    // ConfigOrigin.
    script.origin = static_cast<Platform::ConfigOrigin>(r.origin);
    script.latencySeconds = r.latencySeconds;
    script.values = r.values;
    return script;
}

SimPushScript PushScriptOf(const PushBehaviour& p, std::uint64_t seed, std::uint64_t installation) {
    SimPushScript script;
    script.idAfterSeconds = p.idAfterSeconds;
    // An id written in the scenario wins, and then the seed and installation number have no effect
    // on it.
    script.playerId = p.playerId.empty() ? PushPlayerIdOf(seed, installation) : p.playerId;
    script.promptAnswerSeconds = p.promptAnswerSeconds;
    script.granted = p.granted;
    return script;
}

std::optional<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, while an empty file gives an empty vector, so a
    // caller can tell the two apart.
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sequence numbers of the snapshots in an encrypted upload file, typed by the device's cached
// keys file; none when either cannot be read.
std::set<std::int64_t> SequencesIn(const std::vector<std::uint8_t>& uploadFile,
                                   const std::optional<Formats::KeysIndices_File>& keys) {
    // A set, so a sequence number met twice counts once, and Record can merge and subtract whole
    // files.
    std::set<std::int64_t> sequences;
    if (!keys || uploadFile.empty()) return sequences;
    // The key and IV come from the process-wide configuration, so this has to run while it still
    // holds the values the file was encrypted with.
    auto decoded =
        Formats::DecodeUploadFile(uploadFile, *keys, Services::Config().analyticsKey, Services::Config().analyticsIv);
    if (decoded)
        for (const auto& snapshot : decoded->snapshots) sequences.insert(snapshot.seq);
    return sequences;
}

// The snapshots in an encrypted upload file; 0 when it cannot be read.
std::size_t SnapshotsIn(const std::vector<std::uint8_t>& uploadFile,
                        const std::optional<Formats::KeysIndices_File>& keys) {
    if (!keys || uploadFile.empty()) return 0;
    auto decoded =
        Formats::DecodeUploadFile(uploadFile, *keys, Services::Config().analyticsKey, Services::Config().analyticsIv);
    // Counts every snapshot in the file, repeated sequence numbers included, unlike the set that
    // SequencesIn returns.
    return decoded ? decoded->snapshots.size() : 0;
}

// The keys file the device cached in its data folder, if it has a readable one.
std::optional<Formats::KeysIndices_File> CachedKeys(const std::filesystem::path& data) {
    // A keys file that is there but does not parse falls through to nullopt, just like a missing
    // one.
    if (auto bytes = ReadFile(data / "keysIndices.dat"))
        if (auto parsed = Formats::KeysIndices_File::Parse(*bytes)) return std::move(parsed.value());
    return std::nullopt;
}

// The upload file waiting in the data folder; empty when there is none.
std::vector<std::uint8_t> WaitingUploadFile(const std::filesystem::path& data) {
    return ReadFile(data / "analytics.dat").value_or(std::vector<std::uint8_t>{});
}

// The seam, noting in the timeline when the bootstrap takes it.
template <typename Result>
std::function<Result()> Noted(std::function<Result()> seam, Engine& engine, Timeline& timeline, std::string text) {
    // The wrapper owns the seam and the text but only refers to the engine and the timeline, so it
    // must not be called once either is gone.
    return [seam = std::move(seam), &engine, &timeline, text = std::move(text)]() -> Result {
        if constexpr (std::is_void_v<Result>) {
            // The entry is added before the seam runs, so it stands ahead of whatever the seam
            // itself causes to be noted. It is added even when the seam is empty.
            timeline.Add(engine.RealtimeSinceStartup(), "start", text);
            if (seam) seam();
        } else {
            return seam ? seam() : Result{};
        }
    };
}

}  // namespace

// Only stores the options: the steps that can fail are in Open, which can return a Status where a
// constructor cannot.
SimHost::SimHost(SimOptions options) : options_(std::move(options)), parts_(std::make_unique<Parts>()) {}

// Also runs for a host whose Open failed halfway; resetting a part that was never made does
// nothing.
SimHost::~SimHost() {
    // The seams note through the engine; they go before it.
    Services::Context().seams = {};
    parts_->watch.reset();
    parts_->analyticsWatch.reset();
    parts_->startupWatch.reset();
    // The HTTP client posts its last answers to the engine, so it goes before it (the Firebase
    // dependency check runs inside a frame, so none is left running); the engine goes before
    // the stand-ins and settings its objects may still reach while destroyed.
    parts_->http.reset();
    // The observed client was built on a reference to this one, so the wrapper goes first.
    parts_->curl.reset();
    parts_->engine.reset();
    // The installed context holds plain pointers to parts that are destroyed right after this
    // body, so an empty one replaces it.
    Services::InstallContext({});
}

Platform::Result<std::unique_ptr<SimHost>> SimHost::Create(SimOptions options) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<SimHost> host(new SimHost(std::move(options)));
    // On an error the unique_ptr destroys the half-built host on return, which takes down whatever
    // Open had already made.
    ORVANE_RETURN_IF_ERROR(host->Open());
    return host;
}

Platform::Status SimHost::Open() {
    // Set before any step that could add an entry, because the timeline prints only entries added
    // from then on.
    timeline_.SetEcho(options_.timelineOut);
    std::error_code ec;
    // For a folder that already exists the call returns false without an error, so the error code
    // is checked and not the result.
    std::filesystem::create_directories(options_.dataDir, ec);
    if (ec) return Platform::MakeError("cannot create data folder " + options_.dataDir + ": " + ec.message());
    ORVANE_RETURN_IF_ERROR(OpenEngine());
    ORVANE_RETURN_IF_ERROR(ConnectServer());
    MakeStandIns();
    InstallServices();
    return Platform::Ok();
}

// The engine on the data folder, and the settings it saves in frames.
Platform::Status SimHost::OpenEngine() {
    std::error_code ec;
    Engine::Options engineOptions;
    engineOptions.persistentDataPath = options_.dataDir;
    if (options_.start) engineOptions.utcStart = *options_.start;
    parts_->engine = std::make_unique<Engine>(engineOptions);
    Engine& engine = *parts_->engine;
    // Sets the network state for second 0 before any service can ask for it.
    engine.SetReachability(options_.scenario.ReachabilityAt(0));

    // Read before the session can rewrite the file, because Record later subtracts these numbers
    // from what it finds.
    waitingAtStart_ = SequencesIn(WaitingUploadFile(options_.dataDir), CachedKeys(options_.dataDir));
    if (!options_.scenario.device.appVersion.empty())
        Services::CurrentBundleVersion::version = options_.scenario.device.appVersion;

    const auto settingsFile = std::filesystem::path(options_.dataDir) / "settings.db";
    // Must be asked before the settings are opened below, since opening can create the file and
    // every start would then look like a later one. If the check itself fails, the start counts as
    // a first one.
    laterStart_ = std::filesystem::exists(settingsFile, ec);
    auto settings = Platform::SqliteSettings::Open(settingsFile.string(), &engine.GetLog());
    if (!settings) return Platform::MakeError("cannot open settings: " + settings.error().message);
    parts_->settings = std::move(settings.value());
    Platform::Settings* frameSettings = parts_->settings.get();
    // The engine keeps these callbacks with a plain pointer to the settings, so the settings must
    // outlive it; the destructor resets the engine while parts_ still holds them.
    engine.SetFrameBoundaries([frameSettings] { frameSettings->BeginFrame(); },
                              [frameSettings] { frameSettings->EndFrame(); });

    return Platform::Ok();
}

// The analytics server: the embedded one (with a read token for its dashboard when asked) or
// the one given; the pipeline's configuration pointed at it.
Platform::Status SimHost::ConnectServer() {
    auto& config = Services::Config();
    if (options_.serverUrl.empty()) {
        // The token has to exist before the next two steps: WriteTokenFile dereferences it and the
        // server is started with it. When none is asked for, readToken_ stays empty and the server
        // gets no token.
        if (options_.tokenForDashboard) {
            readToken_ = Server::ReadAccess::NewRandomToken();
            ORVANE_RETURN_IF_ERROR(WriteTokenFile());
        }
        ORVANE_ASSIGN_OR_RETURN(auto server,
                                EmbeddedServer::Start(options_.dataDir,
                                                      options_.scenario.pipeline.controlParametersVersion, readToken_));
        parts_->server = std::move(server);
        config.analyticsServerBaseUrl = parts_->server->BaseUrl();
    } else {
        config.analyticsServerBaseUrl = options_.serverUrl;
        readToken_ = options_.serverReadToken;
    }
    // Taken before the session uploads anything, as the base for the count of this run in Summary.
    // Both branches above have set the URL and the token by now.
    storedAtStart_ = StoredOnServer(config.analyticsServerBaseUrl, readToken_);
    // The embedded server was started with this same version, so the device asks for the version
    // the server was given.
    config.controlParametersFileVersion = options_.scenario.pipeline.controlParametersVersion;
    config.keysIndicesFileVersion = options_.scenario.pipeline.keysIndicesVersion;
    config.uploadThresholdBytes = options_.scenario.pipeline.uploadThresholdBytes;
    return Platform::Ok();
}

// The HTTP client and the SDKs' stand-ins, with the watches that write the timeline.
void SimHost::MakeStandIns() {
    Engine& engine = *parts_->engine;
    const auto delay = options_.offLoopDelay;
    parts_->curl = std::make_unique<Platform::CurlHttpClient>(engine, Services::Config().httpTimeoutSeconds,
                                                              Platform::HttpWorkerDelays{delay, delay});
    // Points into options_, which stays in place because a host can be neither copied nor moved.
    const Scenario* scenario = &options_.scenario;
    Engine* enginePtr = &engine;
    // The callback names the reason a request cannot get through, and an empty string means it
    // can. It looks at the engine when called, so it follows the scenario as time passes. The
    // network is tested first: with both network and server down the answer is "no network".
    parts_->http =
        std::make_unique<ObservedHttpClient>(engine, *parts_->curl, timeline_, [scenario, enginePtr]() -> std::string {
            if (enginePtr->Reachability() == Platform::NetworkReachability::NotReachable) return "no network";
            if (scenario->ServerDownAt(enginePtr->RealtimeSinceStartup())) return "connection refused";
            return "";
        });
    parts_->http->SetAnswerSeconds(options_.scenario.serverAnswerSeconds);
    parts_->watch = std::make_unique<SessionWatch>(engine, options_.scenario, timeline_);

    const auto seed = options_.scenario.seed;
    parts_->analytics = std::make_unique<RecordingAnalytics>();
    parts_->analytics->firebase.completionDelay = delay;
    parts_->analytics->firebase.CompleteChecksInFramesOf(engine);
    parts_->mediation = std::make_unique<SimMediationSdk>(engine, options_.scenario.mediation, seed);
    // Seeded one higher than the mediation, so the two do not start from the same number: a
    // scenario seed of 7 gives 7 and 8.
    parts_->appOpenAds = std::make_unique<SimAppOpenAdSdk>(engine, options_.scenario.appOpen, seed + 1);
    parts_->analyticsWatch = std::make_unique<AnalyticsWatch>(engine, *parts_->analytics, timeline_);
    parts_->remoteConfig =
        std::make_unique<SimRemoteConfig>(engine, RemoteConfigScriptOf(options_.scenario.remoteConfig));
    parts_->push =
        std::make_unique<SimPushService>(engine, PushScriptOf(options_.scenario.push, seed, options_.installation));
    // Made last because it keeps references to the remote configuration and the push service. The
    // origin comes from the scenario, not from the fetch.
    parts_->startupWatch = std::make_unique<StartupWatch>(engine, timeline_, *parts_->remoteConfig,
                                                          options_.scenario.remoteConfig.origin, *parts_->push);
}

// The services on the stand-ins, and the game's scenes.
void SimHost::InstallServices() {
    Engine& engine = *parts_->engine;
    // Filled as a local and installed in one go, so the services do not meet a half-filled
    // context. It carries plain pointers; the ownership stays with parts_.
    Services::ServicesContext context;
    context.engine = &engine;
    context.settings = parts_->settings.get();
    context.http = parts_->http.get();
    context.mediation = parts_->mediation.get();
    context.appOpenAds = parts_->appOpenAds.get();
    context.remoteConfig = parts_->remoteConfig.get();
    context.push = parts_->push.get();
    parts_->analytics->InstallInto(context);
    WireSeams(context.seams);
    Services::InstallContext(context);

    // Registering does not start anything here; Start loads the first scene by its name.
    GameLoaderScene::Register(engine, GameLoaderSettings{});
    MainScene::Register(engine, options_.scenario.player, options_.scenario.seed,
                        [this](double seconds, const std::string& text) { timeline_.Add(seconds, "game", text); });
}

void SimHost::WireSeams(Services::BootstrapSeams& seams) {
    // The services' own seams must be in place before the wrapping below, since Noted captures the
    // seam it is given and a later installation would replace the wrapper.
    Services::AdsStartup::InstallBootstrapSeams(seams);
    Services::AnalyticsInitializer::PlugIntoBootstrap(seams);
    Engine& engine = *parts_->engine;
    // The argument is copied before the assignment, so the wrapper calls the seam that was there
    // and not itself.
    seams.startAppOpenAds = Noted(seams.startAppOpenAds, engine, timeline_, "app-open ad SDK asked to start");
    seams.initAdsHelper = Noted(seams.initAdsHelper, engine, timeline_, "ad orchestrator initialized");
    seams.initializeIronSourceAnalytics = Noted(seams.initializeIronSourceAnalytics, engine, timeline_,
                                                "ad orchestrator ready: IronSource analytics started");
    seams.showAppOpenAdIfAvailable =
        Noted(seams.showAppOpenAdIfAvailable, engine, timeline_, "app-open ad shown over the loading screen");
    seams.startConnectivityGate =
        Noted(seams.startConnectivityGate, engine, timeline_, "no network: the connectivity gate takes over");
}

Engine& SimHost::engine() { return *parts_->engine; }

const RecordingAnalytics& SimHost::Recording() const { return *parts_->analytics; }

const ObservedHttpClient& SimHost::Http() const { return *parts_->http; }

void SimHost::Start() {
    // Run reaches this through RunUntil several times, and a caller may have started the host
    // already, so only the first call acts.
    if (started_) return;
    started_ = true;
    const DeviceSettings& device = options_.scenario.device;
    // Both parts are optional. Version "2.1" and system "Android 14" give ", app 2.1 on Android
    // 14"; with the system alone it is " on Android 14".
    std::string build;
    if (!device.appVersion.empty()) build += ", app " + device.appVersion;
    if (!device.osVersion.empty()) build += " on " + device.osVersion;
    timeline_.Add(0, "start",
                  fmt::format("{} of the installation in {}{}", laterStart_ ? "a later start" : "first start",
                              options_.dataDir, build));
    parts_->engine->LoadScene(GameLoaderScene::Name);
    Engine& engine = *parts_->engine;
    RetryPresser::Place(engine).note = [&engine, this](const std::string& text) {
        timeline_.Add(engine.RealtimeSinceStartup(), "game", text);
    };
    // Looks once before RunUntil steps the engine, so what loading the scene has already changed
    // is not left for the first frame.
    AfterFrame();
}

// The order of the calls is the order in which the entries they add for one frame stand in the
// timeline.
void SimHost::AfterFrame() {
    parts_->watch->AfterFrame();
    parts_->analyticsWatch->AfterFrame();
    parts_->startupWatch->AfterFrame();
    parts_->http->Poll();
    const double now = parts_->engine->RealtimeSinceStartup();
    if (options_.progressOut && now >= nextProgress_) {
        *options_.progressOut << fmt::format("... {} of {}\n", Timeline::Clock(now),
                                             Timeline::Clock(options_.scenario.minutes * 60));
        // Advances by a fixed minute instead of from now, so the lines do not drift: a frame at
        // 60.4 prints one, and the next is due at 120, not 120.4.
        nextProgress_ += 60;
    }
}

bool SimHost::RunUntil(const std::function<bool()>& pred, double limitSeconds) {
    Start();
    Engine& engine = *parts_->engine;
    // The watches run before the condition, so pred sees the counters and the timeline with the
    // current frame included.
    auto step = [&] {
        AfterFrame();
        return pred();
    };
    if (!options_.live) return engine.RunUntil(step, limitSeconds, options_.fps);
    // The live loop's answer is kept here, as the callback both stores it and returns it. It stays
    // false when the time runs out first.
    bool held = false;
    engine.RunLive(limitSeconds, options_.fps, [&] { return held = step(); });
    return held;
}

void SimHost::Run() {
    const int levels = options_.scenario.levels;
    RunUntil(
        [this, levels] {
            // Zero or fewer levels means no level goal, and the session runs its full length.
            if (levels <= 0) return false;
            // Looked up anew each time, because the player may not exist yet in the early frames;
            // until it does, the session goes on.
            auto* player = parts_->engine->FindObjectOfType<ScriptedPlayer>();
            // With a goal of 3, finishing the third level while an ad is up does not end the
            // session; it ends at the first check after the ad has left the screen.
            return player && player->LevelsFinished() >= levels && !ScriptedPlayer::AdOnScreen();
        },
        options_.scenario.minutes * 60);
    // The player leaves the app; a moment more lets the last events reach the pipeline.
    parts_->engine->SendApplicationPause(true);
    // The condition never holds, so this runs the whole extra second.
    RunUntil([] { return false; }, 1);
}

const std::string& SimHost::ServerUrl() const { return Services::Config().analyticsServerBaseUrl; }

// The token in a file only its owner reads, for the sign-in form once the one-time link is spent.
Platform::Status SimHost::WriteTokenFile() {
    const auto file = std::filesystem::path(options_.dataDir) / "read-token";
    // The mode given here applies only when the file is created; one left by an earlier run keeps
    // its old mode, which is why fchmod follows.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Platform::MakeError("cannot write " + file.string() + ": " + std::strerror(errno));
    const std::string line = *readToken_ + "\n";
    // The && order matters: the token is written only after the mode is set. A short write counts
    // as a failure too.
    const bool written =
        ::fchmod(fd, 0600) == 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) return Platform::MakeError("cannot write " + file.string());
    // Set only after a full write, so TokenFile does not name a file that failed.
    tokenFile_ = file;
    return Platform::Ok();
}

std::optional<std::string> SimHost::DashboardLink() {
    if (!parts_->server) return std::nullopt;
    return parts_->server->DashboardLink();
}

SessionSummary SimHost::Summary() const {
    SessionSummary summary;
    Engine& engine = *parts_->engine;
    summary.seconds = engine.RealtimeSinceStartup();
    summary.laterStart = laterStart_;
    summary.sceneLoads = parts_->watch->SceneLoads();
    summary.activeScene = engine.ActiveSceneName();
    summary.dialogShows = parts_->watch->DialogShows();
    // Without a player in the scene the level count keeps its default.
    if (auto* player = engine.FindObjectOfType<ScriptedPlayer>()) summary.levelsFinished = player->LevelsFinished();
    summary.adsShown = parts_->analyticsWatch->ShownPerPlacement();
    summary.adsRefused = parts_->analyticsWatch->RefusedPerReason();

    const auto& a = *parts_->analytics;
    // Some back-ends keep several lists, which are added up: 1 user id, 1 start, 0 purchases and 5
    // impressions make 7 for IronSource.
    summary.eventsPerBackEnd = {
        {"Firebase", a.firebase.Events().size()},
        {"AppMetrica", a.appMetrica.events.size()},
        {"EngineAnalytics", a.engineAnalytics.events.size()},
        {"Crashlytics", a.crashlytics.lines.size()},
        {"IronSource", a.ironSource.appUserIds.size() + a.ironSource.starts.size() + a.ironSource.purchases.size() +
                           a.ironSource.impressions.size()},
        {"AdQuality", a.adQuality.starts.size()},
    };

    const auto& mediation = *parts_->mediation;
    // Ready interstitials are notifications from the SDK, not calls to it, so they are counted by
    // name; each match adds 1.
    int interstitialsReady = 0;
    for (const auto& notification : mediation.Notifications())
        interstitialsReady += notification == "InterstitialAdReadyEvent";
    summary.mediationCalls = {
        {"interstitial loads", mediation.CountOf("LoadInterstitial")},
        {"interstitials ready", interstitialsReady},
        {"interstitial shows", mediation.CountOf("ShowInterstitial")},
        {"rewarded shows", mediation.CountOf("ShowRewardedVideo")},
        {"banner displays", mediation.CountOf("DisplayBanner")},
    };

    const HttpTally& http = parts_->http->Tally();
    summary.controlFilesDownloaded = http.getsByFile;
    summary.uploadsTried = http.posts;
    summary.uploadsAccepted = http.postsOk;
    summary.requestsFailed = http.failed;
    summary.requestsUnreachable = http.unreachable;

    const std::filesystem::path data(options_.dataDir);
    const auto keys = CachedKeys(data);
    // One reading of the keys file serves all the uploads. An upload that cannot be decoded adds
    // 0.
    for (const auto& upload : parts_->http->AcceptedUploads()) summary.snapshotsUploaded += SnapshotsIn(upload, keys);
    if (auto waiting = ReadFile(data / "analytics.dat")) summary.snapshotsWaiting = SnapshotsIn(*waiting, keys);

    const StoredCount stored = CountStoredOnServer(ServerUrl(), readToken_);
    summary.storedInAll = stored.total;
    summary.storedUnknownWhy = stored.unknownWhy;
    // Worked out only when both counts are known: 120 at the start and 150 now give 30. If either
    // is missing the field stays unset instead of showing a misleading number.
    if (summary.storedInAll && storedAtStart_) summary.storedThisRun = *summary.storedInAll - *storedAtStart_;
    return summary;
}

SessionRecord SimHost::Record() const {
    SessionRecord record;
    record.playerId = Services::DataManager::OneSignalPlayerId();
    record.CountEvents(*parts_->analytics);
    const auto keys = CachedKeys(options_.dataDir);
    const auto waiting = SequencesIn(WaitingUploadFile(options_.dataDir), keys);
    // Starts from the waiting snapshots and adds the accepted uploads, so one that is in both
    // counts once.
    std::set<std::int64_t> written = waiting;
    for (const auto& upload : parts_->http->AcceptedUploads()) written.merge(SequencesIn(upload, keys));
    // Leaves out what an earlier session had written: with 5 and 6 waiting at the start and 5 to 8
    // found now, 7 and 8 remain and 2 are registered.
    for (std::int64_t sequence : waitingAtStart_) written.erase(sequence);
    record.snapshotsRegistered = static_cast<int>(written.size());
    // Unlike the registered count, this one includes snapshots still waiting from before the
    // session.
    record.snapshotsWaiting = static_cast<int>(waiting.size());
    for (const auto& entry : timeline_.Entries()) record.timeline.push_back(Timeline::Format(entry));
    return record;
}

Platform::Status SimHost::WriteEvents(std::ostream& out, const std::string& name) const {
    return parts_->analytics->WriteJsonLines(out, name);
}

}  // namespace Orvane::Sim
