/*
 * Splits HOST:PORT text at its last colon, so an IPv6 host keeps its own colons, and returns both
 * halves or an error that tells the expected form.
 */
#include "server/http/ListenAddress.h"

#include <charconv>

namespace Orvane::Server {

Platform::Result<ListenAddress> ListenAddress::Parse(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return Platform::MakeError("the listen address must be HOST:PORT");
    std::string_view portText = text.substr(colon + 1);
    int port = -1;
    // from_chars stops at the first character that is no digit, so the end check below refuses
    // "80x"; a number too large for int, such as "99999999999", sets error.
    auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc{} || end != portText.data() + portText.size() || port < 0 ||
        port > 65535) {
        return Platform::MakeError("the listen port must be a number from 0 to 65535");
    }
    std::string_view host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);  // [::1]
    return ListenAddress{std::string(host), port};
}

}  // namespace Orvane::Server
