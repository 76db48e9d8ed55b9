#include "server/http/ClientAddress.h"

#include <algorithm>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace Orvane::Server {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The comma-separated entries of every header of this name, in the order they arrived.
std::vector<std::string_view> ListEntries(const std::multimap<std::string, std::string>& headers,
                                          const std::string& name) {
    std::vector<std::string_view> entries;
    for (auto [it, end] = headers.equal_range(name); it != end; ++it) {
        std::string_view rest = it->second;
        while (true) {
            const std::size_t comma = rest.find(',');
            entries.push_back(Trim(rest.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return entries;
}

// The node of one Forwarded element's for= parameter (RFC 7239): 192.0.2.1, "192.0.2.1:80",
// "[2001:db8::1]:4711"; empty when the element has none.
std::string ForwardedFor(std::string_view element) {
    while (!element.empty()) {
        const std::size_t semicolon = element.find(';');
        std::string_view pair = Trim(element.substr(0, semicolon));
        if (pair.size() > 4) {
            std::string name(pair.substr(0, 4));
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            if (name == "for=") {
                std::string_view node = pair.substr(4);
                if (node.size() >= 2 && node.front() == '"' && node.back() == '"')
                    node = node.substr(1, node.size() - 2);
                if (!node.empty() && node.front() == '[') {
                    const std::size_t close = node.find(']');
                    return close == std::string_view::npos ? std::string{} : std::string(node.substr(1, close - 1));
                }
                // An IPv4 node may carry a port; a bare IPv6 one is not allowed unbracketed.
                if (std::count(node.begin(), node.end(), ':') == 1) node = node.substr(0, node.find(':'));
                return std::string(node);
            }
        }
        if (semicolon == std::string_view::npos) break;
        element.remove_prefix(semicolon + 1);
    }
    return {};
}

bool IsTrusted(const std::string& address, const std::vector<std::string>& trustedProxies) {
    return std::find(trustedProxies.begin(), trustedProxies.end(), address) != trustedProxies.end();
}

bool IsLoopback(const std::string& address) {
    boost::system::error_code error;
    const auto parsed = boost::asio::ip::make_address(address, error);
    if (error) return false;
    if (parsed.is_v6() && parsed.to_v6().is_v4_mapped()) {
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, parsed.to_v6()).is_loopback();
    }
    return parsed.is_loopback();
}

}  // namespace

bool ClientAddress::IsLoopbackHost(const std::string& host) {
    if (host == "localhost") return true;
    std::string bare = host;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    return IsLoopback(bare);
}

std::string ClientAddress::Canonical(const std::string& text) {
    boost::system::error_code error;
    const auto parsed = boost::asio::ip::make_address(text, error);
    return error ? std::string{} : parsed.to_string();
}

ClientAddress ClientAddress::Of(const std::string& peer, const std::multimap<std::string, std::string>& headers,
                                const std::vector<std::string>& trustedProxies) {
    if (!IsTrusted(peer, trustedProxies)) return ClientAddress{peer, IsLoopback(peer)};
    std::vector<std::string> forwarded;
    if (headers.count("x-forwarded-for") != 0) {
        for (std::string_view entry : ListEntries(headers, "x-forwarded-for")) forwarded.emplace_back(entry);
    } else {
        for (std::string_view element : ListEntries(headers, "forwarded")) forwarded.push_back(ForwardedFor(element));
    }
    // Right to left: each trusted proxy appended what it saw; the first address no trusted proxy
    // claims is the client. An entry that is no address ends the walk: what lies left of it
    // cannot be trusted.
    for (auto it = forwarded.rbegin(); it != forwarded.rend(); ++it) {
        const std::string address = Canonical(*it);
        if (address.empty()) break;
        if (!IsTrusted(address, trustedProxies)) return ClientAddress{address, IsLoopback(address)};
    }
    return ClientAddress{peer, false};
}

}  // namespace Orvane::Server
