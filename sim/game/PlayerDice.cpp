#include "sim/game/PlayerDice.h"

namespace Orvane::Sim {

// splitmix64: small, fast and well mixed; ample for a player's choices.
double PlayerDice::Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

int PlayerDice::Pick(int count) {
    if (count <= 1) return 0;
    int i = static_cast<int>(Next() * count);
    return i >= count ? count - 1 : i;
}

}  // namespace Orvane::Sim
