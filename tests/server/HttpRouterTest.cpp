// The router under every handler: exact method and path, HEAD as GET, 404 for the rest, and a
// handler that throws answered 500 and logged rather than taking the server down.
#include <gtest/gtest.h>

#include <stdexcept>

#include "server/http/HttpRouter.h"

namespace Orvane::Server {
namespace {

// Drives HttpRouter directly with requests built in memory, so no socket or server thread is
// involved. Each test registers its handlers first, then passes a request to Handle and checks the
// status, the body or the logged lines.
HttpRequest Request(std::string method, std::string path) {
    HttpRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    return request;
}

TEST(HttpRouterTest, RoutesByExactMethodAndPath) {
    HttpRouter router;
    router.Add("GET", "/a", [](const HttpRequest&) { return HttpRouter::Text(200, "get a"); });
    router.Add("POST", "/a", [](const HttpRequest&) { return HttpRouter::Text(201, "post a"); });
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* body;
    };
    // HEAD reaches the GET handler and keeps its body at this level. A known path with another
    // method is 404, not 405, and a trailing slash, another letter case or an empty path does not
    // match. Handlers give "get a" and the expected body ends in a newline.
    for (const Case& c :
         {Case{"GET", "/a", 200, "get a\n"}, Case{"HEAD", "/a", 200, "get a\n"}, Case{"POST", "/a", 201, "post a\n"},
          Case{"PUT", "/a", 404, "no such resource\n"}, Case{"GET", "/a/", 404, "no such resource\n"},
          Case{"GET", "/A", 404, "no such resource\n"}, Case{"GET", "", 404, "no such resource\n"}}) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        HttpResponse response = router.Handle(Request(c.method, c.path));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
}

TEST(HttpRouterTest, AThrowingHandlerIsA500AndOneLogLine) {
    HttpRouter router;
    std::vector<std::string> lines;
    router.SetLog([&](const std::string& line) { lines.push_back(line); });
    // The newline inside the message must come out as a space, or one failure would spread over
    // two log lines. The explicit return type is needed because a lambda that only throws would
    // deduce void.
    router.Add("GET", "/boom", [](const HttpRequest&) -> HttpResponse { throw std::runtime_error("bad\nthing"); });
    // An int has no what(), so it is logged as "unknown error".
    router.Add("GET", "/odd", [](const HttpRequest&) -> HttpResponse { throw 7; });
    EXPECT_EQ(router.Handle(Request("GET", "/boom")).status, 500);
    HttpResponse odd = router.Handle(Request("GET", "/odd"));
    EXPECT_EQ(odd.status, 500);
    EXPECT_EQ(odd.body, "internal error\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"500: bad thing", "500: unknown error"}));
}

}  // namespace
}  // namespace Orvane::Server
