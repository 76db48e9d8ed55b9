/*
 * Cuts the target at the first "?", then the rest at each "&" and each pair at its first "=".
 * Decoding comes after the cutting, so an escaped %26 or %3D stays inside its name or value.
 */
#include "server/http/RequestTarget.h"

namespace Orvane::Server {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, a "/". Each escape is decoded once: "%2541" becomes
            // "%41", not "A".
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

RequestTarget RequestTarget::Parse(std::string_view target) {
    RequestTarget parsed;
    const std::size_t question = target.find('?');
    parsed.path = std::string(target.substr(0, question));
    if (question == std::string_view::npos) return parsed;
    std::string_view rest = target.substr(question + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        // Repeated names all stay, in the order they came. "a=b=c" gives the name "a" and the
        // value "b=c".
        parsed.query.emplace(Decode(pair.substr(0, equals)),
                             equals == std::string_view::npos ? std::string{} : Decode(pair.substr(equals + 1)));
    }
    return parsed;
}

}  // namespace Orvane::Server
