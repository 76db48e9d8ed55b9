// The push player id the simulated push service hands out: a GUID in the service's form, made
// from the seed and the installation's number, so two installations never share an id and the
// same pair always gives the same one.
#pragma once

#include <cstdint>
#include <string>

namespace Orvane::Sim {

std::string PushPlayerIdOf(std::uint64_t seed, std::uint64_t installation);

}  // namespace Orvane::Sim
