// An 8-byte DES key or iv written as 16 hex digits, as given to the server's --key and --iv.
// Errors never repeat the text, since it is a secret.
#pragma once

#include <string_view>

#include "orvane/platform/common/Result.h"
#include "orvane/platform/crypto/DesBlock.h"

namespace Orvane::Server {

class DesKeyHex {
public:
    static Platform::Result<Platform::DesBlock> Parse(std::string_view hex);
};

}  // namespace Orvane::Server
