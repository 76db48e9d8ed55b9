/*
 * Tries the text as IPv4 and then as IPv6; text that parses as neither, such as a host name or an
 * empty string, counts as not loopback.
 */
#include "server/http/LoopbackAddress.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace Orvane::Server {

bool IsLoopbackAddress(std::string_view address) {
    const std::string text(address);  // inet_pton wants a terminated string
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

}  // namespace Orvane::Server
