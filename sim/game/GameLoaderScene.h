// The first scene, "GameLoader": the bootstrap with its loading screen, the scene controller,
// the no-connection dialog, the ad orchestrator, the snapshot manager's host, the analytics
// start-up objects, the remote configuration and the push start-up. Every service object
// survives the load of the main scene, so their routines and the dialog stay reachable.
#pragma once

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Sim {

struct GameLoaderSettings {
    float toLoadingInterface = 3.0f;  // seconds the loading bar takes to fill
    bool isFirebaseAvailable = true;
    float bannerOffset = 100.0f;  // the orchestrator's scene value of MoveElementsInGameBanner
};

class GameLoaderScene {
public:
    static constexpr const char* Name = "GameLoader";
    static constexpr const char* LoadingScreenName = "LoadingScreen";
    static constexpr const char* LoadingBarName = "LoadingBar";
    static constexpr const char* DialogName = "NoConnectionDialog";
    static constexpr const char* RetryButtonName = "RetryButton";

    static void Register(Platform::Engine& engine, GameLoaderSettings settings);
    static void Build(Platform::Engine& engine, const GameLoaderSettings& settings);
};

}  // namespace Orvane::Sim
