// Whether a peer's address, as the connection layer reports it in text, is this machine's
// loopback: 127.0.0.0/8, ::1, or an IPv4 loopback address mapped into IPv6.
#pragma once

#include <string_view>

namespace Orvane::Server {

bool IsLoopbackAddress(std::string_view address);

}  // namespace Orvane::Server
