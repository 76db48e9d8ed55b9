// An 8-byte DES key, iv or cipher block.
#pragma once

#include <array>
#include <cstdint>

namespace Orvane::Platform {

using DesBlock = std::array<std::uint8_t, 8>;

}  // namespace Orvane::Platform
