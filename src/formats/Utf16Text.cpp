#include "orvane/formats/Utf16Text.h"

#include <utf8.h>

#include <iterator>

namespace Orvane::Formats {

std::u16string Utf8ToUtf16(std::string_view text) {
    std::string valid;
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
    std::u16string out;
    utf8::unchecked::utf8to16(valid.begin(), valid.end(), std::back_inserter(out));
    return out;
}

// Each code unit gives at most three bytes (a surrogate pair gives four for two units), so the
// text is written into room made once, on the stack for short texts: the server converts every
// text value of every upload.
std::string Utf16ToUtf8(std::u16string_view text) {
    constexpr char32_t replacement = 0xFFFD;
    char small[192];
    std::string large;
    if (3 * text.size() > sizeof small) large.resize(3 * text.size());
    char* const start = large.empty() ? small : large.data();
    char* at = start;
    auto append = [&at](char32_t cp) { at = utf8::unchecked::append(static_cast<std::uint32_t>(cp), at); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                append(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
                ++i;
            } else {
                append(replacement);
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            append(replacement);
        } else {
            append(unit);
        }
    }
    if (large.empty()) return std::string(start, at);
    large.resize(static_cast<std::size_t>(at - start));
    return large;
}

void AppendUtf16Le(std::vector<std::uint8_t>& out, std::u16string_view text) {
    for (char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

std::u16string ReadUtf16Le(std::span<const std::uint8_t> bytes) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return out;
}

}  // namespace Orvane::Formats
