// Who sent a request. Usually the TCP peer; behind a front end the operator trusts (HAProxy,
// named by --trusted-proxy), the address that front end saw, from the X-Forwarded-For it
// appended (or, without one, the Forwarded header). What any other peer says about where a
// request came from is ignored: a client cannot choose its own address by sending the header.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Orvane::Server {

struct ClientAddress {
    std::string address;  // as text, IPv4 dotted or IPv6
    bool isLoopback = false;

    // `peer` is the TCP peer's address as text; `headers` have lower-case names. From a trusted
    // proxy the right-most forwarded address that is not itself a trusted proxy is taken; a
    // proxy that forwards no readable address leaves its own, never counted as loopback, so a
    // request through a proxy on this machine is not taken for one made here.
    static ClientAddress Of(const std::string& peer, const std::multimap<std::string, std::string>& headers,
                            const std::vector<std::string>& trustedProxies);

    // Whether a host to listen on ("127.0.0.1", "::1", "localhost") is this machine's loopback.
    static bool IsLoopbackHost(const std::string& host);

    // `text` as a canonical address ("::ffff:10.0.0.1" stays as it is), or empty when it is none.
    static std::string Canonical(const std::string& text);
};

}  // namespace Orvane::Server
