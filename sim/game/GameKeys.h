// The stand-in game's own persistent keys ("Gems", "Lifes", "OpenLevel", "Lauched"), kept in
// the engine's settings where the bootstrap reads them.
#pragma once

#include <cstdint>

namespace Orvane::Sim {

class GameKeys {
public:
    static constexpr std::int32_t FullLives = 5;

    static std::int32_t Gems();
    static void AddGems(std::int32_t amount);
    static std::int32_t Lives();
    static void SetLives(std::int32_t lives);
    static std::int32_t OpenLevel();  // 1 until the game writes it
    static void SetOpenLevel(std::int32_t level);
    static bool Launched();
    // First launch: marks the game launched and fills the lives.
    static void MarkLaunched();
};

}  // namespace Orvane::Sim
