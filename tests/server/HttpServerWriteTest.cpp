// The connection layer's writes: an answer far larger than the sockets can buffer is finished
// from where the first write stopped once the client reads again, whole and in order, and the
// kept-alive connection then serves its next request.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "RawConnection.h"
#include "server/http/HttpServer.h"

namespace Orvane::Testing {
namespace {

using Server::HttpRequest;
using Server::HttpRouter;

// 16 MiB: more than Linux lets a socket buffer (4 MiB by default), so the write must wait.
std::string LargeBody() {
    std::string body(16u << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    return body;
}

TEST(HttpServerWriteTest, AnAnswerLargerThanTheSocketsBufferArrivesWholeAndTheConnectionGoesOn) {
    const std::string large = LargeBody();
    HttpRouter router;
    router.Add("GET", "/large", [&](const HttpRequest&) {
        auto answer = HttpRouter::Text(200, "");
        answer.body = large;
        return answer;
    });
    router.Add("GET", "/small", [](const HttpRequest&) { return HttpRouter::Text(200, "small"); });
    Server::HttpServer server(router, Server::HttpServerOptions{});
    auto port = server.Bind("127.0.0.1", 0);
    ASSERT_TRUE(port) << port.error().Describe();
    std::thread serving([&] { static_cast<void>(server.Run()); });

    std::string answers;
    {
        RawConnection connection(*port);
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(
            connection.Send("GET /large HTTP/1.1\r\nHost: x\r\n\r\n"
                            "GET /small HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // reads nothing for a while
        answers = connection.ReadAll();
    }
    server.Stop();
    serving.join();

    const std::string length = "Content-Length: " + std::to_string(large.size()) + "\r\n";
    const std::size_t headEnd = answers.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    const std::string head = answers.substr(0, headEnd + 4);
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    EXPECT_NE(head.find(length), std::string::npos) << head;
    ASSERT_GE(answers.size(), head.size() + large.size()) << "the answer was cut short";
    EXPECT_TRUE(answers.compare(head.size(), large.size(), large) == 0) << "the answer's bytes differ";
    const std::string next = answers.substr(head.size() + large.size());
    EXPECT_EQ(next.rfind("HTTP/1.1 200", 0), 0u) << next.substr(0, 200);
    EXPECT_NE(next.find("\r\n\r\nsmall"), std::string::npos) << next.substr(0, 200);
}

}  // namespace
}  // namespace Orvane::Testing
