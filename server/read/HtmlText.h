// Text put into the dashboard's HTML: every piece of outside text (player ids, key values,
// placement names, anything a device sent) goes through Escape, so none of it becomes markup.
#pragma once

#include <string>
#include <string_view>

namespace Orvane::Server {

class HtmlText {
public:
    // & < > " ' as character references; bytes that are not valid UTF-8 become U+FFFD, control
    // characters other than tab and line breaks become a space.
    static std::string Escape(std::string_view text);
};

}  // namespace Orvane::Server
