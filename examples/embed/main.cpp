// A game's host of the services layer in one small program, built against the installed
// OrvaneServices package. It installs its platforms and its own SDK adapters in the services
// context, wires the bootstrap's seams, registers its scenes, drives the engine from its own
// frame loop, wins one level and checks that the level's snapshot reached the analytics server:
// a stand-in inside the process, or with --server URL a real orvane-server over libcurl.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "GameAnalytics.h"
#include "GameScenes.h"
#include "LocalAnalyticsServer.h"
#include "ServerUploads.h"
#include "orvane/ads/AdsStartup.h"
#include "orvane/analytics_events/AnalyticsInitializer.h"
#include "orvane/analytics_pipeline/Analytics_Manager.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/core/OrvaneManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/settings/SqliteSettings.h"

namespace {

using Orvane::Platform::Engine;
using Orvane::Services::OrvaneManager;

constexpr const char* Usage =
    "usage: orvane-embed [--data DIR] [--live] [--server URL]\n"
    "Hosts the services layer for one won level and checks that its snapshot was uploaded.\n"
    "  --data DIR    the persistent data folder (default: a new temporary folder, removed after)\n"
    "  --live        frames paced on the wall clock instead of a virtual 60 fps clock\n"
    "  --server URL  a real analytics server, http://host:port (an orvane-server serving a control\n"
    "                file that allows event 59, Level_Finished, as examples/server-files/ does);\n"
    "                default: a stand-in server inside the program\n";

// The game has no push service here, so it gives the analytics its own player id.
constexpr const char* PlayerId = "7d3f0c1e-5a2b-4e8f-9c6d-0b1a2f3e4d5c";
constexpr double FramesPerSecond = 60;
constexpr double GiveUpSeconds = 60;

struct Options {
    std::filesystem::path data;
    bool keepData = false;
    bool live = false;
    std::string server;  // empty: the stand-in inside the program
};

// The bootstrap's first-run steps that live in other subsystems: the ad services and
// IronSource analytics. They are part of the context, so installing an empty one clears them.
void WireBootstrapSeams(Orvane::Services::BootstrapSeams& seams) {
    Orvane::Services::AdsStartup::InstallBootstrapSeams(seams);
    Orvane::Services::AnalyticsInitializer::PlugIntoBootstrap(seams);
}

int Fail(const std::string& why) {
    std::cerr << "orvane-embed: " << why << '\n';
    return 1;
}

// What the stand-in server received: the level's snapshot first. Returns the exit code.
int CheckReceived(const Embed::LocalAnalyticsServer& server) {
    if (server.Received().empty()) {
        return Fail(server.LastRefusal().empty() ? "no snapshot reached the server within a minute"
                                                 : "the server refused the upload: " + server.LastRefusal());
    }
    const auto& snapshot = server.Received().front();
    std::cout << "server      snapshot of event " << snapshot.eventId << " with " << snapshot.keys.size()
              << " keys, level won: " << (Embed::LevelWon() ? "yes" : "no") << '\n';
    if (snapshot.eventId != Embed::LocalAnalyticsServer::LevelFinishedEventId)
        return Fail("the first snapshot is not the level's end");
    return 0;
}

// What the real server answered the uploads. Returns the exit code.
int CheckAccepted(const Embed::ServerUploads& server, const std::string& url) {
    const auto* accepted = server.Accepted();
    if (!accepted) {
        return Fail(server.LastRefusal().empty()
                        ? "no upload reached the server at " + url + " within a minute"
                        : "the server at " + url + " did not take the upload: " + server.LastRefusal());
    }
    std::string body(accepted->body.begin(), accepted->body.end());
    while (!body.empty() && body.back() == '\n') body.pop_back();
    const int count = server.AcceptedCount();
    std::cout << "server      " << url << " answered " << count << (count == 1 ? " upload" : " uploads")
              << " 200, the last \"" << body << "\"; level won: " << (Embed::LevelWon() ? "yes" : "no") << '\n';
    return Embed::LevelWon() ? 0 : Fail("the level was not won");
}

// One run of the game: set up, the frame loop until the level's snapshot reached the server
// (or a minute of game time passed), tear down. Returns the exit code.
int RunGame(const Options& options) {
    // The platforms the game provides, then its own SDK adapters.
    Engine::Options engineOptions;
    engineOptions.persistentDataPath = options.data.string();
    auto engine = std::make_unique<Engine>(engineOptions);
    auto settings = Orvane::Platform::SqliteSettings::Open((options.data / "settings.db").string(), &engine->GetLog());
    if (!settings) return Fail("cannot open settings: " + settings.error().Describe());
    // The stand-in server, or the real one through the services' libcurl client.
    std::unique_ptr<Embed::LocalAnalyticsServer> local;
    std::unique_ptr<Embed::ServerUploads> remote;
    Orvane::Platform::HttpClient* http = nullptr;
    if (options.server.empty()) {
        local = std::make_unique<Embed::LocalAnalyticsServer>(*engine);
        http = local.get();
    } else {
        Orvane::Services::Config().analyticsServerBaseUrl = options.server;
        remote = std::make_unique<Embed::ServerUploads>(*engine, Orvane::Services::Config().httpTimeoutSeconds);
        http = remote.get();
    }
    Embed::ConsoleFirebase firebase(std::cout);
    Embed::ConsoleAppMetrica appMetrica(std::cout);

    Orvane::Services::ServicesContext context;
    context.engine = engine.get();
    context.settings = settings->get();
    context.http = http;
    context.firebase = &firebase;
    context.appMetrica = &appMetrica;
    WireBootstrapSeams(context.seams);
    Orvane::Services::InstallContext(context);
    // Upload each snapshot as soon as it is written, so one level is enough.
    Orvane::Services::Config().uploadThresholdBytes = 1;
    OrvaneManager::SetOneSignalPlayerId(PlayerId);
    Embed::RegisterGameScenes(*engine);

    // The game's frame loop: one Tick per frame with the frame's duration, until the server has
    // the snapshot and the device has its answer (so the sent file is gone).
    // The real server's answers do not say which snapshots they held, so with it the loop goes
    // on until the level is won and the pipeline has stayed idle with nothing left to send for
    // half a second of game time.
    int idleFrames = 0;
    auto uploaded = [&] {
        const auto* manager = Orvane::Services::Analytics_Manager::Instance;
        if (!manager || manager->IsUploadingData()) return false;
        if (local) return !local->Received().empty();
        const bool idle = Embed::LevelWon() && remote->Accepted() && !manager->IsRegisteringEvent() &&
                          manager->PendingRequests().empty() &&
                          !std::filesystem::exists(options.data / "analytics.dat");
        idleFrames = idle ? idleFrames + 1 : 0;
        return idleFrames >= FramesPerSecond / 2;
    };
    engine->LoadScene(OrvaneManager::FirstSceneName);
    const auto frame = std::chrono::duration<double>(1.0 / FramesPerSecond);
    auto next = std::chrono::steady_clock::now();
    while (!uploaded() && engine->RealtimeSinceStartup() < GiveUpSeconds) {
        engine->Tick(frame.count());
        if (options.live) {
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(frame);
            std::this_thread::sleep_until(next);
        }
    }

    const int exitCode = local ? CheckReceived(*local) : CheckAccepted(*remote, options.server);

    // The libcurl client posts its last answers to the engine, so it goes before it; then the
    // engine, whose objects may still reach the other adapters while destroyed.
    remote.reset();
    engine.reset();
    Orvane::Services::InstallContext({});
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << Usage;
            return 0;
        } else if (arg == "--data" && i + 1 < argc) {
            options.data = argv[++i];
            options.keepData = true;
        } else if (arg == "--live") {
            options.live = true;
        } else if (arg == "--server" && i + 1 < argc) {
            options.server = argv[++i];
            if (options.server.rfind("http://", 0) != 0 && options.server.rfind("https://", 0) != 0)
                return Fail("--server expects http://host:port or https://host:port, not \"" + options.server + "\"");
        } else {
            return Fail("unknown option " + arg + " (see --help)");
        }
    }
    std::error_code ec;
    if (options.data.empty())
        options.data = std::filesystem::temp_directory_path() / ("orvane-embed-" + std::to_string(::getpid()));
    std::filesystem::create_directories(options.data, ec);
    if (ec) return Fail("cannot create data folder " + options.data.string() + ": " + ec.message());

    const int exitCode = RunGame(options);
    if (!options.keepData) std::filesystem::remove_all(options.data, ec);
    return exitCode;
}
