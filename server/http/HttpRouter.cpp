/*
 * Looks a handler up by method and path in a map and turns whatever it throws into a 500.
 */
#include "server/http/HttpRouter.h"

#include <exception>

#include "server/http/OneLine.h"

namespace Orvane::Server {

void HttpRouter::Add(std::string method, std::string path, HttpHandler handler) {
    // Adding the same pair again replaces the earlier handler.
    routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

HttpResponse HttpRouter::Text(int status, const std::string& line) {
    HttpResponse response;
    response.status = status;
    response.body = OneLine(line) + "\n";
    return response;
}

HttpResponse HttpRouter::Handle(const HttpRequest& request) const {
    // HEAD is answered as GET; the connection layer leaves the body out.
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    // Only reads the map, so handler threads can share it while no Add runs.
    auto route = routes_.find({method, request.path});
    if (route == routes_.end()) return Text(404, "no such resource");
    try {
        return route->second(request);
    } catch (const std::exception& e) {
        // The exception's text is only logged; the client gets the fixed line below.
        if (log_) log_("500: " + OneLine(e.what()));
    } catch (...) {
        if (log_) log_("500: unknown error");
    }
    return Text(500, "internal error");
}

}  // namespace Orvane::Server
