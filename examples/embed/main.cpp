// A game's host of the services layer in one small program, built against the installed
// OrvaneServices package. It installs its platforms and its own SDK adapters in the services
// context, wires the bootstrap's seams, registers its scenes, drives the engine from its own
// frame loop, wins one level and checks that the level's snapshot reached the analytics server.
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
    "usage: orvane-embed [--data DIR] [--live]\n"
    "Hosts the services layer for one won level and checks that its snapshot was uploaded.\n"
    "  --data DIR  the persistent data folder (default: a new temporary folder, removed after)\n"
    "  --live      frames paced on the wall clock instead of a virtual 60 fps clock\n";

// The game has no push service here, so it gives the analytics its own player id.
constexpr const char* PlayerId = "7d3f0c1e-5a2b-4e8f-9c6d-0b1a2f3e4d5c";
constexpr double FramesPerSecond = 60;
constexpr double GiveUpSeconds = 60;

struct Options {
    std::filesystem::path data;
    bool keepData = false;
    bool live = false;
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

// One run of the game: set up, the frame loop until the level's snapshot reached the server
// (or a minute of game time passed), tear down. Returns the exit code.
int RunGame(const Options& options) {
    // The platforms the game provides, then its own SDK adapters.
    Engine::Options engineOptions;
    engineOptions.persistentDataPath = options.data.string();
    auto engine = std::make_unique<Engine>(engineOptions);
    auto settings = Orvane::Platform::SqliteSettings::Open((options.data / "settings.db").string(), &engine->GetLog());
    if (!settings) return Fail("cannot open settings: " + settings.error().Describe());
    Embed::LocalAnalyticsServer server(*engine);
    Embed::ConsoleFirebase firebase(std::cout);
    Embed::ConsoleAppMetrica appMetrica(std::cout);

    Orvane::Services::ServicesContext context;
    context.engine = engine.get();
    context.settings = settings->get();
    context.http = &server;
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
    auto uploaded = [&server] {
        const auto* manager = Orvane::Services::Analytics_Manager::Instance;
        return !server.Received().empty() && manager && !manager->IsUploadingData();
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

    int exitCode = 0;
    if (server.Received().empty()) {
        exitCode = Fail(server.LastRefusal().empty() ? "no snapshot reached the server within a minute"
                                                     : "the server refused the upload: " + server.LastRefusal());
    } else {
        const auto& snapshot = server.Received().front();
        std::cout << "server      snapshot of event " << snapshot.eventId << " with " << snapshot.keys.size()
                  << " keys, level won: " << (Embed::LevelWon() ? "yes" : "no") << '\n';
        if (snapshot.eventId != Embed::LocalAnalyticsServer::LevelFinishedEventId)
            exitCode = Fail("the first snapshot is not the level's end");
    }

    // The engine goes first: its objects may still reach the adapters while destroyed.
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
