// A request target ("/path?name=value&...") split into its path, left percent-encoded, and its
// query parameters, percent-decoded with "+" read as a blank, as forms send them. Malformed
// escapes are kept as they are; a parameter without "=" has an empty value.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace Orvane::Server {

struct RequestTarget {
    std::string path;
    std::multimap<std::string, std::string> query;

    static RequestTarget Parse(std::string_view target);
};

}  // namespace Orvane::Server
