// Text as forms and query strings send it (application/x-www-form-urlencoded), decoded: "+" is a
// blank and "%XX" the byte XX; a malformed escape is kept as it is.
#pragma once

#include <string>
#include <string_view>

namespace Orvane::Server {

std::string DecodeFormText(std::string_view text);

}  // namespace Orvane::Server
