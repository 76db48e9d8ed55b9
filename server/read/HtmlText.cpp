/*
 * Turns arbitrary bytes into text that can stand in HTML content or in a quoted attribute. Escape
 * walks the input once and asks Utf8SequenceLength about each position: an invalid byte is
 * replaced, a longer sequence is copied whole, and a single byte goes through the switch.
 */
#include "server/read/HtmlText.h"

#include <cstdint>

namespace Orvane::Server {
namespace {

// The length of the valid UTF-8 sequence starting at text[i], or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    // The smallest code point that needs this length. The bytes C0 AF decode to 0x2F, which is
    // below 0x80, so they are refused as a longer spelling of a plain slash.
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its absent bytes would be read.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not text.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string HtmlText::Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Only the one bad byte is skipped: E2 followed by "<" gives U+FFFD and then "&lt;",
            // so a broken sequence cannot swallow a markup character.
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default: {
                const auto u = static_cast<unsigned char>(c);
                const bool control = (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F;
                out.push_back(control ? ' ' : c);
            }
        }
        ++i;
    }
    return out;
}

}  // namespace Orvane::Server
