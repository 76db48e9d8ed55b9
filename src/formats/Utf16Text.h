// Text crosses the binary formats as UTF-16 little-endian, counted in code units; in memory it
// is UTF-8. Invalid UTF-8 and unpaired surrogates become U+FFFD rather than failing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane::Formats {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

void AppendUtf16Le(std::vector<std::uint8_t>& out, std::u16string_view text);
// `bytes` holds 2 bytes per code unit.
std::u16string ReadUtf16Le(std::span<const std::uint8_t> bytes);

}  // namespace Orvane::Formats
