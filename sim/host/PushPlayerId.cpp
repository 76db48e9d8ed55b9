#include "sim/host/PushPlayerId.h"

#include "sim/game/PlayerDice.h"

namespace Orvane::Sim {

std::string PushPlayerIdOf(std::uint64_t seed, std::uint64_t installation) {
    // The installation's number is spread over every bit before it meets the seed, so
    // neighbouring numbers of one seed draw unrelated ids.
    PlayerDice spread(installation);
    const auto mixed = static_cast<std::uint64_t>(spread.Next() * 0x1.0p53) << 11;
    PlayerDice dice(seed ^ 0x5075736849ull ^ mixed);
    std::string id;
    for (int group : {8, 4, 4, 4, 12}) {
        if (!id.empty()) id += '-';
        for (int i = 0; i < group; ++i) id += "0123456789abcdef"[dice.Pick(16)];
    }
    return id;
}

}  // namespace Orvane::Sim
