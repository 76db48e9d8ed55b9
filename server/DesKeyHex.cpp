#include "server/DesKeyHex.h"

#include "orvane/platform/common/HexDigit.h"

namespace Orvane::Server {

Platform::Result<Platform::DesBlock> DesKeyHex::Parse(std::string_view hex) {
    Platform::DesBlock block{};
    if (hex.size() != 2 * block.size()) return Platform::MakeError("must be exactly 16 hex digits");
    for (std::size_t i = 0; i < block.size(); ++i) {
        int high = Platform::HexDigitValue(hex[2 * i]);
        int low = Platform::HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return Platform::MakeError("must be exactly 16 hex digits");
        block[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return block;
}

}  // namespace Orvane::Server
