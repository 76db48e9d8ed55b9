// The main scene, "main": the stand-in match-3 game with its screens (start screen, map, level,
// menus, shop, reward wheel, gift box), its settings object, and the scripted player.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/game/PlayerBehaviour.h"

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Sim {

// What the game and its player note as they play, with the engine's real time of the moment.
using TimedNote = std::function<void(double seconds, const std::string& text)>;

class MainScene {
public:
    static constexpr const char* Name = "main";

    static void Register(Platform::Engine& engine, const PlayerBehaviour& player, std::uint64_t seed, TimedNote note);
    static void Build(Platform::Engine& engine, const PlayerBehaviour& player, std::uint64_t seed,
                      const TimedNote& note);
};

}  // namespace Orvane::Sim
