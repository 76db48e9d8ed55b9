// The DES key and iv every benchmark encrypts with: bench values of their own (the costs do not
// depend on them), never the build's.
#pragma once

#include "orvane/platform/crypto/DesCbc.h"

namespace Orvane::Bench {

inline const Platform::DesBlock kKey{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
inline const Platform::DesBlock kIv{0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};

}  // namespace Orvane::Bench
