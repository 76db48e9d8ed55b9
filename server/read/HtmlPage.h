// The frame of every page of the read side: one HTML document with its own small style sheet,
// no script and nothing loaded from elsewhere, and the headers that keep it that way.
#pragma once

#include <string>
#include <string_view>

#include "server/http/HttpMessage.h"

namespace Orvane::Server {

class HtmlPage {
public:
    // `title` is plain text (escaped here); `bodyHtml` is markup built with escaped text.
    static std::string Document(std::string_view title, std::string_view bodyHtml);
    // The answer carrying a document: text/html, no caching, a policy that allows only the
    // page's own inline style and images and forms posting back here.
    static HttpResponse Answer(int status, std::string document);
};

}  // namespace Orvane::Server
