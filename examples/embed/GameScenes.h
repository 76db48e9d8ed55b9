// The game's two scenes as the services expect them. "GameLoader" holds the services' scene
// objects: the bootstrap with its loading bar, the no-connection dialog, the ad orchestrator,
// the snapshot manager and the analytics start-up, each on an object that survives the load of
// "main". "main" holds the game: here one level, won as soon as the services are up.
#pragma once

namespace Orvane::Platform {
class Engine;
}

namespace Embed {

// Registers both scenes with the engine; the bootstrap loads "main" by itself.
void RegisterGameScenes(Orvane::Platform::Engine& engine);

// True once the level of "main" has been played and won.
bool LevelWon();

}  // namespace Embed
