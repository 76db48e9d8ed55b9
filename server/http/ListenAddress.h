// "HOST:PORT" as given to the server's --listen flag; port 0 asks for any free port.
#pragma once

#include <string>
#include <string_view>

#include "orvane/platform/common/Result.h"

namespace Orvane::Server {

struct ListenAddress {
    std::string host;
    int port = 0;

    static Platform::Result<ListenAddress> Parse(std::string_view text);
};

}  // namespace Orvane::Server
