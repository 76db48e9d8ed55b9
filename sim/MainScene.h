// The main scene, "main": the stand-in match-3 game with its screens (start screen, map, level,
// menus, shop, reward wheel, gift box), its settings object, and the scripted player.
#pragma once

#include "sim/Scenario.h"

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Sim {

class Timeline;

class MainScene {
public:
    static constexpr const char* Name = "main";

    static void Register(Platform::Engine& engine, const PlayerBehaviour& player, std::uint64_t seed,
                         Timeline& timeline);
    static void Build(Platform::Engine& engine, const PlayerBehaviour& player, std::uint64_t seed,
                      Timeline& timeline);
};

}  // namespace Orvane::Sim
