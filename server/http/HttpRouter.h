// Routes a request to its handler by method and exact path: one line per route. A path with no
// route for the method is 404 "no such resource". A handler that throws is 500 and logged.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "server/http/HttpMessage.h"

namespace Orvane::Server {

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpRouter {
public:
    // `path` is matched exactly against the request's path (still percent-encoded).
    void Add(std::string method, std::string path, HttpHandler handler);
    // Receives a line for each handler that threw; may be empty.
    void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

    HttpResponse Handle(const HttpRequest& request) const;

    // A one-line plain-text answer, the form of every answer that is not a file or JSON.
    static HttpResponse Text(int status, const std::string& line);

private:
    std::map<std::pair<std::string, std::string>, HttpHandler> routes_;
    std::function<void(const std::string&)> log_;
};

}  // namespace Orvane::Server
