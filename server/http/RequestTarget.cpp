/*
 * Cuts a request target at its first '?' and walks the rest pair by pair, decoding names and
 * values only after the split, so an escaped '&' or '=' stays inside its value.
 */
#include "server/http/RequestTarget.h"

#include "server/http/FormText.h"

namespace Orvane::Server {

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
        // Only the first '=' splits, so "a=b=c" gives "a" the value "b=c"; a repeated name keeps
        // each of its values.
        parsed.query.emplace(DecodeFormText(pair.substr(0, equals)), equals == std::string_view::npos
                                                                         ? std::string{}
                                                                         : DecodeFormText(pair.substr(equals + 1)));
    }
    return parsed;
}

}  // namespace Orvane::Server
