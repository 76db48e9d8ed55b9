// One HTTP request and its answer as the server's handlers see them, apart from how the bytes
// travel: handlers take an HttpRequest and return an HttpResponse, so they are tested without
// a socket and do not depend on the connection layer under them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Orvane::Server {

struct HttpRequest {
    std::string method;                             // "GET", "POST", ...
    std::string path;                               // the target without its query, still percent-encoded
    std::multimap<std::string, std::string> query;  // decoded query parameters
    // Header names in lower case; a header sent twice appears twice.
    std::multimap<std::string, std::string> headers;
    std::string body;
    std::string remoteAddress;  // the peer's IP address, as text
    bool remoteIsLoopback = false;

    // The first value of a header (name in lower case), or empty.
    std::string Header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string{} : it->second;
    }
    // The first value of a query parameter, or empty.
    std::string Query(const std::string& name) const {
        auto it = query.find(name);
        return it == query.end() ? std::string{} : it->second;
    }
    bool HasQuery(const std::string& name) const { return query.count(name) != 0; }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type and -Length
    std::string body;
    bool closeConnection = false;  // the connection is closed after this answer
    // When set, the body is not `body` but what this writes through `send`, sent as it comes in
    // chunks (Transfer-Encoding: chunked) on a connection closed afterwards, so an answer of any
    // length takes no more memory than a chunk. `send` returns false once the peer has gone or
    // the server stops; the writer then stops too. It returns whether the body is whole: when not
    // (a store failed half-way), the last chunk is never sent, so the client sees it cut short.
    std::function<bool(const std::function<bool(std::string_view)>& send)> streamBody;
};

}  // namespace Orvane::Server
