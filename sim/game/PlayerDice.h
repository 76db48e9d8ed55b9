// The scripted player's seeded choices: the same seed gives the same session on every machine
// (a small generator of our own, since the standard distributions differ between libraries).
#pragma once

#include <cstdint>

namespace Orvane::Sim {

class PlayerDice {
public:
    explicit PlayerDice(std::uint64_t seed) : state_(seed ^ 0x9e3779b97f4a7c15ull) {}

    // Uniform in [0, 1).
    double Next();
    // True with the given chance.
    bool Chance(double chance) { return Next() < chance; }
    // Uniform in [low, high].
    double Between(double low, double high) { return low + (high - low) * Next(); }
    // Uniform integer in [0, count).
    int Pick(int count);

private:
    std::uint64_t state_;
};

}  // namespace Orvane::Sim
