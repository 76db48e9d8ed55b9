/*
 * Walks the text one UTF-8 sequence at a time, copying multi-byte characters whole and choosing a
 * replacement only for single bytes.
 */
#include "server/read/HtmlText.h"

#include <cstdint>

#include "server/store/Utf8Sequence.h"

namespace Orvane::Server {

std::string HtmlText::Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t length = Utf8SequenceLength(text, i);
        // Only this one byte is replaced and the next is tried as a new start, so a damaged
        // character does not swallow the text behind it.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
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
                // Plain char may be signed, so the range test is made on the unsigned value.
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
