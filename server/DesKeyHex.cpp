#include "server/DesKeyHex.h"

namespace Orvane::Server {
namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Platform::Result<Platform::DesBlock> DesKeyHex::Parse(std::string_view hex) {
    Platform::DesBlock block{};
    if (hex.size() != 2 * block.size()) return Platform::MakeError("must be exactly 16 hex digits");
    for (std::size_t i = 0; i < block.size(); ++i) {
        int high = DigitValue(hex[2 * i]);
        int low = DigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return Platform::MakeError("must be exactly 16 hex digits");
        block[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return block;
}

}  // namespace Orvane::Server
