// Answers and log lines may quote outside input; they stay one line of plain text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Orvane::Server {

// Control characters become blanks; longer text is cut at `limit` and marked "...".
inline std::string OneLine(std::string_view text, std::size_t limit = 300) {
    std::string out;
    for (char c : text.substr(0, limit)) {
        unsigned char u = static_cast<unsigned char>(c);
        out.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
    }
    if (text.size() > limit) out += "...";
    return out;
}

}  // namespace Orvane::Server
